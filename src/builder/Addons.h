#pragma once

#include "builder/ExampleBuilds.h"
#include "core/EventLoop.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace core {
class Identity;
}

namespace builder {

// The turn of a picked add-on, from its id and its parsed feature.json.
struct AddonTurn {
    std::string title; // "chip", else "name", else the id
    std::string request; // "prompt", else "suggestion", else the title
    double seconds = 2.6; // "seconds" when it is a number
};
AddonTurn addonTurn(const std::string& id, const nlohmann::json& description);

// Three steps from 0.2 s to the end of the turn, times from its start.
std::vector<ScriptedStep> addonSteps(const AddonTurn& turn);
core::Duration addonDuration(const AddonTurn& turn);

// `{{brand}}`, `{{scheme}}` and `{{api}}` replaced by the program's names, in that order.
std::string fillAddonPlaceholders(std::string text, const core::Identity& identity);

// Writes the add-on's files, filled, into `features/<id>/` of the app folder,
// making the folders a path names. An absolute path or one with an empty, "."
// or ".." segment, or a file that cannot be written, is skipped; the others are still written.
void writeAddonFiles(const std::filesystem::path& appFolder, const std::string& id,
    const std::map<std::string, std::string>& files, const core::Identity& identity);

// The add-on's "ready" text when it is one, else "**<name>** is ready.".
std::string addonReply(const nlohmann::json& description, const std::string& name);

// How long the follow-up waits after a reply: its length in code points / 90 + 0.8 s.
core::Duration addonFollowUpDelay(const std::string& reply);

} // namespace builder
