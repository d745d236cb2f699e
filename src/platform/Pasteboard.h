#pragma once

#include <cstddef>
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
    // The bytes offered as image/gif, as they are: an animation stays one.
    std::optional<std::string> gif;
    // The size of a picture on it that was left out for being over
    // kLargestPicture; zero when none was.
    std::size_t skippedPictureBytes = 0;
};

// The program that put a content on the clipboard, as the desktop tells it.
struct PasteboardOwner {
    int processId = 0;
    // The file name of its executable ("xfce4-screenshooter").
    std::string executable;
    // The id (without ".desktop") and the name of its desktop entry, when one runs it.
    std::optional<std::string> desktopId;
    std::optional<std::string> name;
    bool operator==(const PasteboardOwner&) const = default;
};

// A picture's bytes as offered, past which a read leaves it out.
inline constexpr std::size_t kLargestPicture = std::size_t(32) << 20;

// The types browsers name the page of a copy with: Chromium's, as UTF-8, and
// Firefox's, as UTF-16.
inline constexpr const char* kChromiumSourceURLType = "chromium/x-source-url";
inline constexpr const char* kFirefoxSourceURLType = "text/x-moz-url-priv";
inline constexpr const char* kSourcePageTypes[] = { kChromiumSourceURLType, kFirefoxSourceURLType };
inline constexpr const char* kGifType = "image/gif";
inline constexpr const char* kURIListType = "text/uri-list";
inline constexpr const char* kGnomeCopiedFilesType = "x-special/gnome-copied-files";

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
    // The bytes offered under one type, exactly as the owner gives them; none
    // when it offers nothing there. Answers on the main loop, never twice.
    using DataCompletion = std::function<void(std::optional<std::string> data)>;
    virtual void readData(const std::string& type, DataCompletion completion) = 0;

    // Leaves the clipboard empty.
    virtual void clear() = 0;
    virtual void writeText(const std::string& text) = 0;
    // The file data of a picture (PNG, or another format the image loader
    // reads); the clipboard offers it as PNG. Bytes that don't decode are
    // offered as they are, as image/tiff.
    virtual void writeImage(const std::string& png) = 0;
    // One formatted text: as text/html, as text/rtf when there is RTF, and as plain text.
    virtual void writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain) = 0;
    // Files a file manager pastes: as text/uri-list and as
    // x-special/gnome-copied-files ("copy", then one URI a line).
    virtual void writeFiles(const std::vector<std::filesystem::path>& files) = 0;
    // GIF bytes as image/gif exactly as given (an animation stays one), then
    // the picture's other image types when the bytes decode.
    virtual void writeGif(const std::string& gif) = 0;

    // The program whose content is on the clipboard now, when the desktop
    // tells; none for the program's own content.
    virtual std::optional<PasteboardOwner> owner() const = 0;
    // Called on the main loop as soon as the change count moved for another
    // program's content, where the desktop sends notice of a new owner.
    using ChangeHandler = std::function<void()>;
    virtual int addChangeHandler(ChangeHandler handler) = 0;
    virtual void removeChangeHandler(int handler) = 0;

    // Called on the main loop, after the fact, each time another program was
    // handed the program's own current content (a paste of it); never for an
    // older content. One handler; none clears it.
    using ServedHandler = std::function<void()>;
    virtual void setServedHandler(ServedHandler handler) = 0;
    // Offers the program's own current content also as the primary
    // selection, which X terminals paste with Shift+Insert, until either is
    // replaced; nothing when another program's content is on the clipboard.
    // A paste of it counts as one of the clipboard's for the served handler.
    virtual void offerAsSelection() = 0;

    // False where copies made in some programs reach the program only once
    // one of its windows or an X11 program is in front: a Wayland session
    // whose compositor lets no program watch its clipboard.
    virtual bool seesEveryCopy() const = 0;
};

// How the types of a clipboard content read. A concealed type (any case of
// "concealed" or "autogenerated" in its name, or a password manager's hint)
// marks content that is not to be kept.
bool isConcealedType(const std::string& type);
bool isFilesType(const std::string& type);
bool isImageType(const std::string& type);
bool anyType(const std::vector<std::string>& types, bool (*test)(const std::string&));

} // namespace platform
