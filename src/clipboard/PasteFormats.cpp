#include "clipboard/PasteFormats.h"

#include "bridge/BridgeArguments.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardCalls.h"
#include "clipboard/ClipboardItemActions.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "recognition/GreyBitmap.h"
#include "clipboard/ImageTextAndCodes.h"
#include "clipboard/ItemFiles.h"
#include "clipboard/PasteActions.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PersonInputRule.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace clipboard {

namespace {

using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;

constexpr std::size_t kTestLogText = 60;
constexpr std::size_t kLabelText = 30;

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

ClipboardItem deliveredItem(ClipboardItemType type)
{
    ClipboardItem item;
    item.type = type;
    item.createdAt = core::env().loop().wallNow();
    return item;
}

// "#12 Invoice April": the id and the first 30 characters of the title, else the preview.
std::string itemLabel(const ClipboardItem& item)
{
    const auto& label = item.customTitle && !item.customTitle->empty() ? *item.customTitle : item.preview;
    return "#" + std::to_string(item.id) + " " + registry::UnicodeText::prefix(label, kLabelText);
}

} // namespace

PasteFormats::PasteFormats(ClipboardApp& app)
    : m_app(app)
{
}

void PasteFormats::pasteOrCopyCall(const json& body, bool paste, const host::BridgeReply& reply)
{
    auto id = ClipboardCalls::decodeId(body);
    if (!id)
        return answer(reply, false);
    auto& controller = m_app.controller();
    auto item = controller.isTesting() ? m_app.itemWithId(*id) : DatabaseManager::shared().loadFullItem(*id);
    if (!item)
        return answer(reply, false);
    if (!controller.isTesting()) {
        if (auto refusal = host::refusalWithoutPerson(controller, paste ? "paste" : "copy"))
            return refuse(reply, *refusal);
    }
    pasteOrCopy(*item, bridge::stringArgument(body, "as"), paste, *id, reply);
}

void PasteFormats::pasteOrCopy(const ClipboardItem& item, const std::optional<std::string>& as, bool paste, std::int64_t id,
    host::BridgeReply reply)
{
    if (!as || *as == "default")
        return deliverItem(item, std::nullopt, paste, id, as, reply);
    if (*as == "file") {
        auto written = ItemFiles::writeItemFile(item, DatabaseManager::shared());
        if (!written) {
            auto refusal = item.type == ClipboardItemType::File ? "this item is already a file" : "couldn't make a file from this item";
            return deliverItem(std::nullopt, std::string(refusal), paste, id, as, reply);
        }
        auto file = deliveredItem(ClipboardItemType::File);
        file.filePath = written->file.string();
        file.preview = written->file.filename().string();
        return deliverItem(file, std::nullopt, paste, id, as, reply);
    }
    if (*as != "text")
        return deliverItem(std::nullopt, "unknown format \"" + *as + "\" (use \"file\" or \"text\")", paste, id, as, reply);

    auto text = deliveredItem(ClipboardItemType::Text);
    switch (item.type) {
    case ClipboardItemType::Text:
    case ClipboardItemType::Link:
        text.textContent = item.linkURL ? *item.linkURL : item.textContent.value_or("");
        return deliverItem(text, std::nullopt, paste, id, as, reply);
    case ClipboardItemType::File:
        if (!item.filePath)
            return deliverItem(std::nullopt, std::string("this file has no path"), paste, id, as, reply);
        text.textContent = *item.filePath;
        return deliverItem(text, std::nullopt, paste, id, as, reply);
    case ClipboardItemType::Image:
        break;
    }
    auto data = item.imageData ? item.imageData : DatabaseManager::shared().fetchImage(item.id);
    if (!data)
        return deliverItem(std::nullopt, std::string("image not found"), paste, id, as, reply);
    readImageText(std::move(*data), paste, id, as, std::move(reply));
}

void PasteFormats::readImageText(std::string imageData, bool paste, std::int64_t id, const std::optional<std::string>& as,
    host::BridgeReply reply)
{
    auto data = std::make_shared<std::string>(std::move(imageData));
    // Whether the bytes are a picture at all is learnt off the main loop too.
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(), [data] { return recognition::GreyBitmap::fromImageData(*data).has_value(); },
            [weak = m_weakFactory.makeWeakPtr(), data, paste, id, as, reply = std::move(reply)](bool decodes) mutable {
                auto* self = weak.get();
                if (!self)
                    return;
                if (!decodes)
                    return self->deliverItem(std::nullopt, std::string("image not found"), paste, id, as, reply);
                readImageTextAndCodes(self->m_app.controller(), std::move(*data),
                    [weak, paste, id, as, reply = std::move(reply)](std::optional<std::string> text, std::vector<ImageCode>) {
                        auto* self = weak.get();
                        if (!self)
                            return;
                        ClipboardItemActions::itemFromRecognizedText(text,
                            [&](std::optional<ClipboardItem> item, std::optional<std::string> error) {
                                self->deliverItem(item, error, paste, id, as, reply);
                            });
                    });
            });
}

void PasteFormats::deliverItem(const std::optional<ClipboardItem>& item, const std::optional<std::string>& refusal, bool paste,
    std::int64_t id, const std::optional<std::string>& as, const host::BridgeReply& reply)
{
    if (!item)
        return refuse(reply, refusal.value_or(""));
    auto& controller = m_app.controller();
    if (controller.isTesting()) {
        const auto& shown = item->textContent ? *item->textContent
            : item->customTitle && !item->customTitle->empty()             ? *item->customTitle
                                                                           : item->preview;
        controller.appendTestLog(std::string(paste ? "paste" : "copy") + " #" + std::to_string(id) + (as ? " as " + *as : "") + ": "
            + registry::UnicodeText::prefix(shown, kTestLogText));
        return answer(reply, true);
    }
    auto& manager = ClipboardManager::shared();
    if (!paste) {
        manager.copyToPasteboard(*item);
        return answer(reply, true);
    }
    // Without the window the app was summoned from the keys would land anywhere.
    if (!controller.hasPasteTarget()) {
        manager.copyToPasteboard(*item);
        return refuse(reply, noPasteTargetSentence("The entry is"));
    }
    controller.pasteIntoPreviousApp(*item, manager);
    answer(reply, true);
}

void PasteFormats::pasteQueue(const json& body, const host::BridgeReply& reply)
{
    std::vector<ClipboardItem> items;
    for (auto id : ClipboardCalls::decodeIds(body))
        if (auto item = m_app.itemWithId(id))
            items.push_back(std::move(*item));
    if (items.empty())
        return answer(reply, false);
    auto& controller = m_app.controller();
    if (controller.isTesting()) {
        std::string labels;
        for (const auto& item : items)
            labels += (labels.empty() ? "" : " → ") + itemLabel(item);
        controller.appendTestLog("pasteQueue (each Ctrl+V pastes the next): " + labels);
        return answer(reply, true);
    }
    if (auto refusal = host::refusalWithoutPerson(controller, "pasteQueue"))
        return refuse(reply, *refusal);
    if (!controller.hasPasteTarget()) {
        ClipboardManager::shared().copyToPasteboard(items.front());
        return refuse(reply, noPasteTargetSentence("The first entry is"));
    }
    if (!pasteQueueAndLeave(controller, std::move(items)))
        return refuse(reply, "the paste queue can't watch Ctrl+V on this desktop: the first entry is on the clipboard");
    answer(reply, true);
}

} // namespace clipboard
