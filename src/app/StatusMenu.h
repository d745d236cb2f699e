#pragma once

#include "platform/Menu.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What the tray menu shows, read afresh each time it is built.
struct StatusMenuInputs {
    struct IssueApp {
        std::string appId;
        std::string title;
    };
    std::string displayName;
    // Apps with open issues, in app-list order.
    std::vector<IssueApp> issueApps;
    bool loginEnabled = false;

    // The menu's actions; an action that is not available leaves its item disabled.
    std::function<void(const std::string& appId)> reviewApp;
    std::function<void()> personalizeClicked;
    std::function<void()> settingsClicked;
    std::function<void()> toggleLogin;
    std::function<void()> showFolderClicked;
    std::function<void()> quitClicked;
};

inline constexpr const char* kIssueMenuTitle = "Something isn\u2019t working as it should";

// The tray menu: the issue section when apps have issues, then the program's items.
platform::Menu buildStatusMenu(const StatusMenuInputs& inputs);

// The title of an app in the issue section: the project's name, " › " and
// the app's name when the app is one of several in a named project.
std::string issueAppTitle(const std::string& appName, const std::optional<std::string>& projectName,
    bool projectHasSeveralApps);

} // namespace app
