#include "clipboard/ClipboardApp.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardKeyCommands.h"
#include "clipboard/ColorText.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/DragImages.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/HistoryConnection.h"
#include "clipboard/ItemFiles.h"
#include "clipboard/PictureEncoding.h"
#include "clipboard/WebAddress.h"
#include "core/Base64.h"
#include "core/Environment.h"
#include "core/IsoDate.h"
#include "core/Resources.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/IconSet.h"
#include "host/KindDefaults.h"
#include "registry/Color.h"
#include "registry/UnicodeText.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string_view>

namespace clipboard {

namespace {

using host::ClipboardItem;
using host::ClipboardItemType;

constexpr std::size_t kPageTextCharacters = 1000;
// The search icon: 13 points, drawn at twice that.
constexpr int kSearchIconPoints = 13;

std::optional<std::string> fileURI(const std::filesystem::path& path)
{
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri)
        return std::nullopt;
    std::string text(uri);
    g_free(uri);
    return text;
}

// A link entry's address: its link, else its text, when that is an absolute URI.
std::optional<std::string> linkAddress(const ClipboardItem& item)
{
    auto value = item.linkURL ? item.linkURL : item.textContent;
    if (value && WebAddress::parse(*value))
        return value;
    return std::nullopt;
}

std::string itemLabel(const ClipboardItem& item)
{
    return item.customTitle && !item.customTitle->empty() ? *item.customTitle : item.preview;
}

constexpr std::string_view kFeaturesFolder = "features/clipboard/";

} // namespace

ClipboardApp::ClipboardApp(host::HTMLExperienceWindowController& controller, std::string id)
    : ExperienceApp(controller, std::move(id))
    , m_list(DatabaseManager::shared())
    , m_siteIcons(std::make_unique<SiteIcons>(controller))
    , m_preview(controller, *m_siteIcons)
    , m_settings(controller, m_sandbox)
    , m_undo(*this)
    , m_actions(*this, m_undo)
    , m_edits(*this, m_undo)
    , m_lateCopies(controller)
    , m_pasteFormats(*this)
    , m_calls(*this, m_settings, m_undo, m_edits, m_pasteFormats)
{
    // The capture's entry lives only while the post is delivered.
    m_captureObserver = core::env().notifications().addObserver(kClipboardDidCapture, nullptr, core::Delivery::PostingThread,
        [weak = m_weakFactory.makeWeakPtr()](const core::Notification& notification) {
            if (auto* self = weak.get())
                self->sendCaptureEvent(static_cast<const ClipboardItem*>(notification.object));
        });
}

ClipboardApp::~ClipboardApp()
{
    core::env().notifications().removeObserver(m_captureObserver);
}

std::string ClipboardApp::name() const
{
    return "Clipboard Manager";
}

std::string ClipboardApp::kind() const
{
    return "Clipboard Manager";
}

std::string ClipboardApp::icon() const
{
    return "layers-plus";
}

std::string ClipboardApp::pitch() const
{
    return "Everything you copy, ready to paste again.";
}

std::string ClipboardApp::defaultMarker() const
{
    return "zelk-default v9";
}

host::DefaultFiles ClipboardApp::defaultFiles() const
{
    static const host::DefaultFiles files = host::KindDefaults::of("clipboard").files;
    return files;
}

host::ShippedFingerprints ClipboardApp::shippedDefaults() const
{
    // No earlier version of these files was ever shipped.
    return { { "index.html", {} }, { "design.css", {} } };
}

host::ExperienceApp::BuiltInFiles ClipboardApp::builtInFiles() const
{
    // features/clipboard/<feature id>/<file name> among the embedded files.
    static const BuiltInFiles features = [] {
        BuiltInFiles found;
        for (auto path : core::resourcePaths()) {
            if (!path.starts_with(kFeaturesFolder))
                continue;
            auto rest = path.substr(kFeaturesFolder.size());
            auto slash = rest.find('/');
            auto text = core::resource(path);
            if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size() || !text)
                continue;
            found[std::string(rest.substr(0, slash))][std::string(rest.substr(slash + 1))] = std::string(*text);
        }
        return found;
    }();
    return features;
}

std::vector<std::string> ClipboardApp::suggestedBuiltIns() const
{
    return { "pin", "rename", "delete", "multiselect" };
}

