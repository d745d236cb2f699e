#include "system/ProvideCalls.h"

#include "bridge/BackgroundRunner.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Timer.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "registry/ActivityJournal.h"
#include "system/AnswerShape.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace sys {

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

std::string shownName(const Controller& controller)
{
    return host::AppNames(controller.appId(), controller.folder()).appName();
}

void noteFailure(Controller& controller, const std::string& text)
{
    registry::ActivityJournal::shared().appendActivity(controller, "error", text, "app");
}

// The input as the page's function gets it; "{}" when it can't be written.
std::string inputText(const json& input)
{
    try {
        return input.dump();
    } catch (const json::exception&) {
        return "{}";
    }
}

} // namespace

// What the answer of one call is checked and reported with; it outlives the
// call, since an answer after the time limit still notes its failure.
struct ProvideCalls::Context {
    std::uint64_t ticket = 0;
    std::string name;
    std::string askingAppName;
    Run run = Run::Call;
    json outputShape;
    core::WeakPtr<Controller> answerer;
};

struct ProvideCalls::Call {
    explicit Call(core::EventLoop& loop) : limit(loop), pageWait(loop) { }
    std::shared_ptr<const Context> context;
    Completion completion;
    std::string argumentsJSON;
    int pageLooks = 0;
    int functionLooks = 0;
    core::Timer limit;
    core::Timer pageWait;
};

ProvideCalls::ProvideCalls(core::Environment& environment)
    : m_loop(environment.loop())
{
}

ProvideCalls::~ProvideCalls() = default;

ProvideCalls& ProvideCalls::shared()
{
    return core::env().shared<ProvideCalls>();
}

std::string ProvideCalls::provideScript()
{
    return R"JS(const registry = window.__zelkProvides;
const fn = registry && Object.prototype.hasOwnProperty.call(registry, name) ? registry[name] : null;
if (typeof fn !== 'function') return { missing: true };
if (!run) return { answer: 'true' };
try {
  const value = await fn(JSON.parse(input));
  const text = JSON.stringify(value === undefined ? null : value);
  return { answer: text === undefined ? 'null' : text };
} catch (error) {
  return { failure: error && typeof error.message === 'string' ? error.message : String(error) };
})JS";
}

std::uint64_t ProvideCalls::registerAsk(const std::string& askingAppId, const std::string& answeringAppId)
{
    auto ticket = ++m_lastTicket;
    m_asks.push_back({ ticket, askingAppId, answeringAppId });
    return ticket;
}

bool ProvideCalls::askWouldLoop(const std::vector<Ask>& asks, const std::string& from, const std::string& to)
{
    std::vector<std::string> stack { from };
    std::set<std::string> visited;
    while (!stack.empty()) {
        auto id = std::move(stack.back());
        stack.pop_back();
        if (id == to)
            return true;
        if (!visited.insert(id).second)
            continue;
        for (const auto& ask : asks)
            if (ask.askingAppId == id)
                stack.push_back(ask.answeringAppId);
    }
    return false;
}

void ProvideCalls::runProvide(Controller& answerer, const std::string& name, const json& input, const std::string& askingAppId,
    const std::string& askingAppName, const json& outputShape, Run run, Completion completion, Page page)
{
    if (page == Page::Refreshed)
        bridge::BackgroundRunner::shared().startBackgroundRunner(answerer);
    if (!answerer.backgroundWebView()) {
        completion(core::Error(name + ": " + shownName(answerer) + " has no background.js running"));
        return;
    }

    auto ticket = registerAsk(askingAppId, answerer.appId());
    auto context = std::make_shared<Context>();
    context->ticket = ticket;
    context->name = name;
    context->askingAppName = askingAppName;
    context->run = run;
    context->outputShape = outputShape.is_object() ? outputShape : json::object();
    context->answerer = answerer.weakPtr();

    auto call = std::make_unique<Call>(m_loop);
    call->context = context;
    call->completion = std::move(completion);
    // WebKitGTK takes no Boolean among a function's arguments: run is 1 or 0.
    call->argumentsJSON = json { { "name", name }, { "input", inputText(input) }, { "run", run == Run::Call ? 1 : 0 } }.dump();
    call->limit.startSingleShot(kTimeLimit, [this, ticket] {
        auto found = m_calls.find(ticket);
        if (found == m_calls.end())
            return;
        auto* answerer = found->second->context->answerer.get();
        auto who = answerer ? shownName(*answerer) : std::string("the app");
        finishProvideCall(ticket, core::Error(found->second->context->name + ": " + who + " took longer than 10 s"));
    });
    m_calls.emplace(ticket, std::move(call));
    waitForBackgroundPage(ticket);
}

