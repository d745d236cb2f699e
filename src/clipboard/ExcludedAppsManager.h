#pragma once

#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace clipboard {

// Posted, with no object, after each save of the excluded apps.
inline constexpr const char* kExcludedAppsDidChange = "ExcludedAppsDidChange";

// The apps whose copies the history does not keep: desktop entry ids (as
// host::appBundleIdentifier gives them), in the order saved, under one raw
// defaults key that a trial run shares.
class ExcludedAppsManager {
public:
    explicit ExcludedAppsManager(core::Environment& environment);
    static ExcludedAppsManager& shared();

    const std::string key = "excluded_app_bundles";

    // Empty when nothing is stored or the value is not a list of texts.
    std::vector<std::string> excludedApps() const;
    // Replaces the list, writes it to disk and posts kExcludedAppsDidChange.
    void saveExcludedApps(const std::vector<std::string>& list);

private:
    core::Environment& m_environment;
};

} // namespace clipboard
