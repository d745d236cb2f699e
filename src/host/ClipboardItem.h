#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

enum class ClipboardItemType {
    Text,
    Image,
    File,
    Link,
};

// The stored names: "text", "image", "file" and "link"; none for any other text.
std::string_view clipboardItemTypeRawValue(ClipboardItemType type);
std::optional<ClipboardItemType> clipboardItemTypeFromRawValue(std::string_view rawValue);

// One clipboard entry: what the history keeps of a copy, and what a paste or
// a copy puts on the clipboard. An entry with id 0 is not in the history.
// Entries are the same entry when their ids are equal, whatever they hold.
struct ClipboardItem {
    std::int64_t id = 0;
    ClipboardItemType type = ClipboardItemType::Text;
    std::optional<std::string> textContent;
    // The picture's file data (PNG or another image format).
    std::optional<std::string> imageData;
    std::string preview;
    std::optional<std::string> sourceApp;
    std::optional<std::string> sourceURL;
    std::chrono::system_clock::time_point createdAt;
    bool isPinned = false;
    std::optional<std::chrono::system_clock::time_point> pinnedAt;
    std::optional<std::string> filePath;
    std::optional<std::string> linkURL;
    std::optional<std::string> customTitle;
    // The list shows the higher index first; values need not be whole or distinct.
    double orderIndex = 0;

    bool operator==(const ClipboardItem& other) const { return id == other.id; }
};

// Posted, with no object, before a paste from an app window writes the clipboard.
inline constexpr const char* kDidPasteFromWindow = "ZelkDidPasteFromWindow";

// What a paste needs of the clipboard code: the entry written to the
// clipboard, and the paste keys pressed into whatever has the keyboard.
class PasteboardWriter {
public:
    virtual ~PasteboardWriter() = default;
    virtual void copyToPasteboard(const ClipboardItem& item) = 0;
    virtual void postCommandV() = 0;
};

} // namespace host
