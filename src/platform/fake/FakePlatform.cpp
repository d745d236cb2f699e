#include "platform/fake/FakePlatform.h"

#include <sstream>
#include <unistd.h>

namespace platform::fake {

namespace {
std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream stream(path);
    std::string part;
    while (std::getline(stream, part, '/'))
        parts.push_back(part);
    return parts;
}
}

void FakeStatusItem::openMenu()
{
    if (reportsOpening && menuWillOpen)
        menuWillOpen();
}

const MenuItem* FakeStatusItem::find(const std::string& titlePath) const
{
    const Menu* level = &m_menu;
    const MenuItem* found = nullptr;
    for (const auto& title : splitPath(titlePath)) {
        found = nullptr;
        for (const auto& item : *level) {
            if (item.kind == MenuItem::Kind::Action && item.title == title) {
                found = &item;
                break;
            }
        }
        if (!found)
            return nullptr;
        level = &found->submenu;
    }
    return found;
}

bool FakeStatusItem::choose(const std::string& titlePath)
{
    openMenu();
    const MenuItem* item = find(titlePath);
    if (!item || !item->enabled || !item->action)
        return false;
    auto action = item->action;
    action();
    return true;
}

void FakeWebView::evaluateScript(const std::string& script, ScriptCompletion completion)
{
    evaluatedScripts.push_back(script);
    if (completion)
        completion(scriptResult ? scriptResult(script) : core::Result<std::string>(std::string("null")));
}

void FakeWebView::callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion)
{
    asyncCalls.emplace_back(body, argumentsJSON);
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

std::unique_ptr<Window> FakePlatform::createWindow()
{
    auto window = std::make_unique<FakeWindow>(this);
    windows.push_back(window.get());
    return window;
}

std::optional<RunningApplication> FakeApplication::frontmostApplication() const
{
    if (key)
        return RunningApplication { static_cast<int>(getpid()), true };
    return otherFrontmost;
}

FakeWindow::~FakeWindow()
{
    if (!m_platform)
        return;
    if (m_platform->app.key == this)
        m_platform->app.key = nullptr;
    std::erase(m_platform->windows, this);
}

void FakeWindow::post(WindowEvent event)
{
    if (m_platform)
        m_platform->events.post(*this, event);
}

void FakeWindow::show()
{
    m_visible = true;
    ++showCount;
    if (!m_number && m_platform)
        m_number = m_platform->nextWindowNumber++;
    if (focus == WindowFocus::OnShow)
        becomeKey();
}

void FakeWindow::hide()
{
    ++hideCount;
    m_visible = false;
    m_miniaturized = false;
    resignKey();
}

void FakeWindow::becomeKey()
{
    if (m_key || focus == WindowFocus::Never)
        return;
    if (m_platform) {
        if (auto* previous = static_cast<FakeWindow*>(m_platform->app.key); previous && previous != this)
            previous->resignKey();
        m_platform->app.key = this;
    }
    m_key = true;
    post(WindowEvent::DidBecomeKey);
}

void FakeWindow::resignKey()
{
    if (!m_key)
        return;
    m_key = false;
    if (m_platform && m_platform->app.key == this)
        m_platform->app.key = nullptr;
    post(WindowEvent::DidResignKey);
}

void FakeWindow::closeByPerson()
{
    post(WindowEvent::WillClose);
    m_visible = false;
    m_miniaturized = false;
    resignKey();
    if (onClose)
        onClose();
}

void FakeWindow::miniaturize()
{
    if (m_miniaturized)
        return;
    m_miniaturized = true;
    resignKey();
    post(WindowEvent::DidMiniaturize);
}

void FakeWindow::deminiaturize()
{
    if (!m_miniaturized)
        return;
    m_miniaturized = false;
    post(WindowEvent::DidDeminiaturize);
}

} // namespace platform::fake
