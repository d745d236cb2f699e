#pragma once

#include "registry/ZelkAIMode.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace online {

// The installation as the usage records name it: the device id, the common
// properties that open every record and the builder engine's word.
class UsageIdentity {
public:
    static constexpr const char* kInstallIDKey = "UsageInstallID";
    static constexpr const char* kNoInstallID = "00000000-0000-0000-0000-000000000000";
    // The information file's entry of the device id's prefix, and the one used without it.
    static constexpr const char* kDevicePrefixKey = "UsageDevicePrefix";
    static constexpr const char* kDefaultDevicePrefix = "zelkai-device-v1";

    explicit UsageIdentity(core::Environment& environment);
    static UsageIdentity& shared();

    // SHA-256, in lower-case hexadecimal, of the prefix followed by this
    // computer's machine id, or by "unknown-" and the login name when it has
    // none. Worked out once.
    const std::string& usageDeviceID();
    // The stored install id, or the all-zero one before it exists.
    std::string installID() const;
    // The nine common properties, read afresh.
    nlohmann::json usageCommonProperties();

    // The first machine id of the files (the system's, then the message
    // bus's) that holds one; none when neither does.
    static std::optional<std::string> platformUUID(const std::vector<std::filesystem::path>& files = machineIDFiles());
    static std::vector<std::filesystem::path> machineIDFiles();
    // The device id's text before hashing is that prefix and this id.
    static std::string deviceID(const std::string& prefix, const std::optional<std::string>& machineID);
    // The operating system's version as "major.minor.patch", from the
    // VERSION_ID of an os-release text; "0.0.0" without one.
    static std::string osVersion(std::string_view osRelease);
    // The value of one KEY=value line of an os-release text, unquoted.
    static std::optional<std::string> osReleaseField(std::string_view osRelease, std::string_view key);
    // The text of /etc/os-release, else of /usr/lib/os-release ("" without either).
    static std::string osReleaseText();

private:
    core::Environment& m_environment;
    std::optional<std::string> m_deviceID;
    std::optional<std::string> m_osVersion;
};

// The builder engine's word: "credits", "prebuilt_only", "own_key" (the
// person's Anthropic key without Claude Code) or "subscription".
std::string usageEngineFor(registry::ZelkAIMode mode, bool claudeFound, bool keyStored);
// The same for the engine in use now.
std::string usageEngine();
// The same with Claude Code's presence already known (looked for off the main thread).
std::string usageEngine(bool claudeFound);

} // namespace online
