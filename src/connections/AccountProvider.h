#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace connections {

// One outside web service that apps may call with a key of the person's:
// where the key may go and how a request carries it. A plain value.
struct AccountProvider {
    std::string id; // lower case, "github"
    std::string name; // shown to the person, "GitHub"
    // Host names, or "*." and a domain for any host under that domain; each
    // may end in ":" and a port, else only the scheme's own port is meant.
    std::vector<std::string> hosts;
    // The header that carries the key (empty: none) and the text before the key.
    std::string header;
    std::string prefix;
    std::map<std::string, std::string> extraHeaders;
    // Where the person gets a key; none: only a sign-in connects it.
    std::optional<std::string> tokenHelp;
    std::optional<std::string> authorizeURL;
    std::optional<std::string> tokenURL;
    // Set only for a provider that stands for an MCP web server.
    std::optional<std::string> mcp;

    // Whether the key may be sent to this address: https (http only to
    // 127.0.0.1 or localhost) to a host of `hosts`, compared in lower case,
    // at the entry's port (443 for https, 80 for http when it names none).
    // The address is parsed as requests send it (core::Url), so the host
    // checked is the host reached.
    bool allows(const std::string& url) const;
    // Why the key may not go to this address, in a sentence that names the
    // cause: the host, the scheme or, for a host it may go to, the port.
    std::string refusal(const std::string& url) const;

    bool operator==(const AccountProvider&) const = default;
};

// The built-in catalog, made once on first use.
const std::map<std::string, AccountProvider>& builtInProviders();
// Its ids in ascending order.
const std::vector<std::string>& builtInProviderIds();

// The provider an app names at connect time: the built-in one of that id
// (the app's options are then ignored), else a custom one its options
// describe ("hosts", "name", "header", "prefix", "help", "authorizeURL", "tokenURL");
// none when the id is not 1 to 40 of a-z, 0-9 and "-", or "hosts" is no
// non-empty array of strings. `id` comes lower-cased.
std::optional<AccountProvider> providerFromSpec(const std::string& id, const nlohmann::json& spec);

// The stored form kept in a connection record: eight keys, always; no
// help text and no authorize URL.
nlohmann::json providerDictionary(const AccountProvider& provider);
// The provider read back from its stored form; none without a string "id"
// and an array of strings "hosts".
std::optional<AccountProvider> providerFromStored(const nlohmann::json& stored);

} // namespace connections
