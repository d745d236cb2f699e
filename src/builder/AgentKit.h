#pragma once

#include "core/Result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
class EventLoop;
class InformationFile;
}

namespace builder {

// The pinned kit: nothing is looked up online to choose versions.
inline constexpr const char* kAgentSDKVersion = "0.3.316";
inline constexpr const char* kAgentCLIVersion = "2.1.316";
inline constexpr const char* kAgentNodeVersion = "v26.13.0";
inline constexpr int kLowestNodeMajor = 18;

// Where the kit's parts come from and what they must hash to. The hosts are
// the information file's "AgentKitPackageHost" and "AgentKitNodeHost".
struct AgentKitRelease {
    std::string packageHost;
    std::string nodeHost;
    // "sha512-" and the base64 of the tarball's SHA-512.
    std::string sdkIntegrity;
    // Chip → the per-chip CLI tarball's integrity, in the same form.
    std::map<std::string, std::string> cliIntegrity;
    // Nothing is pinned for Node.js: its tarball must match the SHA-256 that
    // the Node host's checksums file names at install time.

    static AgentKitRelease pinned(const core::InformationFile& info);

    std::string sdkAddress() const;
    std::string cliAddress(const std::string& chip) const;
    std::string nodeChecksumsAddress() const;
    std::string nodeAddress(const std::string& chip) const;
};

// The base name of Node's tarball for a chip: "node-v26.13.0-linux-x64".
std::string nodeBaseName(const std::string& chip);

// One step of an installation: checking, any number of downloads, then ready or failed.
struct AgentKitStep {
    enum class Kind {
        Downloading,
        Failed,
        Checking,
        Ready,
    };
    Kind kind = Kind::Checking;
    std::string text; // the part being fetched, or the failure's sentence
    double fraction = 0; // of the current download, 0 to 1

    static AgentKitStep downloading(std::string part, double fraction) { return { Kind::Downloading, std::move(part), fraction }; }
    static AgentKitStep failed(std::string sentence) { return { Kind::Failed, std::move(sentence), 0 }; }
    static AgentKitStep checking() { return { Kind::Checking, {}, 0 }; }
    static AgentKitStep ready() { return { Kind::Ready, {}, 0 }; }
    bool operator==(const AgentKitStep&) const = default;
};

// The chip name of the kit's downloads for uname's machine field: "x64",
// "arm64", or the machine name itself when the kit knows no such chip.
std::string chipForMachine(std::string_view machine);
// The chip of this machine.
std::string machineChip();

// The standard output of a program, trimmed, when it exits with 0 within the
// time limit; its standard error is read and dropped.
std::optional<std::string> runForOutput(const std::string& path, const std::vector<std::string>& arguments,
    std::chrono::milliseconds timeLimit);

// Whether a "--version" output names a Node.js of the lowest accepted major version or later.
bool isAcceptedNodeVersion(const std::string& output);

// The agent kit: Node.js, the agent SDK, the agent CLI and the runner script
// that joins them, found on this machine or installed into the agent folder.
// Keeps no state: every question is answered from the disk again.
class AgentKit {
public:
    struct Setup {
        std::filesystem::path agentFolder;
        std::filesystem::path home;
        // Downloads and launch files go into a folder of the person's own in here.
        std::filesystem::path temporary;
        std::string chip;
        AgentKitRelease release;
        // Tried in order by findNode; empty for the usual places.
        std::vector<std::filesystem::path> nodeCandidates;
        std::chrono::milliseconds versionTimeLimit { 5000 };
    };

    explicit AgentKit(Setup setup);
    explicit AgentKit(core::Environment& environment);
    static AgentKit& shared();

    // "agent" in the data folder; not created here.
    const std::filesystem::path& agentFolder() const { return m_setup.agentFolder; }
    // The temporary folder only this user may enter.
    std::filesystem::path privateFolder() const;
    std::filesystem::path sdkModulePath() const;
    std::filesystem::path runnerPath() const;
    std::vector<std::filesystem::path> nodeCandidates() const;

    std::optional<std::string> findNode() const;
    std::optional<std::string> findAgentClaude() const;
    bool agentKitInstalled() const;

    // Installs what is missing, blocking the calling thread; every failure
    // ends as a failed step.
    void installBuilder(const std::function<void(const AgentKitStep&)>& progress) const;
    // The same on a worker thread, each step handed to `progress` on the main loop, in order.
    void installBuilderAsync(core::EventLoop& mainLoop, std::function<void(const AgentKitStep&)> progress) const;

    // Writes the runner script into the agent folder, replacing what is there.
    core::Result<void> writeRunner() const;

private:
    core::Result<void> installParts(const std::function<void(const AgentKitStep&)>& progress) const;
    core::Result<void> installNode(const std::function<void(const AgentKitStep&)>& progress) const;

    Setup m_setup;
};

} // namespace builder
