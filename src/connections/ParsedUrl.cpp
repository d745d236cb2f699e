#include "connections/ParsedUrl.h"

namespace connections {

std::optional<core::Url> parsedUrl(const std::string& text)
{
    return core::Url::parse(text);
}

bool isRedirectStatus(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> redirectAddress(const std::string& asked, const std::string& location)
{
    auto url = parsedUrl(asked);
    auto target = url ? url->resolve(location) : std::nullopt;
    if (!target)
        return std::nullopt;
    return target->toString();
}

} // namespace connections
