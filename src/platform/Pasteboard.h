#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a read of the clipboard found. Contents the owner marked concealed (a
// password manager's) are not read: only the types and the flag come back.
struct PasteboardContents {
    std::vector<std::string> types;
    bool concealed = false;
    std::optional<std::string> text;
    // The picture on it, whatever its type, as PNG bytes.
    std::optional<std::string> png;
    // Copied files, in the order they were copied.
    std::vector<std::filesystem::path> files;
    // Formatted text, as HTML and as RTF.
    std::optional<std::string> html;
    std::optional<std::string> rtf;
    // The raw data of the source-page types offered (kSourcePageTypes), by type.
    std::map<std::string, std::string> sourcePages;
};

// The types browsers name the page of a copy with: Chromium's, as UTF-8, and
// Firefox's, as UTF-16.
inline constexpr const char* kChromiumSourceURLType = "chromium/x-source-url";
inline constexpr const char* kFirefoxSourceURLType = "text/x-moz-url-priv";
inline constexpr const char* kSourcePageTypes[] = { kChromiumSourceURLType, kFirefoxSourceURLType };

// The desktop's clipboard, one per program. Its change count moves by one for
// each new content, at once for the program's own writes; its types are the
// type names its owner offers (MIME types and the desktop's own targets).
// Each write replaces the whole content.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() const = 0;
    virtual std::vector<std::string> types() const = 0;

    // Answers on the main loop, possibly at once; never twice.
    using ReadCompletion = std::function<void(PasteboardContents contents)>;
    virtual void read(ReadCompletion completion) = 0;

    // Leaves the clipboard empty.
    virtual void clear() = 0;
    virtual void writeText(const std::string& text) = 0;
    // The file data of a picture (PNG, or another format the image loader
    // reads); the clipboard offers it as PNG.
    virtual void writeImage(const std::string& png) = 0;
    // One formatted text: as text/html, as text/rtf when there is RTF, and as plain text.
    virtual void writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain) = 0;
};

// How the types of a clipboard content read.
bool isConcealedType(const std::string& type);
bool isFilesType(const std::string& type);
bool isImageType(const std::string& type);
bool anyType(const std::vector<std::string>& types, bool (*test)(const std::string&));

} // namespace platform
