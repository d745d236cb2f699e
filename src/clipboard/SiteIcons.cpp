#include "clipboard/SiteIcons.h"

#include "clipboard/WebAddress.h"
#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/InformationFile.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/WindowUtilities.h"

#include <glib.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace clipboard {

namespace {

constexpr const char* kServicePath = "/s2/favicons?sz=32&domain=";
constexpr int kMaxRedirects = 3;

// HTTPS, or plain HTTP to this computer's loopback address (the tests' servers).
bool isAllowedAddress(const std::string& address)
{
    auto parsed = WebAddress::parse(address);
    if (!parsed || parsed->host.empty())
        return false;
    if (g_ascii_strcasecmp(parsed->scheme.c_str(), "https") == 0)
        return true;
    return g_ascii_strcasecmp(parsed->scheme.c_str(), "http") == 0 && parsed->host == "127.0.0.1";
}

std::string escaped(const std::string& text)
{
    gchar* value = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

// A redirect's target, resolved against the address that was asked.
std::optional<std::string> resolved(const std::string& base, const std::string& location)
{
    gchar* target = g_uri_resolve_relative(base.c_str(), location.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    if (!target)
        return std::nullopt;
    std::string result = target;
    g_free(target);
    return result;
}

} // namespace

SiteIcons::SiteIcons(host::HTMLExperienceWindowController& controller)
    : m_controller(controller)
{
}

std::optional<std::string> SiteIcons::cachedIcon(const std::string& host) const
{
    auto found = m_faviconCache.find(host);
    if (found == m_faviconCache.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> SiteIcons::requestURL(const std::string& service, const std::string& host)
{
    if (service.empty() || host.empty())
        return std::nullopt;
    std::string base = service;
    while (base.ends_with('/'))
        base.pop_back();
    // The host goes into the query escaped: a decoded "&" or "#" in it adds nothing to the request.
    auto url = base + kServicePath + escaped(host);
    if (!isAllowedAddress(url))
        return std::nullopt;
    return url;
}

void SiteIcons::fetchFavicon(const std::string& host, std::int64_t itemId)
{
    // Every host previewed would go to a third party: not for an app kept offline.
    if (!m_controller.internetAllowed())
        return;
    auto service = core::env().info().value(kServiceKey);
    auto url = requestURL(service.is_string() ? service.get<std::string>() : std::string(), host);
    if (!url)
        return;
    request(std::move(*url), host, itemId, kMaxRedirects);
}

void SiteIcons::request(std::string url, const std::string& host, std::int64_t itemId, int redirectsLeft)
{
    core::HttpRequest request;
    request.url = std::move(url);
    request.idleTimeout = 5s;
    request.totalTimeout = 5s;
    request.maxBodyBytes = kMaxAnswerBytes;
    auto asked = request.url;
    core::HttpClient::shared().send(std::move(request),
        [weak = m_weakFactory.makeWeakPtr(), host, itemId, redirectsLeft, asked](core::HttpResponse response) {
            auto* self = weak.get();
            if (!self)
                return;
            // A redirect is followed only to an address that could have been asked itself.
            if (response.status >= 300 && response.status < 400 && redirectsLeft > 0) {
                auto target = resolved(asked, response.header("location"));
                if (target && isAllowedAddress(*target) && self->m_controller.internetAllowed())
                    self->request(std::move(*target), host, itemId, redirectsLeft - 1);
                return;
            }
            self->faviconLoaded(response, host, itemId);
        });
}

void SiteIcons::faviconLoaded(const core::HttpResponse& response, const std::string& host, std::int64_t itemId)
{
    if (response.status != 200 || response.body.empty())
        return;
    auto icon = host::renderImageDataURL(response.body, kIconPoints, std::nullopt);
    if (!icon)
        return;
    storeFavicon(host, std::move(*icon), itemId);
}

void SiteIcons::storeFavicon(const std::string& host, std::string icon, std::int64_t itemId)
{
    m_faviconCache[host] = icon;
    nlohmann::json detail { { "id", itemId }, { "icon", std::move(icon) } };
    m_controller.sendPageEvent("favicon", detail, &m_controller.previewWebView());
}

} // namespace clipboard
