#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace online {

// Where the remote flags come from: the signed remote configuration, which
// knows each flag's value and the app versions it applies to.
class RemoteFlagSource {
public:
    virtual ~RemoteFlagSource() = default;

    // The flag's value; nothing when the configuration has no such flag or
    // the running version lies outside the flag's range. May be called from
    // any thread.
    virtual std::optional<nlohmann::json> remoteFlag(std::string_view name) const = 0;
};

} // namespace online