std::set<std::string> ClipboardApp::overlayActions() const
{
    return { "items", "item", "image", "readImage", "search", "settings", "copy", "addItem", "pin", "rename", "setText" };
}

std::string ClipboardApp::bridgeJS() const
{
    return std::string(core::resource("scripts/clipboard-calls.js").value_or(""));
}

DatabaseManager& ClipboardApp::database() const
{
    return DatabaseManager::shared();
}

nlohmann::json ClipboardApp::itemPageForm(const ClipboardItem& item)
{
    nlohmann::json form = nlohmann::json::object();
    form["id"] = item.id;
    form["title"] = itemLabel(item);
    form["preview"] = item.preview;
    form["type"] = std::string(host::clipboardItemTypeRawValue(item.type));
    form["isPinned"] = item.isPinned;
    form["createdAt"] = core::formatISO8601(item.createdAt);
    if (item.textContent)
        form["text"] = registry::UnicodeText::prefix(*item.textContent, kPageTextCharacters);
    if (item.sourceApp)
        form["sourceApp"] = *item.sourceApp;
    if (item.linkURL)
        form["linkURL"] = *item.linkURL;
    if (item.sourceURL)
        form["sourceURL"] = *item.sourceURL;
    if (item.filePath)
        form["filePath"] = *item.filePath;
    if (item.type == ClipboardItemType::Text && item.textContent) {
        if (auto color = colorFromText(*item.textContent)) {
            if (auto hex = registry::hexString(color->color))
                form["color"] = *hex;
        }
    }
    return form;
}

const nlohmann::json& ClipboardApp::searchIcon()
{
    // The icon set's magnifying glass stands in for the system's symbol.
    static const nlohmann::json icon = [] {
        auto bodies = host::IconSet::shared().iconSVG({ "search" });
        auto body = bodies.find("search");
        if (body == bodies.end())
            return nlohmann::json::object();
        auto svg = std::string(host::IconSet::kOpeningTag) + body->second + "</svg>";
        auto png = pngFromSVG(svg, kSearchIconPoints * 2);
        if (!png)
            return nlohmann::json::object();
        return nlohmann::json {
            { "url", "data:image/png;base64," + core::encodeBase64(png->png) },
            { "width", kSearchIconPoints },
            { "height", kSearchIconPoints },
        };
    }();
    return icon;
}

nlohmann::json ClipboardApp::pageState() const
{
    // The first page is drawn at once; the page asks for the rest after its first frame.
    const auto& loaded = m_list.loaded();
    auto firstPage = m_list.firstPageSize();
    auto items = nlohmann::json::array();
    for (std::size_t index = 0; index < firstPage; ++index)
        items.push_back(itemPageForm(loaded[index]));
    auto& flags = FeatureFlags::shared();
    std::error_code error;
    bool showPreview = std::filesystem::is_regular_file(controller().folder() / "preview.html", error);
    return {
        { "items", std::move(items) },
        { "more", !m_list.isComplete() || firstPage < loaded.size() },
        { "list", m_list.generation() },
        { "flags",
            {
                { "helpMessages", flags.isEnabled(FeatureFlag::HelpMessages) },
                { "multipasteQueue", flags.isEnabled(FeatureFlag::MultipasteQueue) },
                { "showPreview", showPreview },
            } },
        { "icons", { { "search", searchIcon() } } },
    };
}

void ClipboardApp::reloadItems()
{
    if (m_sandbox.items())
        m_list.assign(*m_sandbox.items());
    else
        m_list.loadFirstPage();
}

const std::vector<ClipboardItem>& ClipboardApp::items()
{
    m_list.complete();
    return m_list.loaded();
}

std::optional<host::StorageUsage> ClipboardApp::storageUsage() const
{
    auto& store = database();
    host::StorageUsage usage;
    if (const auto& db = store.db()) {
        try {
            SQLite::Statement query(db->database(), "SELECT COUNT(*) FROM items");
            if (query.executeStep())
                usage.count = query.getColumn(0).getInt64();
        } catch (const std::exception&) {
            usage.count = 0;
        }
    }
    usage.bytes = store.databaseFileSize();
    return usage;
}

void ClipboardApp::clearAllData()
{
    database().clearAll();
}

