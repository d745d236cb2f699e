#include "online/UsageIdentity.h"

#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Sha256.h"
#include "core/InformationFile.h"
#include "core/UserDefaults.h"
#include "online/RemoteConfig.h"
#include "online/UsageKeys.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "registry/CommandLookup.h"
#include "registry/UnicodeText.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cctype>
#include <cstdio>

namespace online {

namespace {

// The value of a KEY=value line, without the quotes around it.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key)
{
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != '=')
            continue;
        auto value = line.substr(key.size() + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

} // namespace

UsageIdentity::UsageIdentity(core::Environment& environment)
    : m_environment(environment)
{
}

UsageIdentity& UsageIdentity::shared()
{
    return core::env().shared<UsageIdentity>();
}

std::vector<std::filesystem::path> UsageIdentity::machineIDFiles()
{
    return { "/etc/machine-id", "/var/lib/dbus/machine-id" };
}

std::optional<std::string> UsageIdentity::platformUUID(const std::vector<std::filesystem::path>& files)
{
    for (const auto& file : files) {
        auto text = core::readTextFile(file);
        if (!text.has_value())
            continue;
        auto id = registry::UnicodeText::trimmed(text.value());
        if (!id.empty())
            return id;
    }
    return std::nullopt;
}

std::string UsageIdentity::deviceID(const std::string& prefix, const std::optional<std::string>& machineID)
{
    return core::sha256Hex(prefix + (machineID ? *machineID : std::string("unknown-") + g_get_user_name()));
}

const std::string& UsageIdentity::usageDeviceID()
{
    if (!m_deviceID) {
        auto prefix = m_environment.info().value(kDevicePrefixKey);
        m_deviceID = deviceID(prefix.is_string() && !prefix.get<std::string>().empty() ? prefix.get<std::string>() : kDefaultDevicePrefix,
            platformUUID());
    }
    return *m_deviceID;
}

std::string UsageIdentity::installID() const
{
    return m_environment.defaults().string(kInstallIDKey).value_or(kNoInstallID);
}

std::string UsageIdentity::osVersion(std::string_view osRelease)
{
    auto version = osReleaseValue(osRelease, "VERSION_ID").value_or("");
    std::array<unsigned long, 3> parts {};
    size_t index = 0;
    size_t start = 0;
    while (index < parts.size() && start < version.size()) {
        auto end = version.find('.', start);
        auto piece = version.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece.empty() || piece.find_first_not_of("0123456789") != std::string::npos)
            break;
        parts[index++] = std::stoul(piece.substr(0, 9));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::optional<std::string> UsageIdentity::osReleaseField(std::string_view osRelease, std::string_view key)
{
    return osReleaseValue(osRelease, key);
}

std::string UsageIdentity::osReleaseText()
{
    auto text = core::readTextFile("/etc/os-release");
    if (!text.has_value())
        text = core::readTextFile("/usr/lib/os-release");
    return text.has_value() ? text.value() : std::string();
}

nlohmann::json UsageIdentity::usageCommonProperties()
{
    if (!m_osVersion) {
        m_osVersion = osVersion(osReleaseText());
    }
    return {
        { "device_id", usageDeviceID() },
        { "install_id", installID() },
        { UsageKeys::kAppVersion, runningAppVersion() },
        { "build_channel", "release" },
        { "distribution", "direct" },
        { UsageKeys::kOSVersion, *m_osVersion },
        { "plan", "free" },
        { UsageKeys::kBuildEngine, usageEngine() },
        { "is_test", m_environment.defaults().boolean(core::UserDefaults::kTrialRunKey) },
    };
}

std::string usageEngineFor(registry::ZelkAIMode mode, bool claudeFound, bool keyStored)
{
    switch (mode) {
    case registry::ZelkAIMode::Credits:
        return "credits";
    case registry::ZelkAIMode::Prebuilt:
        return "prebuilt_only";
    case registry::ZelkAIMode::SubscriptionClaude:
        break;
    }
    return keyStored && !claudeFound ? "own_key" : "subscription";
}

namespace {

bool anthropicKeyStored()
{
    auto& environment = core::env();
    auto key = environment.platform().keychain().get("default", core::Identity(environment).anthropicKeyService());
    return key && !key->empty();
}

} // namespace

std::string usageEngine()
{
    auto mode = registry::aiMode();
    if (mode != registry::ZelkAIMode::SubscriptionClaude)
        return usageEngineFor(mode, false, false);
    // The command is looked up only when a key could make the answer "own_key".
    bool keyStored = anthropicKeyStored();
    return usageEngineFor(mode, keyStored && registry::findCommandPath("claude").has_value(), keyStored);
}

std::string usageEngine(bool claudeFound)
{
    auto mode = registry::aiMode();
    if (mode != registry::ZelkAIMode::SubscriptionClaude)
        return usageEngineFor(mode, false, false);
    return usageEngineFor(mode, claudeFound, anthropicKeyStored());
}

} // namespace online
