#pragma once

#include "host/AppFileAccess.h"

namespace files {

// The apps' files as the app hosts ask for them: through each app's file
// handles, the same ids and descriptions as the files interface of pages.
class PageFileAccess final : public host::AppFileAccess {
public:
    bool isReachablePath(const host::HTMLExperienceWindowController& app, const std::filesystem::path& file) const override;
    std::optional<std::string> fileIdForURL(const host::HTMLExperienceWindowController& app,
        const std::filesystem::path& file) const override;
    nlohmann::json fileInfoForEach(const host::HTMLExperienceWindowController& app,
        const std::vector<std::filesystem::path>& files) const override;
};

// Gives the app hosts the answers above.
void installPageFileAccess();

} // namespace files
