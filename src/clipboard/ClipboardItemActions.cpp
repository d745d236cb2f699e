#include "clipboard/ClipboardItemActions.h"

#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/ClipboardUndo.h"
#include "clipboard/SplitManager.h"
#include "clipboard/WebAddress.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

namespace clipboard {

namespace {

// The arrow that marks a piece of a split entry, and a space.
constexpr const char* kPieceMark = "\u2937 ";

std::optional<std::string> stringArgument(const nlohmann::json& arguments, const char* key)
{
    if (!arguments.is_object() || !arguments.contains(key) || !arguments[key].is_string())
        return std::nullopt;
    return arguments[key].get<std::string>();
}

} // namespace

ClipboardItemActions::ClipboardItemActions(ClipboardApp& app, ClipboardUndo& undo)
    : m_app(app)
    , m_undo(undo)
{
}

void ClipboardItemActions::performAction(const std::string& name, std::int64_t itemId, const nlohmann::json& arguments)
{
    auto& controller = m_app.controller();
    auto item = m_app.itemWithId(itemId);
    if (name == "pin" || name == "rename" || name == "deleteSelected" || name == "startQueue") {
        // The list page does these on its own entry; it need not exist here.
        controller.hidePreview();
        controller.sendPageEvent("command", { { "name", name }, { "id", itemId } });
    } else if (name == "split") {
        auto delimiter = stringArgument(arguments, "delimiter");
        if (!item || !delimiter || delimiter->empty())
            return;
        controller.hidePreview();
        splitItem(*item, *delimiter);
    } else if (name == "reveal") {
        controller.hidePreview();
        if (controller.isTesting()) {
            controller.appendTestLog("show in the file manager: #" + std::to_string(itemId));
            return;
        }
        if (item)
            ClipboardManager::shared().revealInFinder(*item);
        controller.closeApp();
    } else if (name == "visit") {
        controller.hidePreview();
        visit(item, arguments);
    }
}

void ClipboardItemActions::visit(const std::optional<host::ClipboardItem>& item, const nlohmann::json& arguments)
{
    auto& controller = m_app.controller();
    std::string address;
    if (auto given = stringArgument(arguments, "url"))
        address = *given;
    else if (item && item->linkURL)
        address = *item->linkURL;
    else if (item && item->sourceURL)
        address = *item->sourceURL;
    if (controller.isTesting()) {
        controller.appendTestLog("open URL: " + address);
        return;
    }
    // The address may come from any page or any copy: only web pages are
    // opened, never a file, a program's own scheme or a script.
    auto parsed = WebAddress::parse(address);
    if (parsed && parsed->isWebPage())
        core::env().platform().desktopApps().openLink(address);
    else if (!address.empty())
        core::logLine("Clipboard: not opened, not a web address (" + std::to_string(address.size()) + " characters)");
    controller.closeApp();
}

void ClipboardItemActions::splitItem(const host::ClipboardItem& item, const std::string& delimiter)
{
    if (m_app.controller().isTesting()) {
        splitInSandbox(item, delimiter);
        return;
    }
    auto sourceId = item.id;
    SplitManager::splitIntoItems(
        item, delimiter,
        [weak = m_weakFactory.makeWeakPtr(), sourceId](const std::vector<std::int64_t>& createdIds) {
            auto* self = weak.get();
            if (!self || createdIds.empty())
                return;
            self->m_undo.recordSplit(createdIds);
            self->sendSplit(sourceId, createdIds);
        },
        [weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->m_app.controller().sendPageEvent("splitFailed", nlohmann::json(nullptr));
        });
}

void ClipboardItemActions::splitInSandbox(const host::ClipboardItem& item, const std::string& delimiter)
{
    auto texts = SplitManager::pieces(item.textContent.value_or(""), delimiter);
    if (texts.size() < 2) {
        m_app.controller().sendPageEvent("splitFailed", nlohmann::json(nullptr));
        return;
    }
    auto& sandbox = m_app.sandbox();
    std::vector<host::ClipboardItem> pieces;
    std::vector<std::int64_t> createdIds;
    for (const auto& text : texts) {
        host::ClipboardItem piece;
        piece.id = sandbox.takeFakeId();
        piece.type = host::ClipboardItemType::Text;
        piece.textContent = text;
        piece.preview = text;
        piece.sourceApp = item.sourceApp;
        piece.sourceURL = item.sourceURL;
        piece.createdAt = item.createdAt;
        piece.customTitle = kPieceMark + text;
        piece.orderIndex = item.orderIndex;
        createdIds.push_back(piece.id);
        pieces.push_back(std::move(piece));
    }
    // An entry the test's copy lacks gets no pieces there; the page still hears of them.
    sandbox.insertAfter(item.id, pieces);
    m_undo.recordSplit(createdIds);
    sendSplit(item.id, createdIds);
}

void ClipboardItemActions::sendSplit(std::int64_t sourceId, const std::vector<std::int64_t>& createdIds)
{
    m_app.controller().sendPageEvent("split",
        { { "sourceId", sourceId }, { "createdIds", createdIds }, { "count", createdIds.size() } });
}

void ClipboardItemActions::itemFromRecognizedText(const std::optional<std::string>& text, const RecognizedItem& completion)
{
    if (!text) {
        completion(std::nullopt, std::string("there is no text in this image"));
        return;
    }
    host::ClipboardItem item;
    item.type = host::ClipboardItemType::Text;
    item.textContent = *text;
    item.createdAt = core::env().loop().wallNow();
    completion(std::move(item), std::nullopt);
}

} // namespace clipboard
