#include "core/Url.h"

#include "core/AsciiText.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace core {

namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriHandle = std::unique_ptr<GUri, UriDeleter>;

// Parts kept as written (no decoding), the user information split off
// whole; a non-ASCII host name becomes its ASCII (punycode) form.
constexpr auto kFlags = G_URI_FLAGS_ENCODED;

struct KnownScheme {
    std::string_view name;
    int port;
};
// The schemes transfers speak, with their ports.
constexpr std::array<KnownScheme, 25> kKnownSchemes { {
    { "dict", 2628 }, { "file", 0 }, { "ftp", 21 }, { "ftps", 990 }, { "gopher", 70 }, { "gophers", 70 }, { "http", 80 },
    { "https", 443 }, { "imap", 143 }, { "imaps", 993 }, { "ldap", 389 }, { "ldaps", 636 }, { "mqtt", 1883 },
    { "pop3", 110 }, { "pop3s", 995 }, { "rtmp", 1935 }, { "rtsp", 554 }, { "scp", 22 }, { "sftp", 22 }, { "smb", 445 },
    { "smbs", 445 }, { "smtp", 25 }, { "smtps", 465 }, { "telnet", 23 }, { "tftp", 69 },
} };

const KnownScheme* knownScheme(std::string_view scheme)
{
    auto found = std::find_if(kKnownSchemes.begin(), kKnownSchemes.end(), [&](const KnownScheme& known) { return known.name == scheme; });
    return found == kKnownSchemes.end() ? nullptr : &*found;
}

// Spaces, control characters and DEL never stand in an address as written.
bool hasUnsafeBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// A host name (not an IPv6 literal), its escapes undone, with a character
// no host name holds.
bool hasBadHostCharacters(std::string_view host)
{
    return host.find_first_of("/:#?!@{}[]\\$'\"^`*<>=;,+&()%") != std::string_view::npos;
}

std::optional<std::string> optionalText(const char* text)
{
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

std::optional<Url> Url::parse(std::string_view text, Schemes schemes)
{
    if (text.empty() || hasUnsafeBytes(text))
        return std::nullopt;
    std::string written(text);
    // As browsers and transfers read them, "https:///host" and "https:/host"
    // name the host after the slashes (up to three).
    if (schemes == Schemes::Known) {
        auto colon = written.find(':');
        if (colon != std::string::npos && written.compare(colon + 1, 1, "/") == 0) {
            auto scheme = asciiLowered(written.substr(0, colon));
            if (scheme != "file" && knownScheme(scheme)) {
                auto end = written.find_first_not_of('/', colon + 1);
                auto slashes = (end == std::string::npos ? written.size() : end) - colon - 1;
                if (slashes <= 3)
                    written.replace(colon + 1, slashes, "//");
            }
        }
    }
    UriHandle uri(g_uri_parse(written.c_str(), kFlags, nullptr));
    if (!uri || !g_uri_get_scheme(uri.get()))
        return std::nullopt;
    Url url;
    url.m_schemes = schemes;
    url.m_scheme = asciiLowered(g_uri_get_scheme(uri.get()));
    const char* host = g_uri_get_host(uri.get());
    if (host) {
        std::string_view name(host);
        if (name.find(':') != std::string_view::npos) {
            // An IPv6 literal, its zone's "%" escaped again as written.
            std::string literal(name);
            if (auto zone = literal.find('%'); zone != std::string::npos)
                literal.insert(zone + 1, "25");
            url.m_host = "[" + literal + "]";
        } else if (hasBadHostCharacters(name) || hasUnsafeBytes(name)) {
            return std::nullopt;
        } else {
            url.m_host = std::string(name);
        }
    }
    if (schemes == Schemes::Known) {
        auto* known = knownScheme(url.m_scheme);
        if (!known)
            return std::nullopt;
        if (known->name != "file" && (!url.m_host || url.m_host->empty()))
            return std::nullopt;
    }
    url.m_userInfo = optionalText(g_uri_get_userinfo(uri.get()));
    if (int port = g_uri_get_port(uri.get()); port >= 0)
        url.m_port = port;
    url.m_path = g_uri_get_path(uri.get());
    if (url.m_path.empty() && url.m_host)
        url.m_path = "/";
    url.m_query = optionalText(g_uri_get_query(uri.get()));
    url.m_fragment = optionalText(g_uri_get_fragment(uri.get()));
    return url;
}

std::optional<int> Url::defaultPort(std::string_view scheme)
{
    auto* known = knownScheme(scheme);
    if (!known || known->port == 0)
        return std::nullopt;
    return known->port;
}

std::optional<int> Url::portOrDefault() const
{
    return m_port ? m_port : defaultPort(m_scheme);
}

bool Url::setPath(const std::string& path)
{
    if (!path.starts_with('/') || hasUnsafeBytes(path) || path.find_first_of("?#") != std::string::npos)
        return false;
    m_path = path;
    return true;
}

void Url::appendQuery(const std::string& item)
{
    m_query = m_query && !m_query->empty() ? *m_query + "&" + item : item;
}

std::string Url::toString() const
{
    std::string text = m_scheme + ":";
    if (m_host) {
        text += "//";
        if (m_userInfo)
            text += *m_userInfo + "@";
        text += *m_host;
        if (m_port)
            text += ":" + std::to_string(*m_port);
    }
    text += m_path;
    if (m_query && !m_query->empty())
        text += "?" + *m_query;
    if (m_fragment && !m_fragment->empty())
        text += "#" + *m_fragment;
    return text;
}

std::optional<Url> Url::resolve(std::string_view reference) const
{
    if (reference.empty() || hasUnsafeBytes(reference))
        return std::nullopt;
    auto base = toString();
    char* resolved = g_uri_resolve_relative(base.c_str(), std::string(reference).c_str(), kFlags, nullptr);
    if (!resolved)
        return std::nullopt;
    auto url = parse(resolved, m_schemes);
    g_free(resolved);
    return url;
}

} // namespace core
