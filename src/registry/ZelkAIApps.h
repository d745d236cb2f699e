#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class ExperienceApp;
class HTMLExperienceWindowController;
}

namespace registry::ZelkAIApps {

// Makes the app object that an app's window controller holds, for the app id.
using AppMaker = std::function<std::unique_ptr<host::ExperienceApp>(
    host::HTMLExperienceWindowController& controller, const std::string& appId)>;

// One built-in kind of app.
struct Kind {
    std::string id; // also the id of the kind's first app
    std::string name;
    std::string icon;
    std::string pitch;
    std::string firstFolder; // folder of the kind's first app
    std::string testFolderKey; // defaults key of an older folder setting of the first app
    bool standardWindow = false; // a manifest without a style opens as a window
    bool beta = false;
    // Attached by the app host with setAppMaker; empty until then.
    AppMaker make;
};

// The three built-in kinds, in the order of every search.
const std::vector<Kind>& kinds();

// Attaches the app-object factory of a kind (main thread, before the first
// controller is made). An unknown kind id is ignored.
void setAppMaker(std::string_view kindId, AppMaker maker);

} // namespace registry::ZelkAIApps
