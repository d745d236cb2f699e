#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

class HTMLExperienceWindowController;

// What the app hosts ask of the apps' files: whether an app may reach a file,
// its id for one, and the descriptions its pages get. This base reaches and
// describes nothing.
class AppFileAccess {
public:
    virtual ~AppFileAccess() = default;
    // The file was given to the app or lies inside one of its allowed folders.
    virtual bool isReachablePath(const HTMLExperienceWindowController& app, const std::filesystem::path& file) const;
    // The app's id for the file, made and stored when it has none.
    virtual std::optional<std::string> fileIdForURL(const HTMLExperienceWindowController& app,
        const std::filesystem::path& file) const;
    // The description of each file as pages see them, in order; describing a
    // file gives it an id, so the page may use it afterwards.
    virtual nlohmann::json fileInfoForEach(const HTMLExperienceWindowController& app,
        const std::vector<std::filesystem::path>& files) const;
};

} // namespace host
