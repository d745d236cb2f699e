#include "mainwindow/ChatTranscript.h"

#include "core/Base64.h"
#include "core/ConfinedFile.h"
#include "registry/HostSupportFolder.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <ctime>
#include <mutex>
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


// Where one element of the array lies in the text.
struct Span {
    std::size_t offset;
    std::size_t length;
};

bool isJSONSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The top-level elements of a text that is one JSON array, found without
// decoding them; nothing when the text is not shaped as one array. What an
// element holds is checked when it is decoded.
std::optional<std::vector<Span>> indexElements(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipSpace = [&] {
        while (i < n && isJSONSpace(text[i]))
            ++i;
    };
    skipSpace();
    if (i >= n || text[i] != '[')
        return std::nullopt;
    ++i;
    skipSpace();
    std::vector<Span> spans;
    if (i < n && text[i] == ']') {
        ++i;
        skipSpace();
        return i == n ? std::optional(spans) : std::nullopt;
    }
    while (true) {
        skipSpace();
        std::size_t start = i;
        std::size_t depth = 0;
        while (i < n) {
            char c = text[i];
            if (c == '"') {
                for (++i; i < n && text[i] != '"'; ++i)
                    if (text[i] == '\\')
                        ++i;
                if (i >= n)
                    return std::nullopt;
            } else if (c == '[' || c == '{') {
                ++depth;
            } else if (c == ']' || c == '}') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
            ++i;
        }
        if (i >= n || text[i] == '}')
            return std::nullopt;
        std::size_t end = i;
        while (end > start && isJSONSpace(text[end - 1]))
            --end;
        if (end == start)
            return std::nullopt;
        spans.push_back({ start, end - start });
        if (text[i++] == ',')
            continue;
        skipSpace();
        return i == n ? std::optional(std::move(spans)) : std::nullopt;
    }
}

std::optional<ChatEntry> decodeElement(std::string_view text)
{
    auto parsed = core::parseJson(text);
    if (!parsed.has_value())
        return std::nullopt;
    return entryFrom(parsed.value());
}

// A builder's turn the page draws with its version, so that the Versions tab
// can lead to it.
bool isVersionedTurn(const ChatEntry& entry)
{
    return entry.type == "zelk" && entry.steps && entry.version;
}

// Marks the result entry's dictionary: Open, and Undo while its version is the head.
void markResult(json& dictionary, const ChatEntry& entry, const std::optional<std::string>& head)
{
    bool mayUndo = entry.undoable.value_or(false) || (!entry.undoable && !entry.open);
    dictionary["undoable"] = mayUndo && entry.version && head && *entry.version == *head;
    dictionary["open"] = true;
    putIfSet(dictionary, "also", entry.also);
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

// The text of the file as the transcript holds it, with its index. Never
// changed once made: an append makes the next one, so a worker may read a
// text while the main thread appends.
struct ChatTranscript::Text {
    std::string bytes;
    std::vector<Span> elements;

    std::size_t size() const { return elements.size(); }
    std::string_view element(std::size_t index) const
    {
        return std::string_view(bytes).substr(elements[index].offset, elements[index].length);
    }
    // The result entry, worked out once by whoever needs it first.
    std::optional<std::size_t> resultIndex() const
    {
        std::call_once(m_resultOnce, [this] {
            // Rule 1 from the newest entry back; rule 2 over what was decoded on the way.
            std::vector<ChatEntry> passed;
            for (std::size_t i = size(); i-- > 0;) {
                auto entry = decodeElement(element(i));
                if (!entry)
                    return;
                if (entry->undoable.value_or(false) || entry->open.value_or(false)) {
                    m_result = i;
                    return;
                }
                passed.push_back(std::move(*entry));
            }
            for (std::size_t k = 0; k < passed.size(); ++k) {
                const auto& entry = passed[k];
                if (entry.type == "zelk" && entry.version && entry.steps && !entry.error.value_or(false)) {
                    m_result = size() - 1 - k;
                    return;
                }
            }
        });
        return m_result;
    }

private:
    mutable std::once_flag m_resultOnce;
    mutable std::optional<std::size_t> m_result;
};

// What the transcript shares with the worker that reads it. The worker sets
// `text` once the file is indexed and the rest once it is decoded, and then
// leaves the state to the main thread.
struct ChatTranscript::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool readInTurn = false;
    bool indexed = false;
    bool decoded = false;
    std::shared_ptr<const Text> text = std::make_shared<Text>();
    // Set once checked.
    std::vector<ChatLine> lines;
    std::vector<std::pair<std::string, std::size_t>> versions;
    bool undecodable = false;
    bool keepAsideFirst = false;
    // Work that waits for the index, run by the reader as soon as it stands.
    std::vector<std::function<void()>> whenIndexed;
    // Calls waiting for the decoded list, posted to the main loop then.
    std::vector<std::function<void()>> whenDecoded;

    std::shared_ptr<const Text> currentText()
    {
        std::lock_guard lock(mutex);
        return text;
    }
    void waitUntilDecoded()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return decoded; });
    }
};

