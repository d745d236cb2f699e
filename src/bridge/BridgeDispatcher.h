#pragma once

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

// The host side of the page channel: every message of every page of an app
// arrives here from its controller, is checked, handed in a fixed order to the
// surface handler, the family services, the core actions and the app object's
// own handler, and is answered exactly once. One per environment.
class BridgeDispatcher {
public:
    explicit BridgeDispatcher(core::Environment& environment);
    static BridgeDispatcher& shared();

    void handleBridgeMessage(host::HTMLExperienceWindowController& controller, host::ZelkWebView* sender,
        const nlohmann::json& body, std::unique_ptr<platform::ScriptReply> reply);

    // A service that takes its action every time it is given one.
    using ActionHandler = std::function<void(const CallPointer& call)>;
    // A service that is asked: true when it took the call (and answers it),
    // false when it left the call untouched.
    using AskedHandler = std::function<bool(const CallPointer& call)>;

    // The core actions, in the order they are tried.
    static const std::vector<std::string>& coreActionOrder();
    // Serves one core action; false (and nothing changes) for a name that is
    // not one, or for "ready", which the channel serves itself.
    bool setCoreAction(const std::string& action, ActionHandler handler);
    // The family dispatcher's services, asked in the order they were added.
    void addFamilyService(std::string name, AskedHandler handler);
    // Surface pages: asked first for messages of their own pages.
    void setSurfaceHandler(AskedHandler handler);

    BridgeUsage& usage() { return m_usage; }

private:
    void delivered(const CallPointer& call);
    void ready(const CallPointer& call);

    std::map<std::string, ActionHandler> m_coreActions;
    std::vector<std::pair<std::string, AskedHandler>> m_families;
    AskedHandler m_surfaceHandler;
    BridgeUsage m_usage;
};

// Connects every app controller's page messages to the shared dispatcher.
void installBridge();

} // namespace bridge
