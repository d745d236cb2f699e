#include "clipboard/ClipboardCalls.h"

#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardAppSettings.h"
#include "clipboard/ClipboardEdits.h"
#include "clipboard/ClipboardUndo.h"
#include "clipboard/PasteFormats.h"
#include "clipboard/DatabaseManager.h"
#include "recognition/GreyBitmap.h"
#include "clipboard/ImageTextAndCodes.h"
#include "clipboard/SearchEngine.h"
#include "clipboard/SearchQuery.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/WindowUtilities.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace clipboard {

namespace {

using nlohmann::json;

constexpr double kThumbnailSide = 160.0;

std::optional<std::int64_t> numberValue(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = std::trunc(value.get<double>());
        // Beyond what an id can be: no id.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

std::string notAnImage(std::optional<std::int64_t> id)
{
    return "only images can be read (#" + (id ? std::to_string(*id) : std::string("?")) + " is not one)";
}

} // namespace

ClipboardCalls::ClipboardCalls(ClipboardApp& app, ClipboardAppSettings& settings, ClipboardUndo& undo, ClipboardEdits& edits,
    PasteFormats& pasteFormats)
    : m_app(app)
    , m_settings(settings)
    , m_undo(undo)
    , m_edits(edits)
    , m_pasteFormats(pasteFormats)
{
}

std::optional<std::int64_t> ClipboardCalls::decodeId(const json& body)
{
    if (!body.is_object() || !body.contains("id"))
        return std::nullopt;
    return numberValue(body["id"]);
}

std::vector<std::int64_t> ClipboardCalls::decodeIds(const json& body)
{
    if (!body.is_object() || !body.contains("ids") || !body["ids"].is_array())
        return {};
    std::vector<std::int64_t> ids;
    for (const auto& element : body["ids"]) {
        auto id = numberValue(element);
        if (!id)
            return {};
        ids.push_back(*id);
    }
    return ids;
}

double ClipboardCalls::decodeMaxSide(const json& body)
{
    if (!body.is_object() || !body.contains("maxSide") || !body["maxSide"].is_number())
        return kThumbnailSide;
    double side = body["maxSide"].get<double>();
    // Nothing can be drawn at a size of zero, below or beyond any number.
    return std::isfinite(side) && side > 0 ? side : kThumbnailSide;
}

std::optional<std::string> ClipboardCalls::rightAfterInputRefusal(std::string_view action) const
{
    if (m_app.controller().personActedRecently())
        return std::nullopt;
    return std::string(action) + " only works right after the person clicks or presses a key (in a test: press, e.g. \"click:#tag-button\")";
}

bool ClipboardCalls::handleCall(const std::string& action, const json& body, host::BridgeReply reply)
{
    auto id = decodeId(body);
    // In the order the calls are told apart; an action matches only exactly.
    if (action == "items") {
        answer(reply, items());
    } else if (action == "itemsFrom") {
        answer(reply, itemsFrom(body));
    } else if (action == "item") {
        item(id, std::move(reply));
    } else if (action == "search") {
        answer(reply, search(body));
    } else if (action == "image") {
        answer(reply, image(id, decodeMaxSide(body)));
    } else if (action == "readImage") {
        readImage(id, std::move(reply));
    } else if (action == "settings") {
        answer(reply, m_settings.settings());
    } else if (action == "setSetting") {
        std::string name;
        if (body.is_object() && body.contains("name") && body["name"].is_string())
            name = body["name"].get<std::string>();
        const json* value = body.is_object() && body.contains("value") ? &body["value"] : nullptr;
        if (auto refusal = m_settings.setSetting(name, value))
            refuse(reply, *refusal);
        else
            answer(reply, true);
    } else if (action == "setData") {
        m_edits.setData(body, reply);
    } else if (action == "paste" || action == "copy") {
        m_pasteFormats.pasteOrCopyCall(body, action == "paste", reply);
    } else if (action == "pasteQueue") {
        m_pasteFormats.pasteQueue(body, reply);
    } else if (action == "addItem") {
        m_edits.addItem(body, reply);
    } else if (action == "setText") {
        m_edits.setText(body, reply);
    } else if (action == "pin") {
        m_edits.pin(body, reply);
    } else if (action == "rename") {
        m_edits.rename(body, reply);
    } else if (action == "delete") {
        answer(reply, m_undo.deleteItems(decodeIds(body)));
    } else if (action == "undo") {
        auto ids = m_undo.undo();
        answer(reply, ids ? std::move(*ids) : json(false));
    } else if (action == "invalidateUndo") {
        m_undo.invalidateUndo();
        answer(reply, true);
    } else {
        return false;
    }
    return true;
}

json ClipboardCalls::items()
{
    m_app.reloadItems();
    auto forms = json::array();
    for (const auto& entry : m_app.items())
        forms.push_back(ClipboardApp::itemPageForm(entry));
    return m_app.attachItemData(std::move(forms));
}

json ClipboardCalls::itemsFrom(const json& body)
{
    auto field = [&body](const char* name) -> std::optional<std::int64_t> {
        return body.is_object() && body.contains(name) ? numberValue(body[name]) : std::nullopt;
    };
    // Pieces belong to the list the page was opened with; once it is read again, none.
    auto list = field("list");
    if (!list || *list < 0 || static_cast<std::uint64_t>(*list) != m_app.list().generation())
        return nullptr;
    const auto& entries = m_app.items();
    auto from = std::clamp<std::int64_t>(field("from").value_or(0), 0, static_cast<std::int64_t>(entries.size()));
    auto end = static_cast<std::int64_t>(entries.size());
    if (auto count = field("count"); count && *count > 0)
        end = std::min(end, from + *count);
    auto forms = json::array();
    for (auto index = from; index < end; ++index)
        forms.push_back(ClipboardApp::itemPageForm(entries[static_cast<std::size_t>(index)]));
    return { { "items", std::move(forms) }, { "more", end < static_cast<std::int64_t>(entries.size()) } };
}

void ClipboardCalls::item(std::optional<std::int64_t> id, host::BridgeReply reply)
{
    if (!id) {
        answer(reply, nullptr);
        return;
    }
    m_app.previewPayload(*id, [reply = std::move(reply)](std::optional<json> payload) { answer(reply, payload ? std::move(*payload) : json(nullptr)); });
}

json ClipboardCalls::search(const json& body)
{
    std::string query;
    if (body.is_object() && body.contains("query") && body["query"].is_string())
        query = body["query"].get<std::string>();
    auto ids = json::array();
    if (query.empty()) {
        for (const auto& entry : m_app.items())
            ids.push_back(entry.id);
        return ids;
    }
    for (const auto& entry : m_search.searchItems(m_app.items(), parseSearchQuery(query)))
        ids.push_back(entry.id);
    return ids;
}

json ClipboardCalls::image(std::optional<std::int64_t> id, double maxSide)
{
    if (!id)
        return nullptr;
    // The stored picture, also while a test drives the window.
    auto bytes = DatabaseManager::shared().fetchImage(*id);
    if (!bytes)
        return nullptr;
    auto thumbnail = host::scaledImageDataURL(*bytes, maxSide);
    return thumbnail ? json(thumbnail->url) : json(nullptr);
}

void ClipboardCalls::readImage(std::optional<std::int64_t> id, host::BridgeReply reply)
{
    if (!id)
        return refuse(reply, notAnImage(id));
    auto bytes = DatabaseManager::shared().fetchImage(*id);
    if (!bytes)
        return refuse(reply, notAnImage(id));
    auto data = std::make_shared<std::string>(std::move(*bytes));
    auto weak = m_app.controller().weakPtr();
    // Whether the bytes are a picture at all is learnt off the main loop too.
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(), [data] { return recognition::GreyBitmap::fromImageData(*data).has_value(); },
            [weak, data, id, reply = std::move(reply)](bool decodes) mutable {
                auto* controller = weak.get();
                if (!controller)
                    return;
                if (!decodes)
                    return refuse(reply, notAnImage(id));
                readImageTextAndCodes(*controller, std::move(*data),
                    [reply = std::move(reply)](std::optional<std::string> text, std::vector<ImageCode> codes) {
                        auto found = json::array();
                        for (auto& code : codes)
                            found.push_back({ { "kind", std::move(code.kind) }, { "value", std::move(code.value) } });
                        answer(reply, { { "text", text ? json(std::move(*text)) : json(nullptr) }, { "codes", std::move(found) } });
                    });
            });
}

} // namespace clipboard
