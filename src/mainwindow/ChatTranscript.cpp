#include "mainwindow/ChatTranscript.h"

#include "core/Base64.h"
#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <system_error>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr const char* kFileName = "chat.json";
constexpr const char* kAttachmentsPrefix = ".support/attachments/";
// No picture a person attaches comes near this; a larger file is left out.
constexpr std::uint64_t kPictureSizeLimit = 32 * 1024 * 1024;

template<typename Object, typename T>
void putIfSet(Object& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

// The fields in their declaration order.
nlohmann::ordered_json entryJSON(const ChatEntry& entry)
{
    auto object = nlohmann::ordered_json::object();
    object["type"] = entry.type;
    object["text"] = entry.text;
    putIfSet(object, "images", entry.images);
    putIfSet(object, "error", entry.error);
    putIfSet(object, "muted", entry.muted);
    putIfSet(object, "steps", entry.steps);
    putIfSet(object, "secs", entry.secs);
    putIfSet(object, "version", entry.version);
    putIfSet(object, "versionTitle", entry.versionTitle);
    putIfSet(object, "kind", entry.kind);
    putIfSet(object, "undoable", entry.undoable);
    putIfSet(object, "open", entry.open);
    putIfSet(object, "also", entry.also);
    return object;
}

// Reads one optional key; false when it holds a value of another type. A
// null counts as absent.
template<typename T>
bool readOptional(const json& object, const char* key, std::optional<T>& out)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return true;
    if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return false;
        out = it->get<bool>();
    } else if constexpr (std::is_same_v<T, long long>) {
        if (!it->is_number_integer())
            return false;
        out = it->get<long long>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return false;
        out = it->get<std::string>();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_string(); }))
            return false;
        out = it->get<std::vector<std::string>>();
    } else {
        if (!it->is_array())
            return false;
        for (const auto& step : *it)
            if (!step.is_array() || !std::all_of(step.begin(), step.end(), [](const json& v) { return v.is_string(); }))
                return false;
        out = it->get<std::vector<std::vector<std::string>>>();
    }
    return true;
}

std::optional<ChatEntry> entryFrom(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    auto type = object.find("type");
    auto text = object.find("text");
    if (type == object.end() || !type->is_string() || text == object.end() || !text->is_string())
        return std::nullopt;
    ChatEntry entry;
    entry.type = type->get<std::string>();
    entry.text = text->get<std::string>();
    bool ok = readOptional(object, "images", entry.images) && readOptional(object, "error", entry.error)
        && readOptional(object, "muted", entry.muted) && readOptional(object, "steps", entry.steps)
        && readOptional(object, "secs", entry.secs) && readOptional(object, "version", entry.version)
        && readOptional(object, "versionTitle", entry.versionTitle) && readOptional(object, "kind", entry.kind)
        && readOptional(object, "undoable", entry.undoable) && readOptional(object, "open", entry.open)
        && readOptional(object, "also", entry.also);
    if (!ok)
        return std::nullopt;
    return entry;
}

std::string utcStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Moves an undecodable transcript out of the way so that the next write
// does not replace it unseen.
void keepAside(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return;
    auto aside = file;
    aside += ".bad-" + utcStamp();
    for (int n = 2; std::filesystem::exists(aside, error); ++n) {
        aside = file;
        aside += ".bad-" + utcStamp() + "-" + std::to_string(n);
    }
    std::filesystem::rename(file, aside, error);
    if (error)
        core::logLine("The unreadable chat transcript " + file.string() + " could not be kept aside: " + error.message());
    else
        core::logLine("The chat transcript " + file.string() + " could not be read; it was kept as " + aside.string());
}

} // namespace

