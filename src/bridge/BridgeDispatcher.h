#pragma once

// Adding a family of page actions
//
// - One file in the family's subsystem folder, src/<subsystem>/<Name>Family.cpp
//   with its .h: free handlers in an anonymous namespace and one
//   `void install<Name>Family(bridge::BridgeDispatcher&)`. Call it from
//   app/ServiceWiring.cpp next to the other installs.
// - Register with the dispatcher, never with a list of your own:
//   claimActions(DispatchStep::X, {"name"}, handler) for names the family owns
//   (the handler returns true when it took the call), addAskedService(step,
//   handler) for a service that looks at any call and may decline it, and
//   addCoreAction(name, {rank, OverlayUse, ItemId}, handler) for a core action.
//   A name or an asked step registered twice is refused: false, and a log line.
// - Answer every call exactly once, through call->resolve / resolveNothing /
//   refuse, or BridgeCall::replyFor(call) for code that takes a reply. Keep the
//   CallPointer to answer later; a declining service must not have answered.
// - A refusal is one plain sentence that starts with the usage it broke, e.g.
//   "secrets.set(name, value): value is a string".
// - Check the app's access yourself (controller->hasAccess(kind)) and refuse
//   with the family's own sentence; the dispatcher checks none.
// - In a test run (controller->isTesting()) an action that would change
//   something outside the page checks its arguments, appends one line with
//   appendTestLog and answers as if it had acted.
// - Tests go in tests/<subsystem>/<Name>FamilyTest.cpp and post messages
//   through a controller's fake web view (see tests/bridge); run them with
//   `cmake --build build -j8 && ctest --test-dir build -L unit`.

#include "bridge/BridgeCall.h"
#include "bridge/BridgeUsage.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace bridge {

// The fixed order in which a message is handed on, first to last: surface
// pages, then the families, then the core actions. Asked services are asked in
// this order, and a name claimed at one step is reached only after every asked
// service of an earlier step declined it.
enum class DispatchStep {
    // The channel's own report of the app's main action, before any other.
    Delivered,
    // Asked only for messages of the app's surface pages.
    SurfacePages,

    // Families.
    Files,
    Accounts,
    MCP,
    Apps,
    Media,
    Conversation,
    Record,
    System,
    Typing,
    Shortcuts,
    Shell,
    AppleScript,
    Surfaces,
    MenuBar,
    Prefs,
    Link,
    Schedules,
    Notify,
    Sound,
    Power,
    AI,
    Secret,
    Confirm,

    // Core actions, each taken by the one action of its name.
    EditingText,
    Features,
    Target,
    Cursor,
    Ready,
    Tokens,
    Store,
    Icon,
    CopyPasteText,
    PasteImage,
    Screenshots,
    Drag,
    Share,
    Open,
    Preview,
    HidePreview,
    PreviewMultiSelect,
    Layout,
    PreviewAction,
    Focus,
    Resize,
    Screen,
    Place,
    OpenSettings,
    State,
    Close,
    Log,
    Activity,
};

// Whether the overlay page may use an action without the app listing it.
enum class OverlayUse {
    Refused,
    Allowed,
};

// Whether the call's numeric "id" argument is read as its item id.
enum class ItemId {
    None,
    Read,
};

struct CoreActionTraits {
    DispatchStep rank;
    OverlayUse overlay = OverlayUse::Refused;
    ItemId itemId = ItemId::None;
};

// The host side of the page channel: every message of every page of an app
// arrives here from its controller, is checked, handed in the fixed order of
// DispatchStep to whoever registered for it, then to the app object's own
// handler, and is answered exactly once. One per environment.
class BridgeDispatcher {
public:
    explicit BridgeDispatcher(core::Environment& environment);
    static BridgeDispatcher& shared();

    void handleBridgeMessage(host::HTMLExperienceWindowController& controller, host::ZelkWebView* sender,
        const nlohmann::json& body, std::unique_ptr<platform::ScriptReply> reply);

    // A core action: takes its call every time it is given one.
    using ActionHandler = std::function<void(const CallPointer& call)>;
    // A family or an asked service: true when it took the call (and answers
    // it), false when it left the call untouched.
    using AskedHandler = std::function<bool(const CallPointer& call)>;

    // Names a family owns. A claimed call goes to the handler once no earlier
    // asked service took it; when the handler declines, no later family or
    // core action is tried and the call goes on to the app object. All names
    // or none: false (and logged) when one is already registered.
    bool claimActions(DispatchStep step, const std::vector<std::string>& names, AskedHandler handler);
    // A family handler that works on the calling app: it takes only calls
    // that come from an app's page, with their body and reply.
    using AppFamilyHandler = std::function<void(const nlohmann::json& body, host::BridgeReply reply, host::HTMLExperienceWindowController& app)>;
    static AskedHandler forAppCalls(AppFamilyHandler handler);
    // A service asked about every call that reaches its step. One per step:
    // false (and logged) when the step already has one.
    bool addAskedService(DispatchStep step, AskedHandler handler);
    // A core action with its traits; false (and logged) when the name is taken.
    bool addCoreAction(const std::string& name, CoreActionTraits traits, ActionHandler handler);

    BridgeUsage& usage() { return m_usage; }

private:
    struct Registration {
        DispatchStep step;
        AskedHandler handler;
        OverlayUse overlay = OverlayUse::Refused;
        ItemId itemId = ItemId::None;
    };

    bool mayUseFromOverlay(const host::HTMLExperienceWindowController& controller, const std::string& action,
        const Registration* registration) const;
    void delivered(const CallPointer& call);
    void ready(const CallPointer& call);

    std::map<std::string, Registration> m_actions;
    std::map<DispatchStep, AskedHandler> m_askedServices;
    BridgeUsage m_usage;
};

// Connects every app controller's page messages to the shared dispatcher.
void installBridge();

} // namespace bridge
