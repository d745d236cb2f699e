#pragma once

#include <optional>
#include <string>

namespace registry {

enum class AppListing {
    Add,
    Remove,
};

// What adopting a project's folders asks of app creation and removal, which
// start and stop the apps' window controllers.
class ProjectAppChanges {
public:
    virtual ~ProjectAppChanges() = default;

    // Add: lists the app and starts it when it is not listed yet. Remove:
    // tears its controller down and drops it from the list. Either way the
    // list is written and the pieces change is posted.
    virtual void setAppListed(const std::string& appId, AppListing listing) = 0;
    // Makes a general-purpose app for a folder that already exists in the
    // project, keeping the folder's name and taking its pending grants.
    virtual std::optional<std::string> addNewApp(const std::string& projectId, const std::string& folderName) = 0;
};

} // namespace registry
