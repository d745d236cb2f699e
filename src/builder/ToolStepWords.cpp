#include "builder/ToolStepWords.h"

#include "builder/ApiSkills.h"
#include "registry/AppFolderScan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace builder {

namespace {

constexpr const char* kDefaultIcon = "wrench";
constexpr const char* kWriteVerb = "Changing ";
constexpr std::string_view kDesignSkillPrefix = "zelk-design-";

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string textMember(const nlohmann::json& input, const char* key)
{
    if (!input.is_object())
        return {};
    auto found = input.find(key);
    return found != input.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The folder name in "features/<name>/", the first time it appears.
std::optional<std::string> featureName(std::string_view path)
{
    constexpr std::string_view kFeatures = "features/";
    for (size_t at = path.find(kFeatures); at != std::string_view::npos; at = path.find(kFeatures, at + 1)) {
        size_t start = at + kFeatures.size();
        size_t slash = path.find('/', start);
        if (slash != std::string_view::npos && slash > start)
            return std::string(path.substr(start, slash - start));
    }
    return std::nullopt;
}

std::string skillLabel(const nlohmann::json& input)
{
    std::string name = textMember(input, "skill");
    if (auto label = apiSkillLabel(name))
        return "Reading about " + std::string(*label);
    for (size_t at; (at = name.find(kDesignSkillPrefix)) != std::string::npos;)
        name.erase(at, kDesignSkillPrefix.size());
    return name.empty() ? "Reading the design guide" : "Reading the design guide for " + name;
}

} // namespace

std::optional<std::string> fileRoleWords(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return std::nullopt;

    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> known { {
        { "index.html", "the window" },
        { "preview.html", "the preview" },
        { "overlay.html", "the overlay" },
        { registry::kManifestFileName, "the app's settings" },
        { "design.css", "the design" },
        { "background.js", "what runs on its own" },
        { "CLAUDE.md", "the guide" },
    } };
    for (const auto& [file, words] : known)
        if (name == file)
            return std::string(words);
    const auto& legacy = registry::legacyManifestNames();
    if (std::find(legacy.begin(), legacy.end(), name) != legacy.end())
        return "the app's settings";

    size_t dot = name.rfind('.');
    std::string words(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
    std::replace(words.begin(), words.end(), '-', ' ');
    return words;
}

StepWords toolStepWords(const std::optional<std::string>& toolName, const nlohmann::json& input)
{
    if (!toolName)
        return { kDefaultIcon, "Working" };
    const std::string& name = *toolName;

    std::string path = textMember(input, "file_path");
    if (path.empty())
        path = textMember(input, "path");
    auto role = fileRoleWords(path);
    bool iconSearch = contains(path, ".support/icons") || contains(path, ".zelk/icons")
        || contains(textMember(input, "pattern"), "INDEX");
    auto feature = featureName(path);
    bool image = contains(path, ".support/attachments/") || contains(path, ".zelk/attachments/");

    bool isRead = name == "Read";
    bool isWrite = name == "Write" || name == "Edit";
    bool isSearch = name == "Grep" || name == "Glob";

    if (isWrite && feature)
        return { "file-pen", kWriteVerb + ("the " + *feature + " feature") };
    if (isRead && feature)
        return { "file-text", "Reading the " + *feature + " feature" };
    if (isRead && image)
        return { "image", "Looking at your image" };
    if (isRead && contains(path, "kit.css"))
        return { "file-text", "Reading the design kit" };
    if ((isRead || isSearch) && iconSearch)
        return { "search", "Looking for an icon" };
    if (isRead)
        return { "file-text", role ? "Reading " + *role : "Reading" };
    if (isWrite)
        return { "file-pen", role ? kWriteVerb + *role : "Writing" };
    if (isSearch)
        return { "search", "Looking through the app" };
    if (name == "WebFetch")
        return { "globe", "Looking at the web" };
    if (name == "WebSearch")
        return { "search", "Searching the web" };
    if (name == "Skill")
        return { "book-open", skillLabel(input) };
    if (name == "mcp__app__try")
        return { "play", "Trying it" };
    if (name == "mcp__app__press")
        return { "keyboard", "Pressing keys to test it" };
    if (name == "mcp__app__eval")
        return { "scan-eye", "Checking how it behaves" };
    if (name == "mcp__app__copy")
        return { "copy", "Copying something to test it" };
    if (name == "mcp__app__add_piece")
        return { "plus", "Adding a piece: " + textMember(input, "folder") };
    return { kDefaultIcon, "Working" };
}

} // namespace builder
