#include "platform/gtk/X11Selection.h"

#include "core/Log.h"
#include "platform/gtk/SelectionContents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>

namespace platform::gtk {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// The worker's own connection and the window transfers arrive on.
struct X11Selection::Connection {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = None;
    Atom targets = None;
    Atom incr = None;
    Atom property = None;

    explicit Connection(const std::string& name)
    {
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!display)
            return;
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        targets = XInternAtom(display, "TARGETS", False);
        incr = XInternAtom(display, "INCR", False);
        property = XInternAtom(display, "ZELKAI_SELECTION", False);
        makeWindow();
    }
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A fresh window: an abandoned transfer's owner may still write to the old one.
    void makeWindow()
    {
        if (window)
            XDestroyWindow(display, window);
        XSetWindowAttributes attributes {};
        attributes.event_mask = PropertyChangeMask;
        window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
            CWEventMask, &attributes);
        XFlush(display);
    }

    Atom atom(const std::string& name) { return XInternAtom(display, name.c_str(), False); }

    // Waits for an event of ours that `matches`, up to the step's time limit.
    template<typename Matches>
    bool waitFor(XEvent& event, Matches matches)
    {
        auto deadline = Clock::now() + kStepTimeLimit;
        XFlush(display);
        for (;;) {
            while (XPending(display)) {
                XNextEvent(display, &event);
                if (matches(event))
                    return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd descriptor { ConnectionNumber(display), POLLIN, 0 };
            ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        }
    }

    // The property's whole value as bytes; the items of format 32 as longs, as Xlib gives them.
    struct Value {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        std::string bytes;
    };
    std::optional<Value> takeProperty()
    {
        Value value;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &value.type, &value.format, &value.items,
                &after, &data)
            != Success)
            return std::nullopt;
        std::size_t unit = value.format == 32 ? sizeof(long) : static_cast<std::size_t>(value.format / 8);
        if (data)
            value.bytes.assign(reinterpret_cast<const char*>(data), value.items * unit);
        if (data)
            XFree(data);
        return value;
    }

    // The size of the property in bytes, and its type, without reading it.
    std::pair<Atom, unsigned long> peekProperty()
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data) != Success)
            return { None, 0 };
        if (data)
            XFree(data);
        return { type, after };
    }

    // Asks the owner for `target` and takes its answer, whole or in
    // increments, abandoning it past `limit` bytes.
    SelectionTransfer convert(Atom target, std::size_t limit)
    {
        SelectionTransfer transfer;
        if (!display)
            return transfer;
        XDeleteProperty(display, window, property);
        XConvertSelection(display, clipboard, target, property, window, CurrentTime);
        XEvent event;
        bool answered = waitFor(event, [&](const XEvent& candidate) {
            return candidate.type == SelectionNotify && candidate.xselection.requestor == window && candidate.xselection.selection == clipboard;
        });
        if (!answered || event.xselection.property == None)
            return transfer;
        auto [type, size] = peekProperty();
        if (type != incr) {
            if (size > limit) {
                XDeleteProperty(display, window, property);
                transfer.oversize = size;
                return transfer;
            }
            if (auto value = takeProperty())
                transfer.bytes = std::move(value->bytes);
            return transfer;
        }
        // Deleting the INCR property asks for the first piece; its value is
        // a lower bound of the whole size.
        auto announced = takeProperty();
        if (announced && announced->format == 32 && announced->items >= 1) {
            auto lowerBound = static_cast<std::size_t>(*reinterpret_cast<const unsigned long*>(announced->bytes.data()));
            if (lowerBound > limit) {
                makeWindow();
                transfer.oversize = lowerBound;
                return transfer;
            }
        }
        XFlush(display);
        std::string bytes;
        for (;;) {
            bool arrived = waitFor(event, [&](const XEvent& candidate) {
                return candidate.type == PropertyNotify && candidate.xproperty.window == window && candidate.xproperty.atom == property
                    && candidate.xproperty.state == PropertyNewValue;
            });
            if (!arrived) {
                makeWindow();
                return transfer;
            }
            auto piece = takeProperty();
            XFlush(display);
            if (!piece) {
                makeWindow();
                return transfer;
            }
            if (piece->bytes.empty())
                break;
            bytes += piece->bytes;
            if (bytes.size() > limit) {
                makeWindow();
                transfer.oversize = bytes.size();
                return transfer;
            }
        }
        transfer.bytes = std::move(bytes);
        return transfer;
    }

    SelectionTransfer convert(const std::string& type, std::size_t limit) { return convert(atom(type), limit); }

    std::vector<std::string> types()
    {
        std::vector<std::string> names;
        auto transfer = convert(targets, kLargestTransfer);
        if (!transfer.bytes)
            return names;
        std::vector<Atom> atoms(transfer.bytes->size() / sizeof(long));
        std::memcpy(atoms.data(), transfer.bytes->data(), atoms.size() * sizeof(long));
        atoms.erase(std::remove(atoms.begin(), atoms.end(), Atom(None)), atoms.end());
        if (atoms.empty())
            return names;
        std::vector<char*> texts(atoms.size(), nullptr);
        if (XGetAtomNames(display, atoms.data(), static_cast<int>(atoms.size()), texts.data())) {
            for (char* text : texts) {
                if (text)
                    names.emplace_back(text);
            }
        }
        for (char* text : texts)
            if (text)
                XFree(text);
        return names;
    }

    PasteboardContents read(std::vector<std::string> known)
    {
        if (!display)
            return {};
        auto types = known.empty() ? this->types() : std::move(known);
        return readSelectionContents(std::move(types), [this](const std::string& type, std::size_t limit) { return convert(type, limit); });
    }
};

