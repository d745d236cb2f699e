#pragma once

#include "online/RemoteFlagSource.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace test {

// A remote configuration holding just these flags, all of them applying to
// the running version.
class FixedRemoteFlags final : public online::RemoteFlagSource {
public:
    explicit FixedRemoteFlags(nlohmann::json flags) : m_flags(std::move(flags)) { }

    std::optional<nlohmann::json> remoteFlag(std::string_view name) const override
    {
        auto found = m_flags.find(std::string(name));
        if (found == m_flags.end())
            return std::nullopt;
        return *found;
    }

private:
    nlohmann::json m_flags;
};

} // namespace test
