#include "platform/fake/FakeWebView.h"

namespace platform::fake {

void FakeWebView::evaluateScript(const std::string& script, ScriptCompletion completion)
{
    evaluatedScripts.push_back(script);
    if (onEvaluate)
        onEvaluate(script);
    if (completion)
        completion(scriptResult ? scriptResult(script) : core::Result<std::string>(std::string("null")));
}

void FakeWebView::callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion)
{
    asyncCalls.emplace_back(body, argumentsJSON);
    if (holdsAsyncCalls) {
        heldAsyncCalls.push_back(std::move(completion));
        return;
    }
    if (completion)
        completion(scriptResult ? scriptResult(body) : core::Result<std::string>(std::string("null")));
}

void FakeWebView::snapshot(std::function<void(core::Result<std::string>)> completion)
{
    if (snapshotPNG.empty())
        completion(core::Error("No snapshot."));
    else
        completion(snapshotPNG);
}

void FakeWebView::snapshotArea(const Rect& area, std::function<void(core::Result<std::string>)> completion)
{
    snapshotAreas.push_back(area);
    snapshot(std::move(completion));
}

namespace {
class RecordingReply final : public ScriptReply {
public:
    explicit RecordingReply(std::shared_ptr<RecordedReply> record) : m_record(std::move(record)) {}
    ~RecordingReply() override
    {
        if (!m_record->answered) {
            m_record->answered = true;
            m_record->resolved = false;
            m_record->value = "The message was not answered.";
        }
    }
    void resolve(const std::string& valueJSON) override
    {
        if (m_record->answered)
            return;
        m_record->answered = true;
        m_record->resolved = true;
        m_record->value = valueJSON;
    }
    void resolveText(std::string text) override
    {
        if (m_record->answered)
            return;
        resolve(text);
        m_record->asText = true;
    }
    void reject(const std::string& message) override
    {
        if (m_record->answered)
            return;
        m_record->answered = true;
        m_record->resolved = false;
        m_record->value = message;
    }

private:
    std::shared_ptr<RecordedReply> m_record;
};
}

std::shared_ptr<RecordedReply> FakeWebView::postMessage(const std::string& handlerName, const std::string& bodyJSON)
{
    auto record = std::make_shared<RecordedReply>();
    auto it = m_handlers.find(handlerName);
    if (it == m_handlers.end()) {
        record->answered = true;
        record->value = "No handler named " + handlerName + ".";
        return record;
    }
    auto handler = it->second;
    handler(ScriptMessage { handlerName, bodyJSON }, std::make_unique<RecordingReply>(record));
    return record;
}

std::unique_ptr<WebView> FakeWebViewFactory::createWebView()
{
    auto view = std::make_unique<FakeWebView>();
    created.push_back(view.get());
    if (onWebView)
        onWebView(*view);
    return view;
}

std::unique_ptr<OffscreenWebView> FakeWebViewFactory::createOffscreenView(double width, double height)
{
    auto view = std::make_unique<FakeOffscreenWebView>(width, height);
    ++offscreenViewCount;
    if (onOffscreenView)
        onOffscreenView(*view);
    return view;
}

void FakeWebViewFactory::compileContentRuleList(const std::string& identifier, const std::string& rulesJSON,
    std::function<void(core::Result<std::shared_ptr<ContentRuleList>>)> completion)
{
    ++compileCount;
    auto finish = [this, identifier, rulesJSON, completion = std::move(completion)] {
        if (failCompilation) {
            completion(core::Error("The rule list did not compile."));
            return;
        }
        completion(std::shared_ptr<ContentRuleList>(std::make_shared<FakeContentRuleList>(identifier, rulesJSON)));
    };
    if (holdCompilation)
        pendingCompilations.push_back(std::move(finish));
    else
        finish();
}

void FakeWebViewFactory::finishCompilations()
{
    auto pending = std::move(pendingCompilations);
    pendingCompilations.clear();
    for (auto& finish : pending)
        finish();
}

} // namespace platform::fake
