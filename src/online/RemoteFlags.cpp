#include "online/RemoteFlags.h"

#include "core/Environment.h"
#include "online/RemoteFlagSource.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace online {

RemoteFlags::RemoteFlags(core::Environment&) { }

RemoteFlags::~RemoteFlags() = default;

RemoteFlags& RemoteFlags::shared()
{
    return core::env().shared<RemoteFlags>();
}

std::optional<nlohmann::json> RemoteFlags::remoteFlag(std::string_view name) const
{
    auto source = m_source.load();
    if (!source)
        return std::nullopt;
    return source->remoteFlag(name);
}

std::optional<bool> RemoteFlags::booleanFlag(std::string_view name) const
{
    auto value = remoteFlag(name);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number()) {
        auto number = value->get<double>();
        if (number == 0 || number == 1)
            return number == 1;
    }
    return std::nullopt;
}

void RemoteFlags::setSource(std::shared_ptr<const RemoteFlagSource> source)
{
    m_source.store(std::move(source));
}

} // namespace online
