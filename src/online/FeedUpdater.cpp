#include "online/FeedUpdater.h"

#include "core/Base64.h"
#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "online/Catalog.h"
#include "online/RemoteConfig.h"
#include "platform/AlertSheets.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace online {

namespace {

constexpr size_t kSignatureBytes = 64;

struct XmlTextFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlTextFree>;

std::string trimmed(std::string text)
{
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool named(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

const xmlNode* child(const xmlNode* parent, const char* name)
{
    for (const xmlNode* node = parent->children; node; node = node->next)
        if (named(node, name))
            return node;
    return nullptr;
}

std::string textOf(const xmlNode* node)
{
    if (!node)
        return {};
    XmlText content(xmlNodeGetContent(node));
    return content ? trimmed(reinterpret_cast<const char*>(content.get())) : std::string();
}

std::optional<std::string> attribute(const xmlNode* node, const char* name)
{
    if (!node)
        return std::nullopt;
    XmlText value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value)
        return std::nullopt;
    return trimmed(reinterpret_cast<const char*>(value.get()));
}

// An https address that parses as a URL.
bool isSecureLink(const std::string& text)
{
    if (!text.starts_with("https://"))
        return false;
    CURLU* url = curl_url();
    if (!url)
        return false;
    bool parsed = curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(url);
    return parsed;
}

// The signature when it is base64 of an Ed25519 signature's length.
std::optional<std::string> wellFormedSignature(std::optional<std::string> text)
{
    if (!text)
        return std::nullopt;
    auto bytes = core::decodeBase64(*text);
    if (!bytes || bytes->size() != kSignatureBytes)
        return std::nullopt;
    return text;
}

} // namespace

FeedUpdater::FeedUpdater(core::Environment& environment, UpdaterDelegate& delegate)
    : m_environment(environment)
    , m_delegate(delegate)
    , m_scheduleTimer(environment.loop())
{
    m_scheduleTimer.startRepeating(kCheckInterval, [this] {
        if (automaticallyChecksForUpdates() && canCheckForUpdates())
            checkForUpdatesInBackground();
    });
}

FeedUpdater::~FeedUpdater() = default;

bool FeedUpdater::automaticallyChecksForUpdates() const
{
    auto value = m_environment.defaults().value(kAutomaticChecksKey);
    return !value.is_boolean() || value.get<bool>();
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_environment.defaults().set(kAutomaticChecksKey, on);
}

bool FeedUpdater::automaticallyDownloadsUpdates() const
{
    return automaticallyChecksForUpdates();
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool)
{
}

void FeedUpdater::checkForUpdatesInBackground()
{
    check(Asked::No);
}

void FeedUpdater::checkForUpdates()
{
    check(Asked::Yes);
}

void FeedUpdater::check(Asked asked)
{
    if (m_checking)
        return;
    auto url = m_delegate.feedURL();
    if (!url) {
        failed(asked, "no update feed is set");
        return;
    }
    m_checking = true;
    core::HttpRequest request;
    request.url = *url;
    request.idleTimeout = kRequestTimeout;
    request.maxBodyBytes = kMaxFeedBytes;
    core::HttpClient::shared().send(std::move(request), [weak = m_weakFactory.makeWeakPtr(), asked](core::HttpResponse response) {
        if (auto* self = weak.get())
            self->checked(asked, response);
    });
}

void FeedUpdater::checked(Asked asked, const core::HttpResponse& response)
{
    m_checking = false;
    if (response.status != 200) {
        failed(asked, response.status ? "the update feed answered " + std::to_string(response.status) : response.error);
        return;
    }
    auto items = parseFeed(response.body);
    if (!items.has_value()) {
        failed(asked, items.error().message());
        return;
    }
    auto offer = newestOffer(items.value(), runningAppVersion());
    if (!offer) {
        if (asked == Asked::Yes)
            showUpToDate();
        return;
    }
    bool ownInterface = asked == Asked::Yes || !m_delegate.supportsGentleScheduledUpdateReminders()
        || m_delegate.shouldShowScheduledUpdate(offer->version);
    m_delegate.willHandleShowingUpdate(ownInterface, offer->version);
    if (ownInterface)
        showUpdate(*offer);
}

void FeedUpdater::failed(Asked asked, const std::string& error)
{
    m_delegate.didAbort(error);
    if (asked == Asked::No)
        return;
    platform::AlertRequest request;
    request.message = "Couldn’t check for updates";
    request.informative = error;
    request.buttons = { "OK" };
    m_environment.platform().alertSheets().runSheet(request, [](int) { });
}

void FeedUpdater::showUpdate(const Item& item)
{
    core::Identity identity(m_environment);
    platform::AlertRequest request;
    request.message = identity.appDisplayName() + " " + item.version + " is available";
    request.informative = "You have " + runningAppVersion() + ". Its download page opens in your browser.";
    request.buttons = { "Open Download Page", "Not Now" };
    request.style = platform::AlertStyle::Informational;
    m_environment.platform().alertSheets().runSheet(request, [weak = m_weakFactory.makeWeakPtr(), page = item.page](int response) {
        auto* self = weak.get();
        if (self && response == platform::kAlertFirstButton && isSecureLink(page))
            self->m_environment.platform().desktopApps().openLink(page);
    });
}

void FeedUpdater::showUpToDate()
{
    core::Identity identity(m_environment);
    platform::AlertRequest request;
    request.message = "You’re up to date";
    request.informative = identity.appDisplayName() + " " + runningAppVersion() + " is the newest version.";
    request.buttons = { "OK" };
    request.style = platform::AlertStyle::Informational;
    m_environment.platform().alertSheets().runSheet(request, [](int) { });
}

core::Result<std::vector<FeedUpdater::Item>> FeedUpdater::parseFeed(const std::string& xml)
{
    // No network, no entity expansion, no messages on the terminal.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "appcast.xml", nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!document) {
        const xmlError* error = xmlGetLastError();
        std::string detail = error && error->message ? trimmed(error->message) : "unreadable";
        if (error)
            detail += " (line " + std::to_string(error->line) + ")";
        return core::Error("the update feed is not well-formed XML: " + detail);
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    const xmlNode* channel = root && named(root, "rss") ? child(root, "channel") : nullptr;
    if (!channel)
        return core::Error("the update feed has no rss channel");
    std::vector<Item> items;
    for (const xmlNode* node = channel->children; node; node = node->next) {
        if (!named(node, "item"))
            continue;
        Item item { textOf(child(node, "version")), textOf(child(node, "link")),
            wellFormedSignature(attribute(child(node, "enclosure"), "signature")) };
        if (!item.version.empty())
            items.push_back(std::move(item));
    }
    return items;
}

std::optional<FeedUpdater::Item> FeedUpdater::newestOffer(const std::vector<Item>& items, const std::string& running)
{
    std::optional<Item> newest;
    for (const auto& item : items) {
        if (versionAtLeast(running, item.version) || !isSecureLink(item.page))
            continue;
        if (!newest || !versionAtLeast(newest->version, item.version))
            newest = item;
    }
    return newest;
}

} // namespace online
