#pragma once

#include "core/DispatchQueue.h"
#include "platform/Pasteboard.h"
#include "platform/gtk/SelectionContents.h"
#include "platform/gtk/X11OwnerWatch.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The X11 CLIPBOARD selection as its owner offers it, read on a thread of its
// own with an X connection of its own: a large or slow transfer never holds
// the main loop. Transfers past a size limit are abandoned as soon as their
// size is known. Answers come back on the main loop, in the order asked.
class X11Selection {
public:
    // Past this, data other than a picture is left out.
    static constexpr std::size_t kLargestTransfer = kLargestSelectionTransfer;
    // How long the owner may take over one step of a transfer.
    static constexpr std::chrono::seconds kStepTimeLimit { 3 };

    struct Description {
        std::vector<std::string> types;
        std::optional<PasteboardOwner> owner;
        // The owner is the desktop's clipboard manager (the program that owns
        // CLIPBOARD_MANAGER), which keeps other programs' content.
        bool ownerIsManager = false;
        // Read along, when asked for.
        std::optional<PasteboardContents> contents;
    };

    // Connects to the display named (the program's own) on its thread, at once.
    X11Selection(core::EventLoop& loop, std::string displayName);
    ~X11Selection();
    X11Selection(const X11Selection&) = delete;
    X11Selection& operator=(const X11Selection&) = delete;

    // The program of the owner window a notice of `time` named (its X id; 0
    // for the current owner's), as looked up when the notice came; then the
    // current owner's types, and with Contents::Yes (always for the clipboard
    // manager's) everything it offers, as read() gives it, in the same turn.
    enum class Contents { No, Yes };
    void describe(unsigned long ownerWindow, unsigned long time, Contents contents, std::function<void(Description)> completion);
    // Every kind of content it offers, as Pasteboard::read tells it.
    // `types`: the owner's types when they are known already, else empty.
    void read(std::vector<std::string> types, std::function<void(PasteboardContents)> completion);
    // The bytes of one type, none past `limit`.
    void readData(std::string type, std::size_t limit, std::function<void(std::optional<std::string>)> completion);

    // Whether the owner of a window that a notice of `time` named has been
    // looked up: from then on it is named, even once its program is gone. Any thread.
    bool ownerHeard(unsigned long ownerWindow, unsigned long time) { return m_owners.hasHeard(ownerWindow, time); }

    // The window that owns CLIPBOARD_MANAGER, as last heard; 0 for none.
    unsigned long managerWindow() const { return m_owners.managerWindow(); }

private:
    struct Connection;

    core::EventLoop& m_loop;
    std::string m_displayName;
    // Names each owner as its notice comes, apart from the transfers.
    X11OwnerWatch m_owners;
    // Used on the queue's thread only.
    std::unique_ptr<Connection> m_connection;
    core::DispatchQueue m_queue { "ZelkAI.clipboard-selection", 1 };
};

} // namespace platform::gtk
