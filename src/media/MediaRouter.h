#pragma once

#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace media {

// Hands a call the gate let through to the family of its kind (the action's
// name). Each family fills its own row; a kind without one answers
// "unknown <kind>". One per environment; main thread only.
class MediaRouter {
public:
    explicit MediaRouter(core::Environment& environment);
    static MediaRouter& shared();

    // The family answers through the reply, at once or later.
    using Family = std::function<void(host::HTMLExperienceWindowController& controller, const std::string& op,
        const nlohmann::json& args, host::BridgeReply reply)>;
    // False (and logged) when the kind has a family already.
    bool addFamily(const std::string& kind, Family family);

    void routeMediaCall(host::HTMLExperienceWindowController& controller, const std::string& kind, const std::string& op,
        const nlohmann::json& args, host::BridgeReply reply);

private:
    std::map<std::string, Family> m_families;
};

} // namespace media
