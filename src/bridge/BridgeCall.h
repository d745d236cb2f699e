#pragma once

#include "core/WeakPtr.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
class ZelkWebView;
} // namespace host

namespace platform {
class ScriptReply;
}

namespace bridge {

// Which of the app's pages sent a message, told by its web view.
enum class SendingPage {
    Main,
    Preview,
    Overlay,
    Background,
    Surface,
};

// One page call, from its message until its one answer. It holds the app's
// controller and the sending web view weakly: a call answered after the app
// or its page went away still settles the page's promise.
class BridgeCall {
public:
    BridgeCall(core::WeakPtr<host::HTMLExperienceWindowController> controller, std::string action,
        std::unique_ptr<nlohmann::json> body, std::unique_ptr<platform::ScriptReply> reply,
        core::WeakPtr<host::ZelkWebView> sender, SendingPage page);
    ~BridgeCall();
    BridgeCall(const BridgeCall&) = delete;
    BridgeCall& operator=(const BridgeCall&) = delete;

    const std::string& action() const { return m_action; }
    const nlohmann::json& body() const { return *m_body; }
    host::HTMLExperienceWindowController* controller() const { return m_controller.get(); }
    host::ZelkWebView* sender() const { return m_sender.get(); }
    SendingPage page() const { return m_page; }
    // The item id of the actions that take one (drag, share, open, preview).
    std::optional<std::int64_t> itemId() const { return m_itemId; }
    void setItemId(std::optional<std::int64_t> id) { m_itemId = id; }

    // The single answer path: a result (null pointer: no value) or an error
    // sentence. Outside test runs an error is recorded as a usage event. Only
    // the first answer counts.
    void answer(const nlohmann::json* result, const std::string* error);
    void resolve(const nlohmann::json& result);
    void resolveNothing();
    // A result already written as JSON text (off the main thread, say),
    // handed to the page as it is; every answer reaches the page as JSON text.
    void resolveJSONText(std::string valueJSON);
    void refuse(const std::string& sentence);
    bool isAnswered() const { return m_reply == nullptr; }

    // The reply function handed to services; it answers this call.
    static host::BridgeReply replyFor(const std::shared_ptr<BridgeCall>& call);

private:
    core::WeakPtr<host::HTMLExperienceWindowController> m_controller;
    std::string m_action;
    std::unique_ptr<nlohmann::json> m_body;
    std::unique_ptr<platform::ScriptReply> m_reply;
    core::WeakPtr<host::ZelkWebView> m_sender;
    SendingPage m_page;
    std::optional<std::int64_t> m_itemId;
};

using CallPointer = std::shared_ptr<BridgeCall>;

// Settles a page's promise: a result as its JSON value (no value reads as
// null), an error as a rejection with that sentence.
void replyToPage(const nlohmann::json* result, const std::string* error, platform::ScriptReply& reply);

// The usage kind of an error sentence: "mac_denied" when it names "this
// computer" together with "settings", "doesn't let" or "denied", else "api_refused".
std::string usageErrorKind(const std::string& sentence);

} // namespace bridge