void ClipboardApp::sendCaptureEvent(const ClipboardItem* item)
{
    auto detail = nlohmann::json::object();
    if (item) {
        auto form = itemPageForm(*item);
        form.erase("id");
        detail["item"] = std::move(form);
    }
    controller().sendCursorEvent("capture", std::move(detail));
}

std::optional<ClipboardItem> ClipboardApp::itemWithId(std::int64_t itemId) const
{
    auto find = [itemId](const std::vector<ClipboardItem>& list) -> std::optional<ClipboardItem> {
        for (const auto& item : list)
            if (item.id == itemId)
                return item;
        return std::nullopt;
    };
    if (const auto& sandbox = m_sandbox.items())
        return find(*sandbox);
    if (auto item = find(m_list.loaded()))
        return item;
    return database().loadFullItem(itemId);
}

std::vector<ClipboardItem> ClipboardApp::fullItemsForIds(const std::vector<std::int64_t>& ids) const
{
    std::vector<ClipboardItem> found;
    bool testing = controller().isTesting();
    for (auto id : ids) {
        auto item = testing ? itemWithId(id) : database().loadFullItem(id);
        if (item)
            found.push_back(std::move(*item));
    }
    return found;
}

std::vector<ClipboardItem> ClipboardApp::restoreItems(const std::vector<ClipboardItem>& items) const
{
    std::vector<ClipboardItem> restored;
    for (const auto& item : items)
        if (database().restore(item))
            restored.push_back(item);
    return restored;
}

