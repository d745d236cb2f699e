#include "app/StatusMenu.h"

namespace app {

namespace {
platform::MenuItem item(std::string title, std::function<void()> action, std::string key = {})
{
    auto made = platform::MenuItem::make(std::move(title), std::move(action), std::move(key));
    made.enabled = static_cast<bool>(made.action);
    return made;
}
}

std::string issueAppTitle(const std::string& appName, const std::optional<std::string>& projectName,
    bool projectHasSeveralApps)
{
    if (projectName && projectHasSeveralApps)
        return *projectName + " \u203A " + appName;
    return appName;
}

platform::Menu buildStatusMenu(const StatusMenuInputs& inputs)
{
    platform::Menu menu;
    if (!inputs.issueApps.empty()) {
        platform::MenuItem issues;
        issues.title = kIssueMenuTitle;
        platform::MenuItem review;
        review.title = "Review";
        review.enabled = false;
        issues.submenu.push_back(review);
        for (const auto& app : inputs.issueApps) {
            std::function<void()> action;
            if (inputs.reviewApp)
                action = [review = inputs.reviewApp, id = app.appId] { review(id); };
            issues.submenu.push_back(item(app.title, std::move(action)));
        }
        menu.push_back(std::move(issues));
        menu.push_back(platform::MenuItem::separator());
    }
    menu.push_back(item("Open " + inputs.displayName, inputs.personalizeClicked));
    menu.push_back(item("Settings\u2026", inputs.settingsClicked, ","));
    menu.push_back(platform::MenuItem::separator());
    auto login = item("Open " + inputs.displayName + " at Login", inputs.toggleLogin);
    login.checkable = true;
    login.checked = inputs.loginEnabled;
    menu.push_back(std::move(login));
    menu.push_back(item("Show Experience Folder", inputs.showFolderClicked));
    menu.push_back(platform::MenuItem::separator());
    menu.push_back(item("Quit " + inputs.displayName, inputs.quitClicked, "q"));
    return menu;
}

} // namespace app