std::optional<std::string> encodeChatEntries(const ChatEntries& entries)
{
    auto list = nlohmann::ordered_json::array();
    for (const auto& entry : entries)
        list.push_back(entryJSON(entry));
    std::string text;
    try {
        text = list.dump();
    } catch (const nlohmann::ordered_json::exception&) {
        return std::nullopt;
    }
    // Every "/" of the dump lies inside a string.
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<ChatEntries> decodeChatEntries(const std::string& text)
{
    auto parsed = core::parseJson(text);
    if (!parsed.has_value() || !parsed.value().is_array())
        return std::nullopt;
    ChatEntries entries;
    entries.reserve(parsed.value().size());
    for (const auto& element : parsed.value()) {
        auto entry = entryFrom(element);
        if (!entry)
            return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

ChatTranscript ChatTranscript::load(const std::filesystem::path& supportFolder)
{
    ChatTranscript transcript;
    transcript.m_file = supportFolder / kFileName;
    auto text = core::readTextFile(transcript.m_file);
    if (!text.has_value())
        return transcript;
    if (auto entries = decodeChatEntries(text.value()))
        transcript.m_entries = std::move(*entries);
    else
        transcript.m_keepAsideFirst = true;
    return transcript;
}

void ChatTranscript::append(ChatEntry entry)
{
    m_entries.push_back(std::move(entry));
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    auto text = encodeChatEntries(m_entries);
    if (!text)
        return;
    if (m_keepAsideFirst) {
        keepAside(m_file);
        m_keepAsideFirst = false;
    }
    auto written = core::writeFileAtomically(m_file, *text);
    if (!written.has_value())
        core::logLine("The chat transcript " + m_file.string() + " could not be written: " + written.error().message());
}

std::optional<std::string> imageDataURL(const std::string& path, const std::filesystem::path& folder)
{
    std::string_view prefix = kAttachmentsPrefix;
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    auto name = std::filesystem::path(path.substr(prefix.size())).lexically_normal();
    if (name.empty() || name.is_absolute() || *name.begin() == "..")
        return std::nullopt;
    // The attachments folder itself must lie where it is named, not behind a link.
    std::error_code error;
    auto attachments = folder / ".support" / "attachments";
    auto real = std::filesystem::canonical(attachments, error);
    auto realFolder = std::filesystem::canonical(folder, error);
    if (error || real != realFolder / ".support" / "attachments")
        return std::nullopt;
    auto bytes = core::readConfinedFile(real, name, kPictureSizeLimit);
    if (!bytes.has_value())
        return std::nullopt;
    auto type = name.extension().string();
    if (!type.empty())
        type.erase(0, 1);
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    if (type == "jpg")
        type = "jpeg";
    return "data:image/" + type + ";base64," + core::encodeBase64(bytes.value());
}

nlohmann::json versionEntry(const ChatEntry& entry, const std::filesystem::path& folder)
{
    json dictionary = json::object();
    dictionary["type"] = entry.type;
    dictionary["text"] = entry.text;
    if (entry.images) {
        json urls = json::array();
        for (const auto& path : *entry.images)
            if (auto url = imageDataURL(path, folder))
                urls.push_back(std::move(*url));
        dictionary["images"] = std::move(urls);
    }
    putIfSet(dictionary, "error", entry.error);
    putIfSet(dictionary, "muted", entry.muted);
    putIfSet(dictionary, "steps", entry.steps);
    putIfSet(dictionary, "secs", entry.secs);
    putIfSet(dictionary, "version", entry.version);
    putIfSet(dictionary, "versionTitle", entry.versionTitle);
    putIfSet(dictionary, "kind", entry.kind);
    return dictionary;
}

std::optional<size_t> resultEntryIndex(const ChatEntries& entries)
{
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].undoable.value_or(false) || entries[i].open.value_or(false))
            return i;
    for (size_t i = entries.size(); i-- > 0;) {
        const auto& entry = entries[i];
        if (entry.type == "zelk" && entry.version && entry.steps && !entry.error.value_or(false))
            return i;
    }
    return std::nullopt;
}

nlohmann::json transcriptPageList(const ChatEntries& entries, const std::filesystem::path& folder,
    const std::optional<std::string>& head)
{
    json list = json::array();
    for (const auto& entry : entries)
        list.push_back(versionEntry(entry, folder));
    auto result = resultEntryIndex(entries);
    if (!result || entries[*result].type != "zelk")
        return list;
    const auto& entry = entries[*result];
    auto& dictionary = list[*result];
    bool mayUndo = entry.undoable.value_or(false) || (!entry.undoable && !entry.open);
    dictionary["undoable"] = mayUndo && entry.version && head && *entry.version == *head;
    dictionary["open"] = true;
    putIfSet(dictionary, "also", entry.also);
    return list;
}

} // namespace mainwindow
