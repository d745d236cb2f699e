#pragma once

#include "host/ClipboardItem.h"

#include <cstdint>
#include <string>

namespace core {
class Environment;
}

namespace platform {
class Pasteboard;
}

namespace clipboard {

// The program's writer of the desktop clipboard, one per environment. Each
// write records the clipboard's change count after it, so a watcher of the
// clipboard can tell the program's own writes from other programs' copies.
class ClipboardManager final : public host::PasteboardWriter {
public:
    explicit ClipboardManager(core::Environment& environment);
    static ClipboardManager& shared();

    // Replaces the clipboard's content with the entry: a text or link entry's
    // text, an image entry's picture. Without that content the clipboard is
    // left empty.
    void copyToPasteboard(const host::ClipboardItem& item) override;
    // Replaces it with formatted text: the HTML, RTF made of it, and the plain text.
    void copyRichTextToPasteboard(const std::string& html, const std::string& plain);
    // Ctrl+V for whatever has the keyboard, when the desktop lets the program
    // send keys; nothing otherwise.
    void postCommandV() override;

    std::int64_t lastChangeCount() const { return m_lastChangeCount; }

private:
    core::Environment& m_environment;
    std::int64_t m_lastChangeCount = 0;
};

} // namespace clipboard
