#pragma once

#include <functional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

// Where the bridge records its usage events (attached by the usage service).
struct BridgeUsage {
    // A refusal answered to a page: kind "api_refused" or "mac_denied", the api
    // name (action, or action.op) and the sentence.
    std::function<void(host::HTMLExperienceWindowController& app, const std::string& kind, const std::string& api,
        const std::string& message)>
        appError;
    // The app's main action was carried out (`delivered`).
    std::function<void(host::HTMLExperienceWindowController& app, const std::string& action, bool byPerson)> appValue;
};

} // namespace bridge
