#include "online/FeedUpdater.h"

#include "core/Base64.h"
#include "core/Environment.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/Paths.h"
#include "core/Url.h"
#include "core/UserDefaults.h"
#include "online/Backend.h"
#include "online/Catalog.h"
#include "online/RemoteConfig.h"
#include "online/UpdateDownload.h"
#include "platform/AlertSheets.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace online {

namespace {

constexpr size_t kSignatureBytes = 64;
constexpr size_t kPublicKeyBytes = 32;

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
    return core::Url::parse(text).has_value();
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
    auto value = m_environment.defaults().value(kAutomaticDownloadsKey);
    return !value.is_boolean() || value.get<bool>();
}

void FeedUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_environment.defaults().set(kAutomaticDownloadsKey, on);
}

std::filesystem::path FeedUpdater::archiveFolder() const
{
    return m_environment.paths().dataHome / core::Identity(m_environment).dataFolderName() / kArchiveFolderName;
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
    else if (automaticallyDownloadsUpdates() && canDownload(*offer, updateSigningKey()))
        download(*offer);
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
    bool downloads = canDownload(item, updateSigningKey());
    platform::AlertRequest request;
    request.message = identity.appDisplayName() + " " + item.version + " is available";
    request.informative = "You have " + runningAppVersion() + ". "
        + (downloads ? "Its archive downloads into " + identity.appDisplayName() + "’s data folder and is kept only when its signature checks out."
                     : "Its download page opens in your browser.");
    request.buttons = { "Open Download Page", "Not Now" };
    if (downloads)
        request.buttons.insert(request.buttons.begin(), "Download");
    request.style = platform::AlertStyle::Informational;
    m_environment.platform().alertSheets().runSheet(request, [weak = m_weakFactory.makeWeakPtr(), item, downloads](int response) {
        auto* self = weak.get();
        if (!self)
            return;
        int openPage = platform::kAlertFirstButton + (downloads ? 1 : 0);
        if (downloads && response == platform::kAlertFirstButton)
            self->download(item);
        else if (response == openPage && isSecureLink(item.page))
            self->m_environment.platform().desktopApps().openLink(item.page);
    });
}

void FeedUpdater::download(const Item& item)
{
    if (m_downloading)
        return;
    m_downloading = true;
    UpdateArchive archive { item.archive, item.archiveSignature.value_or(""), updateSigningKey(), archiveFolder() };
    downloadUpdate(m_environment, std::move(archive), [weak = m_weakFactory.makeWeakPtr(), version = item.version](UpdateDownloadOutcome outcome) {
        if (auto* self = weak.get())
            self->downloaded(version, outcome);
    });
}

void FeedUpdater::downloaded(const std::string& version, const UpdateDownloadOutcome& outcome)
{
    m_downloading = false;
    if (!outcome.kept) {
        auto failure = outcome.failure == UpdateDownloadOutcome::Failure::Signature ? UpdaterDelegate::DownloadFailure::Signature
                                                                                   : UpdaterDelegate::DownloadFailure::Transfer;
        m_delegate.didFailToDownload(version, failure, outcome.error);
        return;
    }
    // Installing a program built from source is the person's step: the
    // update's installation shows them the verified archive.
    m_delegate.willInstallUpdateOnQuit(version, [&workspace = m_environment.platform().workspace(), archive = *outcome.kept] {
        workspace.revealFile(archive);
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
        const xmlNode* enclosure = child(node, "enclosure");
        Item item { textOf(child(node, "version")), textOf(child(node, "link")), wellFormedSignature(attribute(enclosure, "signature")),
            attribute(enclosure, "url").value_or("") };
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

bool FeedUpdater::canDownload(const Item& item, const std::string& publicKey)
{
    auto key = core::decodeBase64(publicKey);
    return item.archiveSignature && isSecureLink(item.archive) && key && key->size() == kPublicKeyBytes;
}

} // namespace online
