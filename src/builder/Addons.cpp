#include "builder/Addons.h"

#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/RelativePath.h"
#include "core/Template.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace builder {

namespace fs = std::filesystem;

namespace {

core::Duration seconds(double count)
{
    return std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(count));
}

std::string textOr(const nlohmann::json& description, const char* key, const std::string& fallback)
{
    if (description.is_object())
        if (auto found = description.find(key); found != description.end() && found->is_string())
            return found->get<std::string>();
    return fallback;
}

} // namespace

AddonTurn addonTurn(const std::string& id, const nlohmann::json& description)
{
    AddonTurn turn;
    turn.title = textOr(description, "chip", textOr(description, "name", id));
    turn.request = textOr(description, "prompt", textOr(description, "suggestion", turn.title));
    if (description.is_object())
        if (auto found = description.find("seconds"); found != description.end() && found->is_number())
            turn.seconds = found->get<double>();
    return turn;
}

std::vector<ScriptedStep> addonSteps(const AddonTurn& turn)
{
    double gap = (turn.seconds - 0.2) / 3;
    return {
        { seconds(0.2), "file-text", "Reading the " + turn.title + " feature" },
        { seconds(0.2 + gap), "file-pen", "Adding it to your window" },
        { seconds(0.2 + 2 * gap), "rotate-ccw", "Reloading your window" },
    };
}

core::Duration addonDuration(const AddonTurn& turn)
{
    return seconds(turn.seconds);
}

std::string fillAddonPlaceholders(std::string text, const core::Identity& identity)
{
    core::replaceAll(text, "{{brand}}", identity.appDisplayName());
    core::replaceAll(text, "{{scheme}}", identity.appURLScheme());
    core::replaceAll(text, "{{api}}", identity.bridgeAPIName());
    return text;
}

void writeAddonFiles(const fs::path& appFolder, const std::string& id, const std::map<std::string, std::string>& files,
    const core::Identity& identity)
{
    auto folder = appFolder / "features" / id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& [path, text] : files) {
        auto inside = core::pathInsideFolder(path);
        if (!inside)
            continue;
        auto target = folder / *inside;
        fs::create_directories(target.parent_path(), ec);
        (void)core::writeFileAtomically(target, fillAddonPlaceholders(text, identity));
    }
}

std::string addonReply(const nlohmann::json& description, const std::string& name)
{
    return textOr(description, "ready", "**" + name + "** is ready.");
}

core::Duration addonFollowUpDelay(const std::string& reply)
{
    // Characters as code points: every byte that does not continue one starts one.
    auto characters = std::count_if(reply.begin(), reply.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; });
    return seconds(static_cast<double>(characters) / 90 + 0.8);
}

} // namespace builder
