#include "builder/ProjectEdits.h"

#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/FolderSlug.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

namespace builder {

namespace fs = std::filesystem;

namespace {

constexpr std::array kWindowStyles { "flow", "window", "popup", "widget" };
constexpr const char* kDefaultStyle = "window";

std::vector<std::string> components(const std::string& relative)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : relative + "/") {
        if (c != '/') {
            part += c;
            continue;
        }
        if (!part.empty())
            parts.push_back(std::move(part));
        part.clear();
    }
    return parts;
}

// The component of a relative path that belongs to the host, if any.
std::optional<std::string> protectedComponent(const std::vector<std::string>& parts)
{
    if (!parts.empty() && (parts.front() == ".git" || parts.front() == "CLAUDE.md"))
        return parts.front();
    for (const auto& part : parts)
        if (part == ".support" || part == ".zelk")
            return part;
    return std::nullopt;
}

// The path with "." and ".." resolved and links resolved in its folders; the
// last component stays as written, so a link names itself.
fs::path resolvedKeepingLast(const fs::path& path)
{
    auto normal = path.lexically_normal();
    if (normal.filename().empty() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    std::error_code ec;
    if (normal == normal.root_path())
        return normal;
    auto parent = fs::weakly_canonical(normal.parent_path(), ec);
    if (ec)
        parent = normal.parent_path();
    return parent / normal.filename();
}

} // namespace

ToolText deleteProjectFile(const std::string& path)
{
    auto& controller = host::AppControllers::shared().currentAppController();
    auto project = registry::projectOfApp(controller.appId());
    std::error_code ec;
    auto base = fs::weakly_canonical(project ? registry::projectFolderURL(*project) : controller.folder(), ec);
    auto target = resolvedKeepingLast(base / path);

    auto baseText = base.string();
    if (!baseText.empty() && baseText.back() != '/')
        baseText += '/';
    auto targetText = target.string();
    std::string relative;
    if (targetText.size() > baseText.size() && targetText.compare(0, baseText.size(), baseText) == 0)
        relative = targetText.substr(baseText.size());
    auto parts = components(relative);
    if (parts.empty())
        return { "Only files and folders inside the experience folder can be deleted.", true };
    if (auto component = protectedComponent(parts))
        return { *component + " belongs to " + core::Identity::shared().appDisplayName() + " and can't be deleted.", true };
    if (project) {
        for (const auto& [appId, folder] : registry::projectAppFolders(*project))
            if (relative == folder)
                return { relative + " is a piece of this project and can't be deleted this way.", true };
    }
    if (!fs::exists(fs::symlink_status(target, ec)))
        return { "Nothing at " + relative + ".", true };
    // remove_all removes a link itself and never follows one.
    fs::remove_all(target, ec);
    if (ec)
        return { "Could not delete " + relative + ": " + ec.message(), true };
    return { "Deleted " + relative + "." };
}

ToolText addPiece(const std::string& folderArgument, const std::string& window, const std::optional<std::string>& name)
{
    auto& controller = host::AppControllers::shared().currentAppController();
    auto project = registry::projectOfApp(controller.appId());
    if (!project)
        return { "This app isn't in a project.", true };
    auto folder = registry::folderSlug(folderArgument);
    std::string style = kDefaultStyle;
    if (std::find(kWindowStyles.begin(), kWindowStyles.end(), window) != kWindowStyles.end())
        style = window;
    if (registry::appIdForProjectFolder(folder, *project))
        return { "There's a piece in " + folder + "/ already.", true };

    auto location = registry::projectFolderURL(*project) / folder;
    std::error_code ec;
    fs::create_directories(location, ec);
    nlohmann::json manifest { { "design", 1 }, { "window", style } };
    if (name) {
        constexpr const char* kBlanks = " \t\r\n";
        auto first = name->find_first_not_of(kBlanks);
        if (first != std::string::npos)
            manifest["name"] = name->substr(first, name->find_last_not_of(kBlanks) - first + 1);
    }
    // The keys come out sorted; text that is not UTF-8 is replaced.
    (void)core::writeFileAtomically(location / "app.json",
        manifest.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");

    auto appId = host::addNewApp(*project, folder);
    if (!appId)
        return { "Couldn't add the piece.", true };

    std::vector<std::string> files;
    for (fs::directory_iterator it(location, ec), end; !ec && it != end; it.increment(ec)) {
        auto entry = it->path().filename().string();
        if (!entry.empty() && entry.front() != '.')
            files.push_back(std::move(entry));
    }
    std::sort(files.begin(), files.end());
    std::string list;
    for (const auto& file : files)
        list += (list.empty() ? "" : ", ") + file;
    return { "Added the piece " + folder + "/ (" + *appId + ", " + style + "). Its files: " + list
        + ". Write them, then try it with piece \"" + folder + "\"." };
}

} // namespace builder
