#include "builder/AgentLaunch.h"

#include "builder/AgentKit.h"
#include "core/FileUtilities.h"
#include "core/PrivateFolder.h"
#include "core/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace builder {

std::optional<AgentLaunch> prepareAgentLaunch(const AgentKit& kit, const std::vector<std::string>& arguments)
{
    auto node = kit.findNode();
    if (!node)
        return std::nullopt;
    auto claude = kit.findAgentClaude();
    if (!claude)
        return std::nullopt;
    std::error_code error;
    if (!std::filesystem::exists(kit.runnerPath(), error))
        (void)kit.writeRunner(); // a runner still missing fails the launch in Node.js

    auto folder = kit.privateFolder();
    if (!core::checkPrivateFolder(folder, core::CreateFolder::Yes).has_value())
        return std::nullopt;
    auto uuid = core::makeUUID();
    if (!uuid.has_value())
        return std::nullopt;
    auto name = uuid.value();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    auto file = folder / ("orvane-agent-" + name + ".json");

    nlohmann::json configuration = {
        { "args", arguments },
        { "claude", *claude },
        { "sdk", kit.sdkModulePath().string() },
    };
    std::string text;
    try {
        text = configuration.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt; // arguments that aren't UTF-8
    }
    using std::filesystem::perms;
    if (!core::writeFileAtomically(file, text, perms::owner_read | perms::owner_write).has_value())
        return std::nullopt;
    return AgentLaunch { *node, { kit.runnerPath().string(), file.string() } };
}

} // namespace builder
