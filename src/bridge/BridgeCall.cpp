#include "bridge/BridgeCall.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

namespace bridge {

BridgeCall::BridgeCall(core::WeakPtr<host::HTMLExperienceWindowController> controller, std::string action,
    std::unique_ptr<nlohmann::json> body, std::unique_ptr<platform::ScriptReply> reply,
    core::WeakPtr<host::ZelkWebView> sender, SendingPage page)
    : m_controller(std::move(controller))
    , m_action(std::move(action))
    , m_body(std::move(body))
    , m_reply(std::move(reply))
    , m_sender(std::move(sender))
    , m_page(page)
{
}

BridgeCall::~BridgeCall() = default;

void BridgeCall::answer(const nlohmann::json* result, const std::string* error)
{
    if (!m_reply)
        return;
    auto reply = std::move(m_reply);
    auto* controller = m_controller.get();
    if (error && controller && !controller->isTesting()) {
        std::string api = m_action;
        if (auto op = stringArgument(*m_body, "op"))
            api += "." + *op;
        auto& usage = BridgeDispatcher::shared().usage();
        if (usage.appError)
            usage.appError(*controller, usageErrorKind(*error), api, *error);
    }
    replyToPage(result, error, *reply);
}

void BridgeCall::resolve(const nlohmann::json& result)
{
    answer(&result, nullptr);
}

void BridgeCall::resolveJSONText(std::string valueJSON)
{
    if (!m_reply)
        return;
    auto reply = std::move(m_reply);
    reply->resolveText(std::move(valueJSON));
}

void BridgeCall::resolveNothing()
{
    answer(nullptr, nullptr);
}

void BridgeCall::refuse(const std::string& sentence)
{
    answer(nullptr, &sentence);
}

host::BridgeReply BridgeCall::replyFor(const std::shared_ptr<BridgeCall>& call)
{
    return { [call](const nlohmann::json* result, const std::string* error) { call->answer(result, error); },
        [call](std::string valueJSON) { call->resolveJSONText(std::move(valueJSON)); } };
}

void replyToPage(const nlohmann::json* result, const std::string* error, platform::ScriptReply& reply)
{
    if (error) {
        reply.reject(*error);
        return;
    }
    if (!result) {
        reply.resolve("null");
        return;
    }
    // As text the page's API parses: WebKit carries a text to the page far
    // faster than a value built here (1,000 small objects: 6 ms against 70).
    reply.resolveText(result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string usageErrorKind(const std::string& sentence)
{
    // The desktop's refusals name this computer and its settings; the kind keeps its wire name.
    bool namesComputer = sentence.find("this computer") != std::string::npos;
    bool refused = sentence.find("settings") != std::string::npos || sentence.find("doesn't let") != std::string::npos
        || sentence.find("denied") != std::string::npos;
    return namesComputer && refused ? "mac_denied" : "api_refused";
}

} // namespace bridge
