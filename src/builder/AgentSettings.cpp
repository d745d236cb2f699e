#include "builder/AgentSettings.h"

#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Resources.h"
#include "core/Template.h"

#include <nlohmann/json.hpp>

namespace builder {

namespace {

constexpr const char* kDoneGateResource = "builder/done-gate.sh";
constexpr const char* kSettingsWithoutHook = R"({"disableBundledSkills": true})";

// Writes the hook when its text differs; every step ignores its errors.
void updateDoneGate(const std::filesystem::path& path, const std::string& text)
{
    auto existing = core::readTextFile(path);
    if (existing.has_value() && existing.value() == text)
        return;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    auto written = core::writeFileAtomically(path, text);
    if (!written.has_value())
        core::logLine("Could not write the agent's Stop hook: " + written.error().message());
    std::filesystem::permissions(path, std::filesystem::perms(0755), std::filesystem::perm_options::replace, error);
}

} // namespace

std::filesystem::path doneGatePath(const core::Paths& paths, const core::Identity& identity)
{
    return paths.dataHome / identity.dataFolderName() / "done-gate.sh";
}

std::string doneGateScript(const core::Identity& identity)
{
    auto text = core::resource(kDoneGateResource);
    return core::fillTemplate(text.value_or(std::string_view()), {
        { "brand", identity.appDisplayName() },
        { "scheme", identity.appURLScheme() },
        { "api", identity.bridgeAPIName() },
    });
}

std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string agentSettingsJSON()
{
    const auto& identity = core::Identity::shared();
    auto path = doneGatePath(core::env().paths(), identity);
    updateDoneGate(path, doneGateScript(identity));

    nlohmann::json hook = { { "type", "command" }, { "command", shellQuoted(path.string()) } };
    nlohmann::json matcherGroup = { { "hooks", nlohmann::json::array({ hook }) } };
    nlohmann::json settings = {
        { "disableBundledSkills", true },
        { "hooks", { { "Stop", nlohmann::json::array({ matcherGroup }) } } },
    };
    try {
        return settings.dump();
    } catch (const nlohmann::json::exception&) {
        // A path that is not UTF-8 cannot be written as JSON.
        return kSettingsWithoutHook;
    }
}

std::vector<std::string> disallowedToolsList()
{
    auto support = core::env().paths().dataHome.string();
    const std::string patterns[] = {
        support + "/" + core::Identity::shared().dataFolderName() + "/*.db*",
        support + "/ZelkAI/*.db*",
        support + "/Zelk/**",
        support + "/ZelkDebug/**",
    };
    std::vector<std::string> rules;
    for (const auto& pattern : patterns) {
        rules.push_back("Read(/" + pattern + ")");
        rules.push_back("Edit(/" + pattern + ")");
    }
    return rules;
}

} // namespace builder
