#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace platform {
class ScriptReply;
}

namespace host {

class HTMLExperienceWindowController;
class ZelkWebView;

// Where every page message that passed the sender check goes (the bridge's
// dispatch). This base knows no action: every call answers "unknown action: "
// and its name.
class BridgeEntry {
public:
    virtual ~BridgeEntry() = default;
    virtual void receive(HTMLExperienceWindowController& controller, ZelkWebView& sender, const nlohmann::json& body,
        std::unique_ptr<platform::ScriptReply> reply);
};

} // namespace host
