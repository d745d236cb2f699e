#include "connections/AccountProvider.h"
#include "core/AsciiText.h"
#include "core/Url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>

namespace connections {

namespace {

using nlohmann::json;

constexpr const char* kDefaultHeader = "Authorization";
constexpr const char* kDefaultPrefix = "Bearer ";

AccountProvider provider(std::string id, std::string name, std::string host, std::string header, std::string prefix,
    std::map<std::string, std::string> extraHeaders, std::optional<std::string> help)
{
    AccountProvider made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.hosts = { std::move(host) };
    made.header = std::move(header);
    made.prefix = std::move(prefix);
    made.extraHeaders = std::move(extraHeaders);
    made.tokenHelp = std::move(help);
    return made;
}

std::map<std::string, AccountProvider> makeCatalog()
{
    std::map<std::string, AccountProvider> catalog;
    auto add = [&catalog](AccountProvider made) { catalog.emplace(made.id, std::move(made)); };
    // Telegram's key goes in the address, where the page writes "{token}".
    add(provider("telegram", "Telegram", "api.telegram.org", "", "", {}, "Your bot's token, from @BotFather in Telegram (/newbot)."));
    auto github = provider("github", "GitHub", "api.github.com", kDefaultHeader, kDefaultPrefix,
        { { "Accept", "application/vnd.github+json" } },
        "A personal access token: GitHub › Settings › Developer settings › Personal access tokens.");
    github.authorizeURL = "https://github.com/login/oauth/authorize";
    github.tokenURL = "https://github.com/login/oauth/access_token";
    add(std::move(github));
    add(provider("notion", "Notion", "api.notion.com", kDefaultHeader, kDefaultPrefix, { { "Notion-Version", "2022-06-28" } },
        "An internal integration secret: notion.so/my-integrations. Then share the pages with it (••• › Connections)."));
    // The bare domain only: Slack's Web API lives on it, not on a subdomain.
    add(provider("slack", "Slack", "slack.com", kDefaultHeader, kDefaultPrefix, {},
        "A token from a Slack app of yours: api.slack.com/apps › Create New App › OAuth & Permissions › add the scopes, Install, "
        "then copy the token. A User token (xoxp-…) reads what you can read, your own DMs too; a Bot token (xoxb-…) only the "
        "channels the bot is in."));
    // Linear takes the key bare.
    add(provider("linear", "Linear", "api.linear.app", kDefaultHeader, "", {}, "A personal API key: Linear › Settings › Security & access."));
    add(provider("airtable", "Airtable", "api.airtable.com", kDefaultHeader, kDefaultPrefix, {},
        "A personal access token: airtable.com/create/tokens."));
    auto google = provider("google", "Google", "*.googleapis.com", kDefaultHeader, kDefaultPrefix, {}, std::nullopt);
    google.authorizeURL = "https://accounts.google.com/o/oauth2/v2/auth";
    google.tokenURL = "https://oauth2.googleapis.com/token";
    add(std::move(google));
    return catalog;
}

// Each letter that follows no letter upper-cased, the others lower-cased: "my-api" is "My-Api".
std::string capitalised(const std::string& text)
{
    std::string out;
    bool afterLetter = false;
    for (unsigned char c : text) {
        bool letter = std::isalpha(c) != 0;
        out += static_cast<char>(letter && !afterLetter ? std::toupper(c) : std::tolower(c));
        afterLetter = letter;
    }
    return out;
}

std::optional<std::string> stringValue(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::vector<std::string>> stringArray(const json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : *found) {
        if (!item.is_string())
            return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

// The port an address of the scheme reaches when it names none.
std::optional<std::string> defaultPort(const std::string& scheme)
{
    if (scheme == "https")
        return "443";
    if (scheme == "http")
        return "80";
    return std::nullopt;
}

// A hosts entry split into its host and its port: "api.example.com:8443",
// "[::1]:3000"; none when it names no port.
std::pair<std::string, std::optional<std::string>> hostAndPort(const std::string& entry)
{
    size_t colon = std::string::npos;
    if (entry.starts_with("[")) {
        auto close = entry.find(']');
        if (close != std::string::npos && close + 1 < entry.size() && entry[close + 1] == ':')
            colon = close + 1;
    } else if (entry.find(':') == entry.rfind(':')) {
        colon = entry.find(':');
    }
    if (colon == std::string::npos)
        return { entry, std::nullopt };
    auto port = entry.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return { entry, std::nullopt };
    // "08443" and "8443" are one port.
    port.erase(0, std::min(port.find_first_not_of('0'), port.size() - 1));
    return { entry.substr(0, colon), port };
}

// Whether a lower-cased host matches a hosts entry's host: itself, or any
// host under the domain of a "*." entry.
bool hostMatches(const std::string& pattern, const std::string& lowHost)
{
    if (pattern.starts_with("*."))
        return lowHost.ends_with(pattern.substr(1));
    return lowHost == pattern;
}

} // namespace

std::string AccountProvider::refusal(const std::string& url) const
{
    std::string listed;
    for (const auto& entry : hosts)
        listed += (listed.empty() ? "" : ", ") + entry;
    auto parsed = core::Url::parse(url);
    auto host = parsed ? parsed->host() : std::nullopt;
    auto port = parsed ? parsed->portOrDefault() : std::nullopt;
    if (!host || !port)
        return name + "'s key only goes to " + listed + ", over https";
    auto lowHost = core::asciiLowered(*host);
    const auto& scheme = parsed->scheme();
    bool loopback = lowHost == "127.0.0.1" || lowHost == "localhost";
    if (scheme != "https" && !(scheme == "http" && loopback))
        return name + "'s key only goes to " + listed + ", over https";
    std::string ports;
    for (const auto& entry : hosts) {
        auto [pattern, entryPort] = hostAndPort(core::asciiLowered(entry));
        if (hostMatches(pattern, lowHost))
            ports += (ports.empty() ? "" : " or ") + entryPort.value_or(defaultPort(scheme).value_or(""));
    }
    // Plain http is fine on this computer; elsewhere https is part of the rule.
    if (ports.empty())
        return name + "'s key only goes to " + listed + (scheme == "http" ? "" : ", over https");
    return name + "'s key goes to " + *host + " only at port " + ports + ", not " + std::to_string(*port);
}

bool AccountProvider::allows(const std::string& url) const
{
    auto parsed = core::Url::parse(url);
    auto host = parsed ? parsed->host() : std::nullopt;
    if (!host)
        return false;
    auto lowHost = core::asciiLowered(*host);
    bool loopback = lowHost == "127.0.0.1" || lowHost == "localhost";
    const auto& lowScheme = parsed->scheme();
    if (lowScheme != "https" && !(lowScheme == "http" && loopback))
        return false;
    // The port is part of the place the key goes: an entry without one
    // stands for the scheme's own port.
    auto portNumber = parsed->portOrDefault();
    if (!portNumber)
        return false;
    auto port = std::to_string(*portNumber);
    for (const auto& entry : hosts) {
        auto [pattern, entryPort] = hostAndPort(core::asciiLowered(entry));
        if (entryPort.value_or(defaultPort(lowScheme).value_or("")) == port && hostMatches(pattern, lowHost))
            return true;
    }
    return false;
}

const std::map<std::string, AccountProvider>& builtInProviders()
{
    // A function-local static is made once, also when two threads first ask at once.
    static const auto catalog = makeCatalog();
    return catalog;
}

const std::vector<std::string>& builtInProviderIds()
{
    static const auto ids = [] {
        std::vector<std::string> made;
        for (const auto& [id, provider] : builtInProviders())
            made.push_back(id);
        return made;
    }();
    return ids;
}

std::optional<AccountProvider> providerFromSpec(const std::string& id, const json& spec)
{
    auto builtIn = builtInProviders().find(id);
    if (builtIn != builtInProviders().end())
        return builtIn->second;
    auto hosts = stringArray(spec, "hosts");
    if (!hosts || hosts->empty())
        return std::nullopt;
    static const std::regex validId("^[a-z0-9-]{1,40}$");
    if (!std::regex_match(id, validId))
        return std::nullopt;
    AccountProvider made;
    made.id = id;
    made.hosts = std::move(*hosts);
    made.name = stringValue(spec, "name").value_or(capitalised(id));
    made.header = stringValue(spec, "header").value_or(kDefaultHeader);
    made.prefix = stringValue(spec, "prefix").value_or(kDefaultPrefix);
    made.tokenHelp = stringValue(spec, "help").value_or("A key or token from " + made.name + ".");
    made.authorizeURL = stringValue(spec, "authorizeURL");
    made.tokenURL = stringValue(spec, "tokenURL");
    return made;
}

json providerDictionary(const AccountProvider& provider)
{
    json extra = json::object();
    for (const auto& [name, value] : provider.extraHeaders)
        extra[name] = value;
    return {
        { "id", provider.id },
        { "name", provider.name },
        { "hosts", provider.hosts },
        { "header", provider.header },
        { "prefix", provider.prefix },
        { "extraHeaders", std::move(extra) },
        { "tokenURL", provider.tokenURL.value_or("") },
        { "mcp", provider.mcp.value_or("") },
    };
}

std::optional<AccountProvider> providerFromStored(const json& stored)
{
    auto id = stringValue(stored, "id");
    auto hosts = stringArray(stored, "hosts");
    if (!id || !hosts)
        return std::nullopt;
    AccountProvider made;
    made.id = *id;
    made.hosts = std::move(*hosts);
    made.name = stringValue(stored, "name").value_or(*id);
    made.header = stringValue(stored, "header").value_or(kDefaultHeader);
    made.prefix = stringValue(stored, "prefix").value_or(kDefaultPrefix);
    if (auto extra = stored.find("extraHeaders"); extra != stored.end() && extra->is_object()
        && std::all_of(extra->begin(), extra->end(), [](const json& value) { return value.is_string(); }))
        for (const auto& [name, value] : extra->items())
            made.extraHeaders[name] = value.get<std::string>();
    auto nonEmpty = [&stored](const char* key) {
        auto value = stringValue(stored, key);
        return value && !value->empty() ? value : std::nullopt;
    };
    made.tokenURL = nonEmpty("tokenURL");
    made.mcp = nonEmpty("mcp");
    return made;
}

} // namespace connections
