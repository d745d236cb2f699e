#include "builder/AgentKit.h"

#include "builder/AgentKitDownload.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/InformationFile.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/Resources.h"
#include "registry/CommandLookup.h"
#include "registry/UnicodeText.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

namespace builder {

namespace {

constexpr const char* kSDKPart = "Orvane's builder";
constexpr const char* kCLIPart = "Claude";
constexpr const char* kNodePart = "Node";
constexpr const char* kNoChip = "No builder for this computer's processor yet";
constexpr const char* kNoNodeChecksum = "Node's checksum isn't published";
constexpr const char* kIncomplete = "The builder didn't install completely";
constexpr const char* kRunnerResource = "builder/agent-runner.mjs";

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string sdkFolderName() { return std::string("sdk-") + kAgentSDKVersion; }
std::string cliFolderName() { return std::string("claude-") + kAgentCLIVersion; }
std::string nodeFolderName() { return std::string("node-") + kAgentNodeVersion; }

std::string informationText(const core::InformationFile& info, const char* key)
{
    auto value = info.value(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The checksum that a SHASUMS256.txt publishes for a file, or nothing.
std::optional<std::string> publishedChecksum(const std::string& checksums, const std::string& fileName)
{
    auto ending = " " + fileName;
    size_t start = 0;
    while (start < checksums.size()) {
        auto end = checksums.find('\n', start);
        if (end == std::string::npos)
            end = checksums.size();
        auto line = checksums.substr(start, end - start);
        start = end + 1;
        if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return line.substr(0, 64);
    }
    return std::nullopt;
}

} // namespace

AgentKitRelease AgentKitRelease::pinned(const core::InformationFile& info)
{
    AgentKitRelease release;
    release.packageHost = informationText(info, "AgentKitPackageHost");
    release.nodeHost = informationText(info, "AgentKitNodeHost");
    release.sdkIntegrity = "sha512-mCMr0que5kIy80JslJub6WFDB2+GYRGWNeVgSZaBpkBwXrr4wnRMnnGHitkA2BEJ5QP5xWyc6YH/6do/edxCWg==";
    release.cliIntegrity = {
        { "x64", "sha512-+csYyGkHziNp4It+ZykqTmXRZBuNrieTiBnji+zwAxNmLLCWz8xEWjNmwhaLPIMpUiaYREkDhZXt/AS6xXta5w==" },
        { "arm64", "sha512-+lm9XSw/em14yMZ41fbo80kfblbylfBQc9nYS6GgLoZVvgT3wSeEbv88v+mEK/jFw9g3VCH4ZI01sjNM34o7uw==" },
    };
    return release;
}

std::string AgentKitRelease::sdkAddress() const
{
    return packageHost + "/@anthropic-ai/claude-agent-sdk/-/claude-agent-sdk-" + kAgentSDKVersion + ".tgz";
}

std::string AgentKitRelease::cliAddress(const std::string& chip) const
{
    return packageHost + "/@anthropic-ai/claude-agent-sdk-linux-" + chip + "/-/claude-agent-sdk-linux-" + chip + "-"
        + kAgentSDKVersion + ".tgz";
}

std::string AgentKitRelease::nodeChecksumsAddress() const
{
    return nodeHost + "/dist/" + kAgentNodeVersion + "/SHASUMS256.txt";
}

std::string AgentKitRelease::nodeAddress(const std::string& chip) const
{
    return nodeHost + "/dist/" + kAgentNodeVersion + "/" + nodeBaseName(chip) + ".tar.gz";
}

std::string nodeBaseName(const std::string& chip)
{
    return std::string("node-") + kAgentNodeVersion + "-linux-" + chip;
}

std::string chipForMachine(std::string_view machine)
{
    if (machine == "x86_64")
        return "x64";
    if (machine == "aarch64" || machine == "arm64")
        return "arm64";
    return std::string(machine);
}

std::string machineChip()
{
    utsname names {};
    if (::uname(&names) != 0)
        return {};
    return chipForMachine(names.machine);
}

std::optional<std::string> runForOutput(const std::string& path, const std::vector<std::string>& arguments,
    std::chrono::milliseconds timeLimit)
{
    if (!isExecutableFile(path))
        return std::nullopt;
    core::ProcessOptions options;
    options.arguments = { path };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.timeLimit = timeLimit;
    auto result = core::runProcess(options);
    if (!result.has_value() || !result.value().succeeded())
        return std::nullopt;
    const auto& output = result.value().standardOutput;
    if (!g_utf8_validate_len(output.data(), output.size(), nullptr))
        return std::nullopt;
    return registry::UnicodeText::trimmed(output);
}

bool isAcceptedNodeVersion(const std::string& output)
{
    if (output.empty())
        return false;
    // The major version is the first non-empty piece after the "v".
    auto rest = std::string_view(output).substr(1);
    while (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    auto piece = rest.substr(0, rest.find('.'));
    bool negative = !piece.empty() && piece.front() == '-';
    if (!piece.empty() && (piece.front() == '+' || negative))
        piece.remove_prefix(1);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long long major = 0;
    if (std::from_chars(piece.data(), piece.data() + piece.size(), major).ec != std::errc())
        return false;
    return !negative && major >= kLowestNodeMajor;
}

AgentKit::AgentKit(Setup setup)
    : m_setup(std::move(setup))
{
}

AgentKit::AgentKit(core::Environment& environment)
    : AgentKit(Setup {
        environment.paths().dataHome / environment.shared<core::Identity>().dataFolderName() / "agent",
        environment.paths().home,
        environment.paths().temporary,
        machineChip(),
        AgentKitRelease::pinned(environment.info()),
        {},
    })
{
}

AgentKit& AgentKit::shared()
{
    return core::env().shared<AgentKit>();
}

std::filesystem::path AgentKit::privateFolder() const
{
    return m_setup.temporary / ("zelkai-agent-" + std::to_string(::geteuid()));
}

std::filesystem::path AgentKit::sdkModulePath() const
{
    return m_setup.agentFolder / sdkFolderName() / "package" / "sdk.mjs";
}

std::filesystem::path AgentKit::runnerPath() const
{
    return m_setup.agentFolder / (std::string("runner-") + kAgentSDKVersion + ".mjs");
}

std::vector<std::filesystem::path> AgentKit::nodeCandidates() const
{
    if (!m_setup.nodeCandidates.empty())
        return m_setup.nodeCandidates;
    return {
        "/usr/local/bin/node",
        m_setup.home / ".volta/bin/node",
        "/usr/bin/node",
        m_setup.agentFolder / nodeFolderName() / "bin" / "node",
    };
}

std::optional<std::string> AgentKit::findNode() const
{
    for (const auto& candidate : nodeCandidates()) {
        auto version = runForOutput(candidate.string(), { "--version" }, m_setup.versionTimeLimit);
        if (version && isAcceptedNodeVersion(*version))
            return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::string> AgentKit::findAgentClaude() const
{
    if (auto found = registry::lookUpCommand("claude", m_setup.home, m_setup.versionTimeLimit)) {
        auto version = runForOutput(*found, { "--version" }, m_setup.versionTimeLimit);
        if (version && version->rfind(kAgentCLIVersion, 0) == 0)
            return found;
    }
    auto own = (m_setup.agentFolder / cliFolderName() / "package" / "claude").string();
    if (isExecutableFile(own))
        return own;
    return std::nullopt;
}

bool AgentKit::agentKitInstalled() const
{
    std::error_code error;
    return findNode() && findAgentClaude() && std::filesystem::exists(sdkModulePath(), error);
}

core::Result<void> AgentKit::writeRunner() const
{
    auto text = core::resource(kRunnerResource);
    if (!text)
        return core::Error("The runner script is missing from the program");
    return core::writeFileAtomically(runnerPath(), *text);
}

void AgentKit::installBuilder(const std::function<void(const AgentKitStep&)>& progress) const
{
    progress(AgentKitStep::checking());
    std::error_code ignored;
    std::filesystem::create_directories(m_setup.agentFolder, ignored);
    auto installed = installParts(progress);
    if (!installed.has_value()) {
        progress(AgentKitStep::failed(installed.error().message()));
        return;
    }
    progress(agentKitInstalled() ? AgentKitStep::ready() : AgentKitStep::failed(kIncomplete));
}

core::Result<void> AgentKit::installParts(const std::function<void(const AgentKitStep&)>& progress) const
{
    const auto& release = m_setup.release;
    std::error_code error;
    if (!std::filesystem::exists(sdkModulePath(), error)) {
        progress(AgentKitStep::downloading(kSDKPart, 0));
        RETURN_IF_ERROR(downloadVerifyUnpack({ release.sdkAddress(), release.sdkIntegrity, std::nullopt,
                                                 m_setup.agentFolder / sdkFolderName(), 0, privateFolder() },
            [&](double fraction) { progress(AgentKitStep::downloading(kSDKPart, fraction)); }));
    }

    if (!findAgentClaude()) {
        auto row = release.cliIntegrity.find(m_setup.chip);
        if (row == release.cliIntegrity.end())
            return core::Error(kNoChip);
        progress(AgentKitStep::downloading(kCLIPart, 0));
        auto folder = m_setup.agentFolder / cliFolderName();
        RETURN_IF_ERROR(downloadVerifyUnpack({ release.cliAddress(m_setup.chip), row->second, std::nullopt, folder, 0, privateFolder() },
            [&](double fraction) { progress(AgentKitStep::downloading(kCLIPart, fraction)); }));
        std::error_code ignored;
        std::filesystem::permissions(folder / "package" / "claude", static_cast<std::filesystem::perms>(0755),
            std::filesystem::perm_options::replace, ignored);
    }

    if (!findNode())
        RETURN_IF_ERROR(installNode(progress));

    return writeRunner();
}

core::Result<void> AgentKit::installNode(const std::function<void(const AgentKitStep&)>& progress) const
{
    const auto& release = m_setup.release;
    progress(AgentKitStep::downloading(kNodePart, 0));
    auto fileName = nodeBaseName(m_setup.chip) + ".tar.gz";
    ASSIGN_OR_RETURN(auto checksums, fetchText(release.nodeChecksumsAddress()));
    auto published = publishedChecksum(checksums, fileName);
    if (!published)
        return core::Error(kNoNodeChecksum);
    return downloadVerifyUnpack({ release.nodeAddress(m_setup.chip), std::nullopt, *published,
                                    m_setup.agentFolder / nodeFolderName(), 1, privateFolder() },
        [&](double fraction) { progress(AgentKitStep::downloading(kNodePart, fraction)); });
}

void AgentKit::installBuilderAsync(core::EventLoop& mainLoop, std::function<void(const AgentKitStep&)> progress) const
{
    auto deliver = std::make_shared<std::function<void(const AgentKitStep&)>>(std::move(progress));
    core::globalQueue(core::QueuePriority::UserInitiated).async([kit = *this, &mainLoop, deliver] {
        kit.installBuilder([&](const AgentKitStep& step) { mainLoop.post([deliver, step] { (*deliver)(step); }); });
    });
}

} // namespace builder
