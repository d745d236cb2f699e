#pragma once

#include "host/ClipboardItem.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace platform {
struct PasteboardContents;
struct RunningApplication;
}

namespace clipboard {

class DatabaseManager;

// Posted on the main thread after each entry a copy added to the history (and
// after each text read from a copied picture). Its object is the entry as it
// was built (id 0), alive only while the post is delivered: observe it with
// core::Delivery::PostingThread.
inline constexpr const char* kClipboardDidCapture = "ClipboardDidCapture";

// Turns one clipboard content into history entries: the files of a file
// copy, a GIF as it was offered, another picture, or a link or text, with the
// program that was in front and the page of a browser copy. Copies from
// excluded programs, concealed contents and an immediate repeat of the last
// capture leave nothing; a picture over platform::kLargestPicture is logged
// and left out (a text beside it is kept). A stored picture's text, when
// there is any and the feature is on, is read on a worker and filed right
// below it.
class ClipboardCapture {
public:
    ClipboardCapture(core::Environment& environment, DatabaseManager& database);
    ~ClipboardCapture();
    ClipboardCapture(const ClipboardCapture&) = delete;
    ClipboardCapture& operator=(const ClipboardCapture&) = delete;

    // `frontmost`: the program that made the copy: the clipboard's owner, or
    // the program in front when the change was seen.
    void captureClipboard(const platform::PasteboardContents& contents, const std::optional<platform::RunningApplication>& frontmost);

    // What the last capture kept, by kind; only the last kind's is non-zero.
    std::size_t lastTextHash() const { return m_lastTextHash; }
    std::size_t lastImageHash() const { return m_lastImageHash; }
    std::size_t lastFilePathHash() const { return m_lastFilePathHash; }
    // The program put this on the clipboard itself: the same content copied
    // right after is a repeat. The other kinds' hashes stay.
    void wroteText(const std::string& text);
    void wroteImage(const std::string& bytes);
    void wroteFilePath(const std::string& path);

private:
    // What a picture's text child takes from its stored picture.
    struct ImageParent {
        double orderIndex = 0;
        bool isPinned = false;
        std::optional<std::chrono::system_clock::time_point> pinnedAt;
        std::chrono::system_clock::time_point createdAt;
        std::optional<std::string> sourceApp;
        std::optional<std::string> sourceURL;
    };

    // The size of a picture the copy offered over platform::kLargestPicture.
    static std::optional<std::size_t> oversizedPicture(const platform::PasteboardContents& contents);
    bool isExcluded(const std::optional<platform::RunningApplication>& frontmost) const;
    bool captureFiles(const platform::PasteboardContents& contents, const std::optional<std::string>& sourceApp);
    void captureGif(const std::string& gif, host::ClipboardItem item);
    void captureImage(const std::string& png, host::ClipboardItem item);
    void captureText(const std::string& text, host::ClipboardItem origin);
    // Inserts the entry and announces it when the store kept it.
    std::optional<std::int64_t> store(const host::ClipboardItem& item);
    void addImageTextChild(std::string imageData, ImageParent parent);
    void fileImageText(const std::string& text, const ImageParent& parent);
    void keepOnly(std::size_t& kept, std::size_t hash);

    core::Environment& m_environment;
    DatabaseManager& m_database;
    std::size_t m_lastTextHash = 0;
    std::size_t m_lastImageHash = 0;
    std::size_t m_lastFilePathHash = 0;
    // Recognitions still running hold it weakly: nothing is filed once the capture is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace clipboard
