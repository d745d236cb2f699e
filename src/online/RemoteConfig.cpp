#include "online/RemoteConfig.h"

#include "core/Environment.h"
#include "core/InformationFile.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "online/Catalog.h"
#include "online/RemoteConfigKeys.h"
#include "online/RemoteFlags.h"

#include <nlohmann/json.hpp>

namespace online {

namespace {

using nlohmann::json;
namespace Keys = RemoteConfigKeys;

bool newerSchema(const json& configuration)
{
    auto schema = configuration.find("schema");
    if (schema == configuration.end() || !schema->is_number_integer())
        return false;
    return schema->is_number_unsigned() ? schema->get<std::uint64_t>() >= 2 : schema->get<std::int64_t>() >= 2;
}

bool parseObject(const std::string& bytes, json& dictionary)
{
    auto parsed = json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    dictionary = std::move(parsed);
    return true;
}

const json* textAt(const json& object, const char* key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &*found : nullptr;
}

} // namespace

std::string runningAppVersion()
{
    auto version = core::env().info().value("CFBundleShortVersionString");
    return version.is_string() ? version.get<std::string>() : std::string("0");
}

RemoteConfig::RemoteConfig(core::Environment& environment)
    : m_environment(environment)
    , m_file(environment,
          {
              .word = "config",
              .remoteName = "config.json",
              .cacheName = "config-release.json",
              // The cache may come from a newer program sharing the data folder: its "schema" is not looked at.
              .readCached = parseObject,
              .judge =
                  [](const std::string& bytes, json& dictionary) {
                      if (!parseObject(bytes, dictionary))
                          return Verdict::Refuse;
                      return newerSchema(dictionary) ? Verdict::Drop : Verdict::Install;
                  },
              .fallback = [](json& dictionary) { dictionary = json::object(); },
              .installed = [this](const json& configuration) { installed(configuration); },
              .cacheArrived =
                  [this](const json& configuration) {
                      m_inUse.store(std::make_shared<const json>(configuration));
                      m_environment.notifications().post(kRemoteConfigDidChange);
                  },
          })
{
}

RemoteConfig::~RemoteConfig() = default;

RemoteConfig& RemoteConfig::shared()
{
    return core::env().shared<RemoteConfig>();
}

std::shared_ptr<const json> RemoteConfig::currentRemoteConfig() const
{
    // Once, whichever thread comes first; downloads are installed only after it.
    std::call_once(m_loaded, [this] { m_inUse.store(std::make_shared<const json>(m_file.current())); });
    return m_inUse.load();
}

std::optional<json> RemoteConfig::remoteFlag(std::string_view name) const
{
    auto configuration = currentRemoteConfig();
    auto flags = configuration->find(Keys::kFlags);
    if (flags == configuration->end() || !flags->is_object())
        return std::nullopt;
    auto entry = flags->find(std::string(name));
    if (entry == flags->end())
        return std::nullopt;
    if (!entry->is_object())
        return *entry;
    auto value = entry->find(Keys::kValue);
    if (value == entry->end())
        return *entry;
    auto running = runningAppVersion();
    if (auto lowest = textAt(*entry, Keys::kMinAppVersion); lowest && !versionAtLeast(running, lowest->get_ref<const std::string&>()))
        return std::nullopt;
    if (auto highest = textAt(*entry, Keys::kMaxAppVersion); highest && !versionAtLeast(highest->get_ref<const std::string&>(), running))
        return std::nullopt;
    return *value;
}

std::optional<LatestRelease> RemoteConfig::latestRelease() const
{
    auto configuration = currentRemoteConfig();
    auto latest = configuration->find(Keys::kLatest);
    if (latest == configuration->end() || !latest->is_object())
        return std::nullopt;
    auto version = textAt(*latest, "version");
    if (!version)
        return std::nullopt;
    auto critical = latest->find("critical");
    return LatestRelease { version->get<std::string>(), critical != latest->end() && critical->is_boolean() && critical->get<bool>() };
}

void RemoteConfig::startRemoteConfigRefresh()
{
    currentRemoteConfig();
    m_file.startRefresh();
}

void RemoteConfig::refreshRemoteConfig(std::function<void()> done)
{
    currentRemoteConfig();
    m_file.refresh(std::move(done));
}

void RemoteConfig::installed(const json& configuration)
{
    m_inUse.store(std::make_shared<const json>(configuration));
    auto flags = configuration.find(Keys::kFlags);
    auto rendered = flags != configuration.end() ? flags->dump() : json::object().dump();
    core::logLine("Orvane config (release): in use, flags " + rendered);
    m_environment.notifications().post(kRemoteConfigDidChange);
}

void installRemoteConfig(core::Environment& environment)
{
    // The configuration lives as long as the environment, which outlives every reader.
    auto& configuration = environment.shared<RemoteConfig>();
    RemoteFlags::shared().setSource(std::shared_ptr<const RemoteFlagSource>(std::shared_ptr<const RemoteFlagSource>(), &configuration));
}

} // namespace online
