#pragma once

#include "mainwindow/SidebarSpaces.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

class SidebarOnlineServices;

// One app as the sidebar shows it.
struct SidebarApp {
    std::string id;
    std::string name;
    std::string kind;
    std::string icon;
    std::optional<std::string> image; // a data URL of the app's picture
    std::string svg; // the icon's drawing, or ""
    bool on = true;
    bool flow = false;
    int issues = 0;
};

// A stored project: its id, shown name and piece ids in stored order.
struct SidebarProject {
    std::string id;
    std::string name;
    std::vector<std::string> pieces;
};

// A row that spaces can hold, as the spaces actions list it.
struct SidebarEntry {
    std::string key;
    std::string name;
    std::string sub;
    std::string icon; // an SVG body
    std::optional<std::string> image;
    bool operator==(const SidebarEntry&) const = default;
};

// What one sidebar state is made of: the registry's apps and projects, the
// sidebar's selection fields and the account situation.
struct SidebarInputs {
    std::vector<SidebarApp> apps; // in the app list's order
    std::vector<SidebarProject> projects; // in stored order
    std::string layersSVG; // the project icon's drawing, or ""
    bool projectView = false; // the main window shows whole projects
    std::string currentAppId;
    bool picking = false;
    bool pageOpen = false;
    std::optional<std::string> viewing;
    std::optional<std::string> working;
    bool dark = false;

    struct Pace {
        std::string id;
        std::string body;
    };
    struct Update {
        std::string version;
        bool critical = false;
        bool ready = false;
        std::string failure; // "" when the last download wasn't given up
    };
    bool hasSession = false;
    bool sendsFeedback = false; // the maker has a place for feedback
    bool creditsRanOut = false;
    bool usesCredits = false;
    std::optional<Pace> pace;
    std::optional<std::string> dismissedPaceId;
    nlohmann::json message; // null when there is none
    std::optional<Update> update;
    SidebarSpaces::Saved spaces; // the stored arrangement
};

struct SidebarState {
    nlohmann::json state; // the page's render argument
    std::vector<SidebarEntry> entries;
};

// The state object the page draws, from the inputs alone.
SidebarState makeSidebarState(const SidebarInputs& inputs);

// The page's app object.
nlohmann::json sidebarAppJSON(const SidebarApp& app);

// "Automation" for a flow app, else its kind.
std::string entrySubtitle(const SidebarApp& app);

// The largest app picture the sidebar sends to its page.
inline constexpr std::uint64_t kSidebarPictureLimit = 2 * 1024 * 1024;
// The app's own picture as a PNG data URL while its "icon" setting is
// "image": only a regular file in its folder, of at most that size.
std::optional<std::string> appPictureDataURL(const std::string& appId, const std::filesystem::path& folder);

// What the registry, each app's settings, manifest, picture and issues and
// the stored spaces say now, with the sidebar's own fields.
struct SidebarSelection {
    bool picking = false;
    bool pageOpen = false;
    std::optional<std::string> viewing;
    std::optional<std::string> working;
};
SidebarInputs gatherSidebarInputs(const SidebarSelection& selection, const SidebarOnlineServices& online);
// Brings the issue counts (of the app whose notification object is `changed`,
// or of all apps) and the selection of earlier inputs up to date; false when
// the app list is no longer the one gathered.
bool refreshIssueCounts(SidebarInputs& inputs, const SidebarSelection& selection, const void* changed);

} // namespace mainwindow
