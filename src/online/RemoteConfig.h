#pragma once

#include "online/RemoteFlagSource.h"
#include "online/SignedFile.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace core {
class Environment;
}

namespace online {

// Posted on the main thread, without object, each time a downloaded
// configuration is installed, and when the verified cache, checked on a
// worker, replaced the empty one.
inline constexpr const char* kRemoteConfigDidChange = "OrvaneRemoteConfigDidChange";

// The newest release the maker names.
struct LatestRelease {
    std::string version;
    bool critical = false;
    bool operator==(const LatestRelease&) const = default;
};

// The maker's signed remote configuration: flags gated by app version and the
// newest release. Without a verified copy it is empty, so every flag takes
// its reader's default. Downloads and installation on the main thread; the
// readers from any thread.
class RemoteConfig final : public RemoteFlagSource {
public:
    explicit RemoteConfig(core::Environment& environment);
    ~RemoteConfig() override;

    static RemoteConfig& shared();

    // The configuration in use (possibly empty); the first call loads the verified cache.
    std::shared_ptr<const nlohmann::json> currentRemoteConfig() const;
    std::optional<nlohmann::json> remoteFlag(std::string_view name) const override;
    std::optional<LatestRelease> latestRelease() const;

    // Refreshes now and hourly; a second call does nothing.
    void startRemoteConfigRefresh();
    // `done` runs on the main thread once the download has been dealt with.
    void refreshRemoteConfig(std::function<void()> done = {});

private:
    void installed(const nlohmann::json& configuration);

    core::Environment& m_environment;
    mutable SignedFile m_file;
    // The whole configuration is exchanged at once, so a reader on another
    // thread sees the old one or the new one.
    mutable std::atomic<std::shared_ptr<const nlohmann::json>> m_inUse;
    mutable std::once_flag m_loaded;
};

// The running program's version text from the information file, "0" when it has none.
std::string runningAppVersion();

// Makes the remote configuration the source of every remote flag.
void installRemoteConfig(core::Environment& environment);

} // namespace online
