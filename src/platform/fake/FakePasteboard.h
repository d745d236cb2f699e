#pragma once

#include "platform/Pasteboard.h"

#include <map>
#include <string>
#include <utility>

namespace platform::fake {

// A named clipboard in memory, apart from the desktop's. Reads answer at once.
// copyElsewhere() acts as another program that copies.
class FakePasteboard final : public Pasteboard {
public:
    explicit FakePasteboard(std::string name = "ZelkAI.test-pasteboard")
        : m_name(std::move(name))
    {
    }

    const std::string& name() const { return m_name; }

    std::int64_t changeCount() const override { return m_changeCount; }
    std::vector<std::string> types() const override { return m_contents.types; }
    void read(ReadCompletion completion) override;
    // The PNG bytes under "image/png", the text under a text type, the GIF
    // under "image/gif"; none for a type the content does not list.
    void readData(const std::string& type, DataCompletion completion) override;
    void clear() override;
    void writeText(const std::string& text) override;
    void writeImage(const std::string& png) override;
    void writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain) override;
    void writeFiles(const std::vector<std::filesystem::path>& files) override;
    void writeGif(const std::string& gif) override;
    std::optional<PasteboardOwner> owner() const override { return m_owner; }
    int addChangeHandler(ChangeHandler handler) override;
    void removeChangeHandler(int handler) override { m_changed.erase(handler); }
    void setServedHandler(ServedHandler handler) override { m_served = std::move(handler); }
    void offerAsSelection() override { selectionOffers += m_ownContent ? 1 : 0; }
    bool seesEveryCopy() const override { return everyCopySeen; }

    // How many times the own content was offered as the primary selection.
    int selectionOffers = 0;
    // What seesEveryCopy answers.
    bool everyCopySeen = true;

    // Another program pastes: it is handed what is on the clipboard now, and
    // the owner hears of it when the content is the program's own.
    PasteboardContents pasteElsewhere();

    // Another program puts this on the clipboard; `concealed` is worked out
    // from the types. The change handler hears of it at once.
    void copyElsewhere(PasteboardContents contents, std::optional<PasteboardOwner> owner = std::nullopt);
    const PasteboardContents& contents() const { return m_contents; }

private:
    std::string m_name;
    std::int64_t m_changeCount = 0;
    PasteboardContents m_contents;
    bool m_ownContent = false;
    std::optional<PasteboardOwner> m_owner;
    ServedHandler m_served;
    std::map<int, ChangeHandler> m_changed;
    int m_lastHandler = 0;
};

} // namespace platform::fake
