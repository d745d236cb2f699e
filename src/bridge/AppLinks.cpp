#include "bridge/AppLinks.h"

#include "core/AsciiText.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"

#include <algorithm>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace bridge {

namespace {

std::string hyphenated(std::string text)
{
    std::replace(text.begin(), text.end(), ' ', '-');
    return core::asciiLowered(std::move(text));
}

struct ParsedLink {
    std::string scheme;
    std::string host;
    std::string path;
    nlohmann::json query = nlohmann::json::object();
};

std::optional<ParsedLink> parse(const std::string& url)
{
    GUri* uri = g_uri_parse(url.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    if (!uri)
        return std::nullopt;
    ParsedLink link;
    link.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    if (const char* host = g_uri_get_host(uri)) {
        // An undecodable host counts as none.
        char* decoded = g_uri_unescape_string(host, nullptr);
        link.host = decoded && g_utf8_validate(decoded, -1, nullptr) ? core::asciiLowered(decoded) : "";
        g_free(decoded);
    }
    if (const char* path = g_uri_get_path(uri)) {
        char* decoded = g_uri_unescape_string(path, nullptr);
        std::string text = decoded ? decoded : path;
        g_free(decoded);
        auto first = text.find_first_not_of('/');
        auto last = text.find_last_not_of('/');
        link.path = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    }
    if (const char* query = g_uri_get_query(uri)) {
        // Pairs in order, so a later name overwrites an earlier one.
        std::string text = query;
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('&', start);
            std::string pair = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!pair.empty()) {
                auto equals = pair.find('=');
                std::string name = pair.substr(0, equals);
                std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
                for (auto* part : { &name, &value }) {
                    std::replace(part->begin(), part->end(), '+', ' ');
                    char* decoded = g_uri_unescape_string(part->c_str(), nullptr);
                    if (decoded && g_utf8_validate(decoded, -1, nullptr))
                        *part = decoded;
                    g_free(decoded);
                }
                link.query[name] = value;
            }
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    g_uri_unref(uri);
    return link;
}

void sendLinkEvent(const core::WeakPtr<host::HTMLExperienceWindowController>& weak, const nlohmann::json& detail)
{
    if (detail["path"].get<std::string>().empty() && detail["query"].empty())
        return;
    if (auto* controller = weak.get())
        controller->sendAppEvent("link", detail);
}

} // namespace

std::string appLinkPrefix(const host::HTMLExperienceWindowController& controller)
{
    return core::Identity::shared().appURLScheme() + "://" + controller.appId();
}

void routeAppLink(const std::string& url)
{
    auto link = parse(url);
    if (!link || core::asciiLowered(link->scheme) != core::asciiLowered(core::Identity::shared().appURLScheme()))
        return;
    if (link->host.empty()) {
        if (auto& open = host::HostServices::shared().showMainWindow)
            open();
        return;
    }
    auto controllers = host::AppControllers::shared().allAppControllers();
    for (auto* controller : controllers) {
        if (controller->appId() == link->host) {
            handleAppLink(*controller, url);
            return;
        }
    }
    auto wanted = hyphenated(link->host);
    for (auto* controller : controllers) {
        if (hyphenated(host::AppNames(controller->appId(), controller->folder()).appName()) == wanted) {
            handleAppLink(*controller, url);
            return;
        }
    }
    core::logLine("Brenthaw: no app " + link->host + " for " + url);
}

void handleAppLink(host::HTMLExperienceWindowController& controller, const std::string& url)
{
    auto link = parse(url);
    if (!link)
        return;
    if (!host::ExperienceSettings(controller.appId()).isAppOn()) {
        core::logLine("Brenthaw: " + controller.appId() + " is off, the link " + url + " waits for nothing");
        return;
    }
    nlohmann::json detail = { { "path", link->path }, { "query", link->query }, { "url", url } };
    std::error_code ec;
    bool hasBackground = std::filesystem::is_regular_file(controller.folder() / "background.js", ec);
    bool wantsOpen = link->query.contains("open") && link->query["open"] == "1";
    if (!link->path.empty() && hasBackground && !wantsOpen) {
        controller.sendAppEvent("link", detail);
        return;
    }
    if (!controller.window().isVisible())
        controller.showApp(core::env().platform().application().pointerLocation());
    auto weak = controller.weakPtr();
    if (controller.pageReady())
        sendLinkEvent(weak, detail);
    else
        controller.addReadyWaiter([weak, detail] { sendLinkEvent(weak, detail); });
}

} // namespace bridge
