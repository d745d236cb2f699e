#pragma once

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

namespace core {
class Environment;
}

namespace online {

class RemoteFlagSource;

// The remote flags as every subsystem reads them. Until a source is set,
// every flag is absent, so each reader takes its own default.
class RemoteFlags {
public:
    explicit RemoteFlags(core::Environment& environment);
    ~RemoteFlags();
    RemoteFlags(const RemoteFlags&) = delete;
    RemoteFlags& operator=(const RemoteFlags&) = delete;

    static RemoteFlags& shared();

    // The flag's value, or nothing. Any thread.
    std::optional<nlohmann::json> remoteFlag(std::string_view name) const;
    // The flag when its value is a Boolean or the number 0 or 1; nothing when
    // it is absent or of another type ("false" and 2 are not Booleans).
    std::optional<bool> booleanFlag(std::string_view name) const;

    // Replaces the source in one step: a reader on another thread sees the
    // old source or the new one. Main thread.
    void setSource(std::shared_ptr<const RemoteFlagSource> source);

private:
    std::atomic<std::shared_ptr<const RemoteFlagSource>> m_source;
};

} // namespace online
