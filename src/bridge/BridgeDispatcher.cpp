#include "bridge/BridgeDispatcher.h"

#include "bridge/BridgeArguments.h"
#include "core/Environment.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

namespace bridge {

namespace {

const std::set<std::string>& actionsWithItemId()
{
    static const std::set<std::string> actions = { "drag", "share", "open", "preview" };
    return actions;
}

SendingPage sendingPage(const host::HTMLExperienceWindowController& controller, const host::ZelkWebView* sender)
{
    if (sender == &controller.previewWebView())
        return SendingPage::Preview;
    if (sender == &controller.overlayWebView())
        return SendingPage::Overlay;
    if (sender && sender == controller.backgroundWebView())
        return SendingPage::Background;
    if (sender && sender != &controller.webView() && controller.surfaceWebViews) {
        auto surfaces = controller.surfaceWebViews();
        if (std::find(surfaces.begin(), surfaces.end(), sender) != surfaces.end())
            return SendingPage::Surface;
    }
    return SendingPage::Main;
}

} // namespace

BridgeDispatcher::BridgeDispatcher(core::Environment&)
{
}

BridgeDispatcher& BridgeDispatcher::shared()
{
    return core::env().shared<BridgeDispatcher>();
}

const std::vector<std::string>& BridgeDispatcher::coreActionOrder()
{
    static const std::vector<std::string> order = { "editingText", "features", "target", "cursor", "ready", "tokens",
        "store", "icon", "pasteText", "copyText", "pasteImage", "screenshots", "drag", "share", "open", "preview",
        "hidePreview", "previewMultiSelect", "layout", "previewAction", "focus", "resize", "screen", "place",
        "openSettings", "state", "close", "log", "activity" };
    return order;
}

bool BridgeDispatcher::setCoreAction(const std::string& action, ActionHandler handler)
{
    const auto& order = coreActionOrder();
    if (action == "ready" || std::find(order.begin(), order.end(), action) == order.end())
        return false;
    m_coreActions[action] = std::move(handler);
    return true;
}

void BridgeDispatcher::addFamilyService(std::string name, AskedHandler handler)
{
    m_families.emplace_back(std::move(name), std::move(handler));
}

void BridgeDispatcher::setSurfaceHandler(AskedHandler handler)
{
    m_surfaceHandler = std::move(handler);
}

void BridgeDispatcher::handleBridgeMessage(host::HTMLExperienceWindowController& controller, host::ZelkWebView* sender,
    const nlohmann::json& body, std::unique_ptr<platform::ScriptReply> reply)
{
    // 1. Shape.
    if (!body.is_object() || !body.contains("action") || !body["action"].is_string()) {
        reply->reject("invalid message");
        return;
    }
    // 2. The call.
    auto action = body["action"].get<std::string>();
    auto page = sendingPage(controller, sender);
    auto call = std::make_shared<BridgeCall>(controller.weakPtr(), action, std::make_unique<nlohmann::json>(body),
        std::move(reply), sender ? sender->weakPtr() : core::WeakPtr<host::ZelkWebView>(), page);

    // 3. The app's main action was carried out.
    if (action == "delivered") {
        delivered(call);
        return;
    }
    // 4, 5. The overlay page may use the routine actions and the app's own.
    if (page == SendingPage::Overlay) {
        bool allowed = host::HTMLExperienceWindowController::routineBridgeActions().count(action) != 0
            || controller.app().overlayActions().count(action) != 0;
        if (!allowed) {
            call->refuse(action + " is not available in overlay.html");
            return;
        }
        if (action == "ready") {
            call->resolve(nullptr);
            return;
        }
    }
    // 6. Surface pages.
    if (page == SendingPage::Surface && m_surfaceHandler && m_surfaceHandler(call))
        return;
    // 7. Families.
    for (auto& [name, family] : m_families)
        if (family && family(call))
            return;
    // 8. Core actions.
    if (actionsWithItemId().count(action))
        call->setItemId(integerArgument(call->body(), "id"));
    if (action == "ready") {
        ready(call);
        return;
    }
    auto core = m_coreActions.find(action);
    if (core != m_coreActions.end() && core->second) {
        core->second(call);
        return;
    }
    // 9. The app object's own actions.
    if (sender && controller.app().handleBridgeCall(action, call->body(), sender, BridgeCall::replyFor(call)))
        return;
    // 10. Nobody.
    call->refuse("unknown action: " + action);
}

void BridgeDispatcher::delivered(const CallPointer& call)
{
    static const std::regex validId("^[A-Za-z0-9_-]{1,64}$");
    auto id = stringArgument(call->body(), "id").value_or("");
    if (!std::regex_match(id, validId)) {
        call->refuse("delivered(action): its main action's id, as in app.json \"primary\" (letters, digits, - or _)");
        return;
    }
    bool automatic = stringArgument(call->body(), "by") == std::optional<std::string>("auto");
    if (auto* controller = call->controller()) {
        if (controller->isTesting())
            controller->appendTestLog("delivered " + id + (automatic ? " on its own" : " by the person"));
        else if (m_usage.appValue)
            m_usage.appValue(*controller, id, !automatic);
    }
    call->resolve(true);
}

void BridgeDispatcher::ready(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return;
    }
    switch (call->page()) {
    case SendingPage::Preview:
        controller->setPreviewReady(true);
        call->resolve(nullptr);
        controller->flushPreviewWaiters();
        return;
    case SendingPage::Main: {
        // Only the main page itself says index.html has started.
        if (call->sender() != &controller->webView()) {
            call->resolve(nullptr);
            return;
        }
        controller->setPageReady(true);
        if (controller->window().isVisible())
            call->resolve(controller->currentModifiers());
        else
            call->resolve(nullptr);
        controller->flushReadyWaiters();
        return;
    }
    case SendingPage::Overlay:
    case SendingPage::Background:
    case SendingPage::Surface:
        // These pages have their own lives; they never mark index.html ready.
        call->resolve(nullptr);
        return;
    }
}

void installBridge()
{
    host::HostServices::shared().bridgeEntry = [](host::HTMLExperienceWindowController& controller, host::ZelkWebView& sender,
                                                   const nlohmann::json& body, std::unique_ptr<platform::ScriptReply> reply) {
        BridgeDispatcher::shared().handleBridgeMessage(controller, &sender, body, std::move(reply));
    };
}

} // namespace bridge
