#include "bridge/BridgeDispatcher.h"

#include "bridge/BridgeArguments.h"
#include "bridge/SurfaceRegistry.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/BridgeEntry.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>

namespace bridge {

namespace {

SendingPage sendingPage(const host::HTMLExperienceWindowController& controller, const host::ZelkWebView* sender)
{
    if (sender == &controller.previewWebView())
        return SendingPage::Preview;
    if (sender == &controller.overlayWebView())
        return SendingPage::Overlay;
    if (sender && sender == controller.backgroundWebView())
        return SendingPage::Background;
    if (sender && sender != &controller.webView() && SurfaceRegistry::shared().surfaceForView(controller, sender))
        return SendingPage::Surface;
    return SendingPage::Main;
}

BridgeDispatcher::AskedHandler takesEveryCall(BridgeDispatcher::ActionHandler handler)
{
    return [handler = std::move(handler)](const CallPointer& call) {
        handler(call);
        return true;
    };
}

} // namespace

BridgeDispatcher::BridgeDispatcher(core::Environment&)
{
    claimActions(DispatchStep::Delivered, { "delivered" }, takesEveryCall([this](const CallPointer& call) { delivered(call); }));
    addCoreAction("ready", { DispatchStep::Ready, OverlayUse::Allowed }, [this](const CallPointer& call) { ready(call); });
}

BridgeDispatcher& BridgeDispatcher::shared()
{
    return core::env().shared<BridgeDispatcher>();
}

BridgeDispatcher::AskedHandler BridgeDispatcher::forAppCalls(AppFamilyHandler handler)
{
    return [handler = std::move(handler)](const CallPointer& call) {
        auto* app = call->controller();
        if (!app)
            return false;
        handler(call->body(), BridgeCall::replyFor(call), *app);
        return true;
    };
}

bool BridgeDispatcher::claimActions(DispatchStep step, const std::vector<std::string>& names, AskedHandler handler)
{
    for (const auto& name : names) {
        if (m_actions.count(name)) {
            core::logLine("Bridge: the action " + name + " is registered twice; the second registration is refused");
            return false;
        }
    }
    for (const auto& name : names)
        m_actions.emplace(name, Registration { step, handler });
    return true;
}

bool BridgeDispatcher::addAskedService(DispatchStep step, AskedHandler handler)
{
    if (!m_askedServices.emplace(step, std::move(handler)).second) {
        core::logLine("Bridge: a second asked service at step " + std::to_string(static_cast<int>(step)) + " is refused");
        return false;
    }
    return true;
}

bool BridgeDispatcher::addCoreAction(const std::string& name, CoreActionTraits traits, ActionHandler handler)
{
    if (!claimActions(traits.rank, { name }, takesEveryCall(std::move(handler))))
        return false;
    auto& registration = m_actions.at(name);
    registration.overlay = traits.overlay;
    registration.itemId = traits.itemId;
    return true;
}

bool BridgeDispatcher::mayUseFromOverlay(const host::HTMLExperienceWindowController& controller, const std::string& action,
    const Registration* registration) const
{
    if (registration && registration->overlay == OverlayUse::Allowed)
        return true;
    return controller.app().overlayActions().count(action) != 0;
}

void BridgeDispatcher::handleBridgeMessage(host::HTMLExperienceWindowController& controller, host::ZelkWebView* sender,
    const nlohmann::json& body, std::unique_ptr<platform::ScriptReply> reply)
{
    // Shape.
    if (!body.is_object() || !body.contains("action") || !body["action"].is_string()) {
        reply->reject("invalid message");
        return;
    }
    // The call.
    auto action = body["action"].get<std::string>();
    auto page = sendingPage(controller, sender);
    auto call = std::make_shared<BridgeCall>(controller.weakPtr(), action, std::make_unique<nlohmann::json>(body),
        std::move(reply), sender ? sender->weakPtr() : core::WeakPtr<host::ZelkWebView>(), page);
    auto found = m_actions.find(action);
    const Registration* claimed = found != m_actions.end() ? &found->second : nullptr;

    // The app's main action was carried out, whichever page says so.
    if (claimed && claimed->step == DispatchStep::Delivered) {
        claimed->handler(call);
        return;
    }
    // The overlay page may use the actions allowed to it and the app's own.
    if (page == SendingPage::Overlay) {
        if (!mayUseFromOverlay(controller, action, claimed)) {
            call->refuse(action + " is not available in overlay.html");
            return;
        }
        if (claimed && claimed->step == DispatchStep::Ready) {
            call->resolve(nullptr);
            return;
        }
    }
    // Asked services before the step of the name's owner, then the owner.
    for (auto& [step, service] : m_askedServices) {
        if (claimed && step >= claimed->step)
            break;
        if (step == DispatchStep::SurfacePages && page != SendingPage::Surface)
            continue;
        if (service(call))
            return;
    }
    if (claimed) {
        if (claimed->itemId == ItemId::Read)
            call->setItemId(integerArgument(call->body(), "id"));
        if (claimed->handler(call))
            return;
    }
    // The app object's own actions.
    if (sender && controller.app().handleCall(action, call->body(), sender, BridgeCall::replyFor(call)))
        return;
    // Nobody.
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

namespace {

// Page messages go to the shared dispatcher.
class DispatcherEntry final : public host::BridgeEntry {
public:
    void receive(host::HTMLExperienceWindowController& controller, host::ZelkWebView& sender, const nlohmann::json& body,
        std::unique_ptr<platform::ScriptReply> reply) override
    {
        BridgeDispatcher::shared().handleBridgeMessage(controller, &sender, body, std::move(reply));
    }
};

} // namespace

void installBridge()
{
    host::HostServices::shared().setBridgeEntry(std::make_unique<DispatcherEntry>());
}

} // namespace bridge
