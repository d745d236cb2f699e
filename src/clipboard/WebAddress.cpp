#include "clipboard/WebAddress.h"

#include <glib.h>

namespace clipboard {

namespace {

std::string decoded(const char* part)
{
    if (!part)
        return {};
    char* unescaped = g_uri_unescape_string(part, nullptr);
    std::string text = unescaped && g_utf8_validate(unescaped, -1, nullptr) ? unescaped : part;
    g_free(unescaped);
    return text;
}

} // namespace

std::optional<WebAddress> WebAddress::parse(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    GUri* uri = g_uri_parse(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    if (!uri)
        return std::nullopt;
    WebAddress address;
    address.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    address.host = decoded(g_uri_get_host(uri));
    address.path = decoded(g_uri_get_path(uri));
    g_uri_unref(uri);
    return address;
}

bool WebAddress::isWebPage() const
{
    if (host.empty())
        return false;
    return g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
}

} // namespace clipboard
