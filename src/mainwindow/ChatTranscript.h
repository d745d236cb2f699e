#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The file text of a transcript: one compact array, unset fields left out,
// every "/" written "\/". Nothing when a text is not valid UTF-8.
std::optional<std::string> encodeChatEntries(const ChatEntries& entries);
// Nothing when the text is not an array of entries (one bad element spoils it).
std::optional<ChatEntries> decodeChatEntries(const std::string& text);

// The transcript of one project (or of an app outside every project), kept
// with the chat.json it was read from: appends always go back to that file,
// whatever app is current by then.
class ChatTranscript {
public:
    // Reads `<support folder>/chat.json`; a missing, unreadable or undecodable
    // file reads as empty.
    static ChatTranscript load(const std::filesystem::path& supportFolder);

    const ChatEntries& entries() const { return m_entries; }
    const std::filesystem::path& file() const { return m_file; }

    // Appends the entry and writes the whole list. The folder is created when
    // missing; an undecodable file found at load time is first kept aside as
    // "chat.json.bad-<time>". Failures leave the entry in memory only.
    void append(ChatEntry entry);

private:
    std::filesystem::path m_file;
    ChatEntries m_entries;
    bool m_keepAsideFirst = false;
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