namespace {

// Decodes each element in turn, keeping of it only its type and words and,
// for a builder's turn, its version. When an element is not as this program
// writes it (keys it does not know, other spacing), `canonical` gets the whole
// text as it would write it. False when an element cannot be decoded.
bool checkText(const std::string_view bytes, const std::vector<Span>& elements, std::vector<ChatLine>& lines,
    std::vector<std::pair<std::string, std::size_t>>& versions, std::optional<std::string>& canonical)
{
    auto startCanonical = [&](std::size_t upTo) {
        canonical.emplace();
        canonical->reserve(bytes.size());
        canonical->assign("[");
        for (std::size_t k = 0; k < upTo; ++k) {
            if (k > 0)
                *canonical += ',';
            *canonical += bytes.substr(elements[k].offset, elements[k].length);
        }
    };
    lines.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto element = bytes.substr(elements[i].offset, elements[i].length);
        auto entry = decodeElement(element);
        if (!entry)
            return false;
        if (isVersionedTurn(*entry))
            versions.emplace_back(*entry->version, i);
        auto written = encodeChatEntries({ *entry });
        // The element without the list's brackets.
        auto own = written ? std::string_view(*written).substr(1, written->size() - 2) : element;
        std::size_t expectedOffset = i == 0 ? 1 : elements[i - 1].offset + elements[i - 1].length + 1;
        if (!canonical && (own != element || elements[i].offset != expectedOffset))
            startCanonical(i);
        if (canonical) {
            if (i > 0)
                *canonical += ',';
            *canonical += own;
        }
        lines.push_back({ std::move(entry->type), std::move(entry->text) });
    }
    if (!canonical && !elements.empty() && bytes.size() != elements.back().offset + elements.back().length + 1)
        startCanonical(elements.size());
    if (canonical)
        *canonical += ']';
    return true;
}

} // namespace

void ChatTranscript::readFile(const std::shared_ptr<State>& state, const std::filesystem::path& file, core::EventLoop* loop)
{
    // A file that cannot be read is an empty transcript; one that can but is
    // no transcript is also kept aside before the next write.
    auto read = core::readTextFile(file);
    auto text = std::make_shared<Text>();
    bool undecodable = false;
    if (read.has_value()) {
        text->bytes = std::move(read).value();
        if (auto elements = indexElements(text->bytes))
            text->elements = std::move(*elements);
        else
            undecodable = true;
    }
    if (undecodable)
        text = std::make_shared<Text>();

    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(state->mutex);
        state->text = text;
        state->indexed = true;
        waiting = std::exchange(state->whenIndexed, {});
    }
    state->changed.notify_all();
    for (auto& work : waiting)
        work();

    std::vector<ChatLine> lines;
    std::vector<std::pair<std::string, std::size_t>> versions;
    std::optional<std::string> canonical;
    if (!undecodable && !checkText(text->bytes, text->elements, lines, versions, canonical)) {
        undecodable = true;
        lines.clear();
        versions.clear();
        text = std::make_shared<Text>();
    }
    // Appends go on from the text as this program writes it: keys it does not
    // know are gone from the file after the next append.
    if (!undecodable && canonical) {
        auto rewritten = std::make_shared<Text>();
        rewritten->bytes = std::move(*canonical);
        rewritten->elements = indexElements(rewritten->bytes).value_or(std::vector<Span> {});
        text = std::move(rewritten);
    }
    std::vector<std::function<void()>> told;
    {
        std::lock_guard lock(state->mutex);
        state->text = text;
        state->lines = std::move(lines);
        state->versions = std::move(versions);
        state->undecodable = undecodable;
        state->keepAsideFirst = undecodable;
        state->decoded = true;
        told = std::exchange(state->whenDecoded, {});
    }
    state->changed.notify_all();
    if (loop) {
        for (auto& tell : told)
            loop->post(std::move(tell));
    } else {
        for (auto& tell : told)
            tell();
    }
}

ChatTranscript ChatTranscript::load(const std::filesystem::path& supportFolder)
{
    ChatTranscript transcript;
    transcript.m_file = supportFolder / kFileName;
    transcript.m_state = std::make_shared<State>();
    std::error_code error;
    auto size = std::filesystem::file_size(transcript.m_file, error);
    if (error || size <= kReadInTurnLimit) {
        transcript.m_state->readInTurn = true;
        readFile(transcript.m_state, transcript.m_file, nullptr);
        return transcript;
    }
    auto& loop = core::env().loop();
    core::globalQueue(core::QueuePriority::UserInitiated).async([state = transcript.m_state, file = transcript.m_file, &loop] {
        readFile(state, file, &loop);
    });
    return transcript;
}

