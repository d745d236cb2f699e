#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core {
class EventLoop;
}

namespace mainwindow {

// One kept message of the chat. Optional fields that are not set are absent
// from the file.
struct ChatEntry {
    std::string type; // "user", "zelk", "error", "assistant", "interrupted", "event"
    std::string text;
    std::optional<std::vector<std::string>> images; // ".support/attachments/<name>", relative to the transcript's folder
    std::optional<bool> error;
    std::optional<bool> muted;
    std::optional<std::vector<std::vector<std::string>>> steps;
    std::optional<long long> secs;
    std::optional<std::string> version;
    std::optional<std::string> versionTitle;
    std::optional<std::string> kind;
    std::optional<bool> undoable;
    std::optional<bool> open;
    std::optional<std::string> also;

    bool operator==(const ChatEntry&) const = default;
};

using ChatEntries = std::vector<ChatEntry>;

// Who said what in one entry: all a run needs of the chat before it.
struct ChatLine {
    std::string type;
    std::string text;
};

// The file text of a transcript: one compact array, unset fields left out,
// every "/" written "\/". Nothing when a text is not valid UTF-8.
std::optional<std::string> encodeChatEntries(const ChatEntries& entries);
// Nothing when the text is not an array of entries (one bad element spoils it).
std::optional<ChatEntries> decodeChatEntries(const std::string& text);

// The transcript of one project (or of an app outside every project), kept
// with the chat.json it was read from: appends always go back to that file,
// whatever app is current by then.
//
// The file is indexed (the place of each entry in its text), so that the page
// is given the newest entries first and older ones as it asks for them, each
// range decoded on its own. A file larger than kReadInTurnLimit is read,
// indexed and checked on a worker: the newest entries go to the page as soon
// as the index stands, and the whole list is checked after them. Only the
// text, its index and each entry's type and words stay in memory.
class ChatTranscript {
public:
    static constexpr std::uintmax_t kReadInTurnLimit = 64 * 1024;
    // The entries the page gets at a time, and at most when it asks for more.
    static constexpr std::size_t kPageEntries = 50;
    static constexpr std::size_t kMostPageEntries = 500;

    // Reads `<support folder>/chat.json`, the support folder being a folder's
    // ".support"; a missing, unreadable or undecodable file reads as empty.
    // Appends write it as the host's other support files are written.
    static ChatTranscript load(const std::filesystem::path& supportFolder);

    // The whole list, decoded from the text; waits for the worker when it
    // has not checked the text yet.
    ChatEntries entries() const;
    // Each entry's type and words; waits as entries() does.
    const std::vector<ChatLine>& lines() const;
    const std::filesystem::path& file() const { return m_file; }
    // The folder its pictures and versions belong to: the one that holds the support folder.
    std::filesystem::path folder() const { return m_file.parent_path().parent_path(); }

    // Appends the entry and writes the whole list. The folder is created when
    // missing; an undecodable file found at load time is first kept aside as
    // "chat.json.bad-<time>". Failures leave the entry in memory only.
    void append(ChatEntry entry);

    // Up to `count` entries before `before` (the newest with none), as the
    // page's dictionaries with the result entry marked for the commit `head`
    // answers (see transcriptPageList), with the index of the first of them
    // and the count of all entries. Told on the main loop, or at once when
    // the file was read in the caller's turn. `head` is asked only when the
    // result entry is among them, on the thread that reads them (a worker,
    // unless the file was read in the caller's turn). An entry that cannot be
    // decoded makes the whole transcript empty, as at load time.
    using PageRead = std::function<void(nlohmann::json list, std::size_t first, std::size_t total)>;
    using HeadLookup = std::function<std::optional<std::string>()>;
    void readPage(std::optional<std::size_t> before, std::size_t count, HeadLookup head, PageRead done);
    // The versions of the builder's turns with the index of their entries,
    // once the whole list is decoded; nothing when it cannot be.
    using VersionsRead = std::function<void(std::optional<std::vector<std::pair<std::string, std::size_t>>> versions)>;
    void readVersions(VersionsRead done);

private:
    struct Text;
    struct State;
    static void readFile(const std::shared_ptr<State>& state, const std::filesystem::path& file, core::EventLoop* loop);

    std::filesystem::path m_file;
    std::shared_ptr<State> m_state;
};

// A stored picture as a data URL. Only files beneath
// `<folder>/.support/attachments/` are read, with no link leading out, and up
// to a size cap; nothing otherwise or when the file cannot be read.
std::optional<std::string> imageDataURL(const std::string& path, const std::filesystem::path& folder);

// The page's dictionary for one entry: pictures as data URLs relative to
// `folder`, never "undoable", "open" or "also".
nlohmann::json versionEntry(const ChatEntry& entry, const std::filesystem::path& folder);

// The index of the one entry that may still offer Open and Undo.
std::optional<size_t> resultEntryIndex(const ChatEntries& entries);

// The whole transcript for the page's load call: each entry's dictionary, with
// the result entry marked open, and undoable while its version is `head`.
nlohmann::json transcriptPageList(const ChatEntries& entries, const std::filesystem::path& folder,
    const std::optional<std::string>& head);

} // namespace mainwindow