X11Selection::X11Selection(core::EventLoop& loop, std::string displayName)
    : m_loop(loop)
    , m_displayName(std::move(displayName))
    , m_owners(m_displayName)
{
    // Connected ahead, and the desktop entries loaded, so the first copy
    // waits for neither.
    m_queue.async([this] {
        m_connection = std::make_unique<Connection>(m_displayName);
        g_list_free_full(g_app_info_get_all(), g_object_unref);
    });
}

// The queue goes first: it runs what is left, then the connection closes.
X11Selection::~X11Selection() = default;

void X11Selection::describe(unsigned long ownerWindow, unsigned long time, Contents contents, std::function<void(Description)> completion)
{
    m_queue.async(
        m_loop,
        [this, ownerWindow, time, contents] {
            if (!m_connection)
                m_connection = std::make_unique<Connection>(m_displayName);
            Description description;
            if (!m_connection->display)
                return description;
            auto window = ownerWindow ? static_cast<::Window>(ownerWindow) : XGetSelectionOwner(m_connection->display, m_connection->clipboard);
            auto owner = m_owners.ownerOf(window, ownerWindow ? time : CurrentTime, m_connection->display);
            description.owner = std::move(owner.program);
            description.ownerIsManager = owner.isManager;
            description.types = m_connection->types();
            // A manager's content is compared with the one before it.
            if (contents == Contents::Yes || description.ownerIsManager)
                description.contents = m_connection->read(description.types);
            return description;
        },
        std::move(completion));
}

void X11Selection::read(std::vector<std::string> types, std::function<void(PasteboardContents)> completion)
{
    m_queue.async(
        m_loop,
        [this, types = std::move(types)]() mutable {
            if (!m_connection)
                m_connection = std::make_unique<Connection>(m_displayName);
            return m_connection->read(std::move(types));
        },
        std::move(completion));
}

void X11Selection::readData(std::string type, std::size_t limit, std::function<void(std::optional<std::string>)> completion)
{
    m_queue.async(
        m_loop,
        [this, type = std::move(type), limit] {
            if (!m_connection)
                m_connection = std::make_unique<Connection>(m_displayName);
            if (!m_connection->display)
                return std::optional<std::string>();
            auto transfer = m_connection->convert(type, limit);
            if (transfer.oversize)
                core::logLine("Clipboard data not read: " + std::to_string(transfer.oversize) + " bytes of " + type + ", over the limit of "
                    + std::to_string(limit) + " bytes");
            return transfer.bytes;
        },
        std::move(completion));
}

} // namespace platform::gtk
