#include "connections/ServiceIcons.h"

#include "connections/Connections.h"
#include "connections/KnownServices.h"
#include "connections/ParsedUrl.h"
#include "core/AsciiText.h"
#include "core/Base64.h"
#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "host/AutomationApps.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/DesktopPrograms.h"
#include "platform/Platform.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

using namespace std::chrono_literals;

namespace connections {

namespace {

using nlohmann::json;

constexpr const char* kFaviconPath = "/s2/favicons";
constexpr const char* kDataURLPrefix = "data:image/png;base64,";
constexpr auto kFaviconTimeout = 15s;
constexpr int kRedirectLimit = 5;

// The program that stands for a service on this computer.
const std::map<std::string, std::string>& serviceAppNames()
{
    static const std::map<std::string, std::string> names = {
        { "slack", "Slack" },
        { "telegram", "Telegram" },
        { "notion", "Notion" },
        { "linear", "Linear" },
        { "whatsapp", "WhatsApp" },
        { "discord", "Discord" },
        { "airtable", "Airtable" },
        { "github", "GitHub Desktop" },
    };
    return names;
}

// A service's web domain when the known services give none.
const std::map<std::string, std::string>& serviceDomains()
{
    static const std::map<std::string, std::string> domains = {
        { "supabase", "supabase.com" },
        { "linear", "linear.app" },
        { "notion", "notion.so" },
        { "atlassian", "atlassian.com" },
        { "slack", "slack.com" },
        { "telegram", "telegram.org" },
        { "github", "github.com" },
        { "airtable", "airtable.com" },
        { "whatsapp", "whatsapp.com" },
        { "google", "google.com" },
        { "gmail", "mail.google.com" },
        { "discord", "discord.com" },
    };
    return domains;
}

bool isHttps(const std::string& address)
{
    auto url = parsedUrl(address);
    return url && url->scheme() == "https" && url->host();
}


} // namespace

ServiceIcons::ServiceIcons(core::Environment& environment)
    : m_environment(environment)
{
}

ServiceIcons& ServiceIcons::shared()
{
    return core::env().shared<ServiceIcons>();
}

std::string ServiceIcons::iconKey(const std::string& text)
{
    auto key = core::asciiLowered(text);
    if (key.starts_with("mcp-"))
        key.erase(0, 4);
    if (auto hash = key.find('#'); hash != std::string::npos)
        key.erase(hash);
    std::erase(key, ' ');
    return key;
}

std::optional<std::string> ServiceIcons::serviceIcon(const std::string& name, const std::optional<std::string>& program)
{
    auto key = iconKey(name);
    std::vector<std::string> candidates;
    if (program)
        candidates.push_back(*program);
    if (auto standsFor = serviceAppNames().find(key); standsFor != serviceAppNames().end())
        candidates.push_back(standsFor->second);
    candidates.push_back(name);
    auto& desktopApps = m_environment.platform().desktopApps();
    for (const auto& candidate : candidates)
        if (!candidate.empty())
            if (auto icon = platform::appIconDataURL(desktopApps, candidate, kProgramIconPoints))
                return icon;

    auto cache = cachedServiceIcons();
    if (auto cached = cache.find(key); cached != cache.end() && cached->is_string()) {
        // An empty stored text means no icon, and no download either.
        auto icon = cached->get<std::string>();
        if (icon.empty())
            return std::nullopt;
        return icon;
    }
    fetchFavicon(key);
    return std::nullopt;
}

json ServiceIcons::appServiceIcons(const host::HTMLExperienceWindowController& app)
{
    std::set<std::string> seen;
    json entries = json::array();
    auto add = [&](const std::string& id, const std::string& shownName, const std::optional<std::string>& program) {
        auto key = iconKey(id);
        if (key.empty() || !seen.insert(key).second)
            return;
        auto icon = serviceIcon(key, program);
        entries.push_back({ { "name", shownName }, { "icon", icon ? json(*icon) : json(nullptr) } });
    };
    for (const auto& [serviceId, connectionId] : Connections::appConnectionGrants(app))
        if (Connections::loadConnectionRecord(connectionId))
            add(serviceId, Connections::connectionServiceName(connectionId), std::nullopt);
    for (const auto& name : host::automationAppsOf(host::ExperienceSettings(app.appId())))
        if (isNonAppleMacApp(name))
            add(name, name, name);
    return entries;
}

bool ServiceIcons::isNonAppleMacApp(const std::string& name)
{
    return platform::installedEntryFor(core::env().platform().desktopApps(), name).has_value();
}

std::optional<std::string> ServiceIcons::faviconURL(const std::string& service, const std::string& domain)
{
    if (service.empty() || domain.empty())
        return std::nullopt;
    std::string base = service;
    while (base.ends_with('/'))
        base.pop_back();
    // Escaped, so that a domain cannot add query items or cut the address.
    gchar* escaped = g_uri_escape_string(domain.c_str(), nullptr, FALSE);
    std::string url = base + kFaviconPath + "?domain=" + escaped + "&sz=" + std::to_string(kFaviconSize);
    g_free(escaped);
    if (!isHttps(url))
        return std::nullopt;
    return url;
}

void ServiceIcons::fetchFavicon(const std::string& key)
{
    std::optional<std::string> domain;
    auto known = knownServices();
    auto match = std::find_if(known.begin(), known.end(), [&](const Known& service) { return iconKey(service.id) == key; });
    if (match != known.end() && match->domain)
        domain = match->domain;
    else if (auto fixed = serviceDomains().find(key); fixed != serviceDomains().end())
        domain = fixed->second;
    if (!domain || m_faviconsInFlight.contains(key))
        return;
    auto service = m_environment.info().value(kServiceHostKey);
    auto url = faviconURL(service.is_string() ? service.get<std::string>() : std::string(), *domain);
    if (!url)
        return;
    m_faviconsInFlight.insert(key);
    request(std::move(*url), key, kRedirectLimit);
}

void ServiceIcons::request(std::string url, const std::string& key, int redirectsLeft)
{
    core::HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = kFaviconTimeout;
    request.totalTimeout = kFaviconTimeout;
    auto asked = request.url;
    core::HttpClient::shared().send(std::move(request), [weak = m_weakFactory.makeWeakPtr(), key, asked, redirectsLeft](core::HttpResponse response) {
        if (auto* self = weak.get())
            self->takeFaviconAnswer(key, asked, response, redirectsLeft);
    });
}

void ServiceIcons::takeFaviconAnswer(const std::string& key, const std::string& asked, const core::HttpResponse& response, int redirectsLeft)
{
    // The service may send the picture from another https address.
    if (isRedirectStatus(response.status) && redirectsLeft > 0)
        if (auto target = redirectAddress(asked, response.header("location")); target && isHttps(*target)) {
            request(std::move(*target), key, redirectsLeft - 1);
            return;
        }
    bool good = response.status == 200 && response.body.size() >= kSmallestFavicon;
    storeFavicon(key, good, response.body);
}

void ServiceIcons::storeFavicon(const std::string& key, bool good, const std::string& body)
{
    m_faviconsInFlight.erase(key);
    if (!good)
        return;
    auto cache = cachedServiceIcons();
    cache[key] = kDataURLPrefix + core::encodeBase64(body);
    m_environment.defaults().set(kDefaultsKey, cache);
    m_environment.notifications().post(kDidChange);
}

json ServiceIcons::cachedServiceIcons() const
{
    auto stored = m_environment.defaults().value(kDefaultsKey);
    json cache = json::object();
    if (!stored.is_object())
        return cache;
    for (const auto& [key, value] : stored.items())
        if (value.is_string())
            cache[key] = value;
    return cache;
}

} // namespace connections