void ProvideCalls::waitForBackgroundPage(std::uint64_t ticket)
{
    auto found = m_calls.find(ticket);
    if (found == m_calls.end())
        return;
    auto& call = *found->second;
    auto* answerer = call.context->answerer.get();
    if (!answerer)
        return; // the time limit answers
    auto* view = answerer->backgroundWebView();
    if (!view) {
        finishProvideCall(ticket, core::Error(call.context->name + ": " + shownName(*answerer) + " has no background.js running"));
        return;
    }
    // Loading: a load has started and its document has not committed yet.
    const auto& page = view->view();
    bool loading = page.url().empty() || page.documentURL() != page.url();
    if (loading && call.pageLooks < kPageLooks) {
        ++call.pageLooks;
        call.pageWait.startSingleShot(kPageLookInterval, [this, ticket] { waitForBackgroundPage(ticket); });
        return;
    }
    callProvideScript(ticket);
}

void ProvideCalls::callProvideScript(std::uint64_t ticket)
{
    // The answer may come before callAsyncFunction returns and end the call.
    auto& call = *m_calls.at(ticket);
    auto context = call.context;
    auto arguments = call.argumentsJSON;
    auto* view = context->answerer.get()->backgroundWebView();
    view->view().callAsyncFunction(provideScript(), arguments,
        [weak = m_weakFactory.makeWeakPtr(), context](core::Result<std::string> result) {
            if (auto* self = weak.get())
                self->handleProvideAnswer(context, std::move(result));
        });
}

void ProvideCalls::handleProvideAnswer(const std::shared_ptr<const Context>& context, core::Result<std::string> result)
{
    auto* answerer = context->answerer.get();
    if (!answerer)
        return;
    const auto& name = context->name;
    std::optional<std::string> failure;
    std::string answerText = "null";
    if (!result.has_value()) {
        failure = result.error().message();
    } else {
        auto value = json::parse(result.value(), nullptr, false);
        auto field = [&](const char* key) -> const json* {
            if (!value.is_object())
                return nullptr;
            auto it = value.find(key);
            return it != value.end() && it->is_string() ? &*it : nullptr;
        };
        if (const auto* thrown = field("failure"))
            failure = thrown->get<std::string>();
        else if (const auto* answer = field("answer"))
            answerText = answer->get<std::string>();
        else if (value.is_object() && value.contains("missing")) {
            // Not registered yet: the page may still be running background.js.
            auto found = m_calls.find(context->ticket);
            if (found != m_calls.end() && found->second->functionLooks < kFunctionLooks) {
                ++found->second->functionLooks;
                found->second->pageWait.startSingleShot(kFunctionLookInterval, [this, ticket = context->ticket] { waitForBackgroundPage(ticket); });
                return;
            }
            failure = "no " + core::Identity::shared().bridgeAPIName() + ".provide(\"" + name + "\") in background.js";
        }
    }
    if (failure) {
        noteFailure(*answerer, "Couldn't answer " + name + " for " + context->askingAppName + ": " + *failure);
        finishProvideCall(context->ticket, core::Error(name + ": " + shownName(*answerer) + " failed: " + *failure));
        return;
    }
    if (context->run == Run::CheckOnly) {
        finishProvideCall(context->ticket, json(true));
        return;
    }
    auto answer = json::parse(answerText, nullptr, false);
    if (answer.is_discarded())
        answer = nullptr;
    if (auto mismatch = AnswerShape::checkShape(answer, context->outputShape, "answer")) {
        noteFailure(*answerer, "Answered " + name + " in the wrong shape (" + *mismatch + "): " + context->askingAppName + " got nothing");
        finishProvideCall(context->ticket, core::Error(name + ": " + shownName(*answerer) + " answered in the wrong shape: " + *mismatch));
        return;
    }
    finishProvideCall(context->ticket, std::move(answer));
}

void ProvideCalls::finishProvideCall(std::uint64_t ticket, core::Result<json> answer)
{
    auto found = m_calls.find(ticket);
    if (found == m_calls.end())
        return; // done already
    auto call = std::move(found->second);
    m_calls.erase(found);
    std::erase_if(m_asks, [ticket](const Ask& ask) { return ask.ticket == ticket; });
    auto completion = std::move(call->completion);
    if (completion)
        completion(std::move(answer));
}

} // namespace sys