nlohmann::json ClipboardApp::itemIdNumbers(const std::vector<ClipboardItem>& items)
{
    auto ids = nlohmann::json::array();
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

bool ClipboardApp::setItemText(const std::string& text, const std::string& preview, std::int64_t itemId)
{
    auto change = [&](std::vector<ClipboardItem>& list) {
        for (auto& item : list) {
            if (item.id != itemId)
                continue;
            item.textContent = text;
            item.preview = preview;
            item.imageData.reset();
        }
    };
    if (controller().isTesting()) {
        if (auto& sandbox = m_sandbox.items())
            change(*sandbox);
        return true;
    }
    if (!database().updateTextContent(itemId, text, preview))
        return false;
    change(m_list.loaded());
    return true;
}

std::optional<ClipboardItem> ClipboardApp::readItem(std::int64_t itemId) const
{
    if (controller().isTesting())
        return itemWithId(itemId);
    return database().loadFullItem(itemId);
}

bool ClipboardApp::hasItem(std::int64_t itemId) const
{
    return readItem(itemId).has_value();
}

std::optional<host::SharedItem> ClipboardApp::itemDetails(std::int64_t itemId) const
{
    auto item = readItem(itemId);
    if (!item)
        return std::nullopt;
    host::SharedItem shared;
    switch (item->type) {
    case ClipboardItemType::Text:
        if (!item->textContent)
            return std::nullopt;
        shared.text = item->textContent;
        break;
    case ClipboardItemType::Image: {
        // Shared as its PNG file; Copy puts the picture itself on the clipboard.
        auto written = ItemFiles::writeItemFile(*item, database());
        if (!written)
            return std::nullopt;
        shared.file = written->file;
        shared.picture = std::move(written->picture->png);
        break;
    }
    case ClipboardItemType::File:
        if (!item->filePath)
            return std::nullopt;
        shared.file = std::filesystem::path(*item->filePath);
        break;
    case ClipboardItemType::Link:
        shared.text = linkAddress(*item);
        if (!shared.text)
            shared.text = item->textContent;
        if (!shared.text)
            return std::nullopt;
        break;
    }
    return shared;
}

std::optional<std::string> ClipboardApp::itemFileURL(std::int64_t itemId) const
{
    auto item = readItem(itemId);
    if (!item)
        return std::nullopt;
    switch (item->type) {
    case ClipboardItemType::Text:
    case ClipboardItemType::Image:
        if (auto written = ItemFiles::writeItemFile(*item, database()))
            return fileURI(written->file);
        return std::nullopt;
    case ClipboardItemType::File:
        return item->filePath ? fileURI(*item->filePath) : std::nullopt;
    case ClipboardItemType::Link:
        return linkAddress(*item);
    }
    return std::nullopt;
}

std::optional<platform::DragItem> ClipboardApp::draggingItem(std::int64_t itemId, host::ZelkWebView*) const
{
    auto item = readItem(itemId);
    if (!item)
        return std::nullopt;
    platform::DragItem drag;
    switch (item->type) {
    case ClipboardItemType::Text:
        if (!item->textContent)
            return std::nullopt;
        drag.text = item->textContent;
        drag.image = DragImages::badge(itemLabel(*item));
        break;
    case ClipboardItemType::Image: {
        auto written = ItemFiles::writeItemFile(*item, database());
        if (!written)
            return std::nullopt;
        drag.file = written->file;
        auto& picture = *written->picture;
        drag.image = DragImages::picture(std::move(picture.png), picture.width, picture.height);
        break;
    }
    case ClipboardItemType::File:
        if (!item->filePath)
            return std::nullopt;
        drag.file = std::filesystem::path(*item->filePath);
        drag.image = DragImages::fileIcon(*drag.file);
        break;
    case ClipboardItemType::Link:
        drag.uri = linkAddress(*item);
        if (!drag.uri)
            return std::nullopt;
        drag.image = DragImages::badge(itemLabel(*item));
        break;
    }
    return drag;
}

void ClipboardApp::previewPayload(std::int64_t itemId, PreviewPayloadDone done) const
{
    auto item = itemWithId(itemId);
    if (!item) {
        done(std::nullopt);
        return;
    }
    std::optional<std::string> storedImage;
    if (item->type == ClipboardItemType::Image && !item->imageData)
        storedImage = database().fetchImage(item->id);
    auto forms = attachItemData(nlohmann::json::array({ itemPageForm(*item) }));
    m_preview.payload(*item, std::move(forms[0]), std::move(storedImage), [done = std::move(done)](nlohmann::json payload) {
        done(std::move(payload));
    });
}

nlohmann::json ClipboardApp::attachItemData(nlohmann::json forms) const
{
    std::vector<std::int64_t> ids;
    for (const auto& form : forms)
        if (form.is_object() && form.contains("id") && form["id"].is_number())
            ids.push_back(form["id"].get<std::int64_t>());
    std::map<std::int64_t, std::map<std::string, std::string>> values;
    if (m_sandbox.exists()) {
        for (auto id : ids) {
            auto found = m_sandbox.testData().find(id);
            if (found == m_sandbox.testData().end())
                continue;
            for (const auto& [name, value] : found->second)
                if (value)
                    values[id][name] = *value;
        }
    } else if (!ids.empty()) {
        values = database().fetchItemData(ids);
    }
    for (auto& form : forms) {
        if (!form.is_object() || !form.contains("id") || !form["id"].is_number())
            continue;
        auto found = values.find(form["id"].get<std::int64_t>());
        if (found == values.end() || found->second.empty())
            continue;
        auto data = nlohmann::json::object();
        for (const auto& [name, text] : found->second) {
            auto value = nlohmann::json::parse(text, nullptr, false);
            if (!value.is_discarded())
                data[name] = std::move(value);
        }
        form["data"] = std::move(data);
    }
    return forms;
}

std::optional<std::string> ClipboardApp::commandForKeyEvent(const platform::MonitoredEvent& event, bool pageIsEditing,
    bool pageHasMultipleSelected, bool previewOnLeft) const
{
    return ClipboardKeyCommands::command(event, pageIsEditing, pageHasMultipleSelected, previewOnLeft, m_undo.isPending());
}

void ClipboardApp::performAction(const std::string& name, std::int64_t itemId, const nlohmann::json& arguments)
{
    m_actions.performAction(name, itemId, arguments);
}

bool ClipboardApp::handleCall(const std::string& action, const nlohmann::json& body, host::ZelkWebView*, host::BridgeReply reply)
{
    return m_calls.handleCall(action, body, std::move(reply));
}

void ClipboardApp::beginTestSandbox()
{
    m_sandbox.begin(database());
}

void ClipboardApp::endTestSandbox()
{
    if (!m_sandbox.end())
        return;
    // A test's delete or split can't be taken back in the stored history.
    m_undo.invalidateUndo();
    reloadItems();
}

void ClipboardApp::simulateCopy(const std::string& text)
{
    if (!controller().isTesting())
        return;
    auto item = m_sandbox.addCopy(text, core::env().loop().wallNow());
    controller().appendTestLog("simulated copy: " + registry::UnicodeText::prefix(text, 60));
    sendCaptureEvent(&item);
}

} // namespace clipboard
