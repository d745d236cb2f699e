#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// An absolute address split into its parts (GLib's parser underneath), in
// the form transfers send: scheme in lower case, "." and ".." segments
// resolved, an empty path made "/", percent-escapes kept as written, the
// slashes after a known scheme read as browsers read them. It
// refuses what a transfer could not send: spaces and control characters,
// a host with characters no host name holds, a port out of range, and for
// the schemes transfers know, a missing host.
class Url {
public:
    // Known: only the schemes transfers speak (http, https, ftp, …) and the
    // address must name a host (file: excepted). Any: any scheme.
    enum class Schemes { Known, Any };

    // None when the text is empty or is no address (a scheme is required).
    static std::optional<Url> parse(std::string_view text, Schemes schemes = Schemes::Known);

    const std::string& scheme() const { return m_scheme; }
    // "user", "user:password" or "user;options" as written; none without "@".
    const std::optional<std::string>& userInfo() const { return m_userInfo; }
    // An IPv6 host in its brackets ("[::1]"); none when the address names none.
    std::optional<std::string> host() const { return m_host && !m_host->empty() ? m_host : std::nullopt; }
    // The port the address names; none when it names none.
    std::optional<int> port() const { return m_port; }
    // The port named, else the scheme's own (443 for https); none when neither.
    std::optional<int> portOrDefault() const;
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // A path that starts with "/"; false, unchanged, for any other.
    bool setPath(const std::string& path);
    void setQuery(std::optional<std::string> query) { m_query = std::move(query); }
    // Adds "&item" to the query, or makes it the query.
    void appendQuery(const std::string& item);
    void setFragment(std::optional<std::string> fragment) { m_fragment = std::move(fragment); }

    // The whole address; an empty query or fragment is left out.
    std::string toString() const;

    // A reference (absolute, or relative like "/next" or "../x") read
    // against this address, as a redirect's Location is.
    std::optional<Url> resolve(std::string_view reference) const;

    // The port of a scheme when an address names none: 80, 443, 21, …
    static std::optional<int> defaultPort(std::string_view scheme);

private:
    Url() = default;

    std::string m_scheme;
    std::optional<std::string> m_userInfo;
    std::optional<std::string> m_host; // "" for "file:///x"
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    Schemes m_schemes = Schemes::Known;
};

} // namespace core