ChatEntries ChatTranscript::entries() const
{
    m_state->waitUntilDecoded();
    auto text = m_state->currentText();
    ChatEntries entries;
    entries.reserve(text->size());
    for (std::size_t i = 0; i < text->size(); ++i) {
        auto entry = decodeElement(text->element(i));
        if (!entry)
            return {};
        entries.push_back(std::move(*entry));
    }
    return entries;
}

const std::vector<ChatLine>& ChatTranscript::lines() const
{
    m_state->waitUntilDecoded();
    return m_state->lines;
}

void ChatTranscript::append(ChatEntry entry)
{
    auto& state = *m_state;
    state.waitUntilDecoded();
    auto element = encodeChatEntries({ entry });
    if (element && isVersionedTurn(entry))
        state.versions.emplace_back(*entry.version, state.text->size());
    if (!element)
        return;
    state.lines.push_back({ std::move(entry.type), std::move(entry.text) });
    // The element without the list's brackets goes in before the closing one.
    std::string_view added = std::string_view(*element).substr(1, element->size() - 2);
    auto next = std::make_shared<Text>();
    const auto& bytes = state.text->bytes;
    next->elements = state.text->elements;
    if (next->elements.empty()) {
        next->bytes.reserve(added.size() + 2);
        next->bytes = "[";
    } else {
        next->bytes.reserve(bytes.size() + added.size() + 1);
        next->bytes.assign(bytes, 0, bytes.size() - 1);
        next->bytes += ',';
    }
    next->elements.push_back({ next->bytes.size(), added.size() });
    next->bytes += added;
    next->bytes += ']';
    {
        std::lock_guard lock(state.mutex);
        state.text = next;
    }
    // The file goes through the host's one guarded writer of support files:
    // a link planted for the support folder or the file is never followed.
    auto owner = m_file.parent_path().parent_path();
    if (state.keepAsideFirst) {
        if (registry::existingHostSupportFolder(owner))
            keepAside(m_file);
        state.keepAsideFirst = false;
    }
    auto written = registry::writeHostSupportFile(owner, m_file.filename(), next->bytes);
    if (!written.has_value())
        core::logLine("The chat transcript " + m_file.string() + " could not be written: " + written.error().message());
}

void ChatTranscript::readPage(std::optional<std::size_t> before, std::size_t count, HeadLookup head, PageRead done)
{
    count = std::clamp<std::size_t>(count, 1, kMostPageEntries);
    auto state = m_state;
    auto* loop = state->readInTurn ? nullptr : &core::env().loop();
    // The text as it is now, or, before the index stands, as it is read: the
    // entries appended after the request go to the page on their own.
    auto work = [state, loop, before, count, head = std::move(head), folder = folder(), done = std::move(done)](
                    std::shared_ptr<const Text> text) mutable {
        if (!text)
            text = state->currentText();
        std::size_t total = text->size();
        std::size_t end = std::min(before.value_or(total), total);
        std::size_t first = end > count ? end - count : 0;
        auto result = text->resultIndex();
        json list = json::array();
        for (std::size_t i = first; i < end; ++i) {
            auto entry = decodeElement(text->element(i));
            if (!entry) {
                // One bad entry spoils the transcript, as at load time.
                list = json::array();
                first = total = 0;
                break;
            }
            auto dictionary = versionEntry(*entry, folder);
            if (result == i && entry->type == "zelk")
                markResult(dictionary, *entry, head ? head() : std::nullopt);
            list.push_back(std::move(dictionary));
        }
        if (!loop) {
            done(std::move(list), first, total);
            return;
        }
        loop->post([done = std::move(done), list = std::move(list), first, total]() mutable { done(std::move(list), first, total); });
    };
    if (!loop) {
        work(state->currentText());
        return;
    }
    std::shared_ptr<const Text> now;
    {
        std::lock_guard lock(state->mutex);
        if (!state->indexed) {
            state->whenIndexed.push_back([work = std::move(work)]() mutable { work(nullptr); });
            return;
        }
        now = state->text;
    }
    core::globalQueue(core::QueuePriority::UserInitiated).async([work = std::move(work), now]() mutable { work(now); });
}

void ChatTranscript::readVersions(VersionsRead done)
{
    auto tell = [state = m_state, done = std::move(done)] {
        if (state->undecodable)
            done(std::nullopt);
        else
            done(state->versions);
    };
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->decoded) {
            m_state->whenDecoded.push_back(std::move(tell));
            return;
        }
    }
    tell();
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
    markResult(list[*result], entries[*result], head);
    return list;
}

} // namespace mainwindow
