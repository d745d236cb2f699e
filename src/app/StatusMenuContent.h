#pragma once

#include "app/StatusMenu.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace app {

// What the tray shows, as last handed to the status item: a refresh that
// would show the same menu or badge again leaves them alone. The name of an
// app in the issue section is read again only when what it comes from
// changed: the app's settings name, or its manifest file (its size and
// modification time).
class StatusMenuContent {
public:
    // The app's name as the menu shows it.
    std::string appName(const std::string& appId, const std::filesystem::path& folder);
    // True when the menu these inputs make differs from the one shown last;
    // it counts as shown from now on.
    bool menuChanged(const StatusMenuInputs& inputs);
    bool badgeChanged(bool badge);

private:
    struct ManifestStamp {
        bool exists = false;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified {};
        bool operator==(const ManifestStamp&) const = default;
    };
    struct KnownName {
        ManifestStamp stamp;
        std::string name;
    };
    static ManifestStamp manifestStamp(const std::filesystem::path& folder);

    std::map<std::string, KnownName> m_names; // by app id
    std::optional<StatusMenuInputs> m_shownMenu; // without its actions
    std::optional<bool> m_shownBadge;
};

} // namespace app
