#pragma once

#include "platform/Pasteboard.h"
#include "platform/gtk/ClipboardTakeover.h"

#include <map>
#include <memory>

typedef struct _GtkClipboard GtkClipboard;

namespace core {
class EventLoop;
}

namespace platform::gtk {

struct OwnedContent;
class WaylandClipboardWatch;
class X11Selection;

// The X11 CLIPBOARD selection. X keeps no change count: an owner change by
// another program counts once its targets and its program are known (the
// targets become the types), and the change handler hears of it then; the
// program's own writes count at once, and the owner change they cause later
// is passed over. The desktop's clipboard manager taking over the content
// just before is no change of its own (ClipboardTakeover). Reads ask the
// owner and answer when it replied, so a bridge call never spins a nested
// loop; on X11 they run on a thread of their own (X11Selection), off GTK's
// main-loop transfers.
class GtkPasteboard final : public Pasteboard {
public:
    explicit GtkPasteboard(core::EventLoop& loop);
    ~GtkPasteboard() override;
    GtkPasteboard(const GtkPasteboard&) = delete;
    GtkPasteboard& operator=(const GtkPasteboard&) = delete;

    std::int64_t changeCount() const override;
    std::vector<std::string> types() const override;
    void read(ReadCompletion completion) override;
    void readData(const std::string& type, DataCompletion completion) override;
    void clear() override;
    void writeText(const std::string& text) override;
    void writeImage(const std::string& png) override;
    void writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain) override;
    void writeFiles(const std::vector<std::filesystem::path>& files) override;
    void writeGif(const std::string& gif) override;
    std::optional<PasteboardOwner> owner() const override;
    int addChangeHandler(ChangeHandler handler) override;
    void removeChangeHandler(int handler) override;
    void setServedHandler(ServedHandler handler) override;
    void offerAsSelection() override;
    bool seesEveryCopy() const override;

    // Shared with the replies that come back after a request.
    struct State {
        std::int64_t changeCount = 0;
        std::vector<std::string> types;
        // Moves with every change; a reply of an older one is stale.
        std::uint64_t generation = 0;
        // The generation `types` and `owner` were read for.
        std::uint64_t described = 0;
        std::optional<PasteboardOwner> owner;
        // Read with the description while someone listens for changes, for
        // the reads of that change.
        std::optional<PasteboardContents> prefetched;
        // What was read for a notice a later one overtook, and its
        // generation: the content as its maker gave it, should the
        // clipboard manager have taken it over.
        std::optional<PasteboardContents> overtaken;
        std::uint64_t overtakenGeneration = 0;
        ServedHandler served;
        // The program's content handed out last, the selection it was
        // handed out from and the time of that request: a program asking
        // again with the same time reads for the same paste (a terminal
        // checks the text first), and gets the same content even when a
        // newer one took its place in between.
        std::shared_ptr<const OwnedContent> lastServed;
        GtkClipboard* lastServedFrom = nullptr;
        std::uint32_t lastServedTime = 0;
        std::map<int, ChangeHandler> changed;
        int lastHandler = 0;
        void notifyChanged();
        // Reads another program's content off the main loop; none off X11.
        X11Selection* selection = nullptr;
        core::EventLoop* loop = nullptr;
        // Who a content the clipboard manager took over belongs to.
        ClipboardTakeover takeover;
        // The Wayland clipboard's watch, once the compositor let it watch;
        // none elsewhere. Copies of native programs count from it.
        WaylandClipboardWatch* wayland = nullptr;
        WaylandClipboardWatch* waylandWatch = nullptr;
        // The compositor let no watch start: native programs' copies come
        // through XWayland alone, once an X window has the focus.
        bool waylandRefused = false;
        // The content counted last is the Wayland clipboard's of this serial:
        // reads ask it there.
        std::optional<std::uint64_t> waylandSerial;
        // The latest notice of an X program's copy, while the Wayland watch
        // runs, until a Wayland content is found to be that copy handed on.
        struct XCopy {
            core::TimePoint noticed;
            std::uint64_t generation = 0;
        };
        std::optional<XCopy> xCopy;
    };

private:
    // Offers every flavour the content holds; false when nothing could be owned.
    bool own(std::unique_ptr<OwnedContent> content);
    void ownWrite(std::vector<std::string> types, ClipboardTakeover::Content content);

    GtkClipboard* m_clipboard = nullptr;
    std::unique_ptr<X11Selection> m_selection;
    std::unique_ptr<WaylandClipboardWatch> m_wayland;
    unsigned long m_ownerChangeHandler = 0;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    // The last content written, for the primary selection.
    std::unique_ptr<OwnedContent> m_written;
};

} // namespace platform::gtk
