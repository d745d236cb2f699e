#include "platform/gtk/X11Selection.h"

#include "core/Log.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/PngPicture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace platform::gtk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPNGType = "image/png";

// What one conversion of the selection gave.
struct Transfer {
    std::optional<std::string> bytes;
    // The size the owner announced or sent past the limit; zero when within it.
    std::size_t oversize = 0;
};

// The type a picture is read in: PNG when offered, else the first image type
// other than GIF (read on its own), else GIF.
std::string pictureTypeOf(const std::vector<std::string>& types)
{
    if (std::find(types.begin(), types.end(), kPNGType) != types.end())
        return kPNGType;
    auto other = std::find_if(types.begin(), types.end(), [](const std::string& type) { return type.starts_with("image/") && type != kGifType; });
    if (other != types.end())
        return *other;
    return std::find(types.begin(), types.end(), kGifType) != types.end() ? kGifType : "";
}

bool offers(const std::vector<std::string>& types, const std::string& type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Latin-1 bytes as UTF-8.
std::string utf8OfLatin1(const std::string& bytes)
{
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

std::string validUtf8(const std::string& bytes)
{
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}

void addFileURI(PasteboardContents& contents, const std::string& uri)
{
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    if (path)
        contents.files.emplace_back(path);
    g_free(path);
}

// One URI a line; lines beginning with "#" are comments.
void addURIList(PasteboardContents& contents, const std::string& list)
{
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            addFileURI(contents, line);
    }
}

// "copy" or "cut", then one URI a line.
void addCopiedFiles(PasteboardContents& contents, const std::string& list)
{
    std::istringstream lines(list);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!std::exchange(first, false) && !line.empty())
            addFileURI(contents, line);
    }
}

std::string desktopEntryId(GAppInfo* info)
{
    std::string id = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

// How well an entry whose command runs the executable stands for it: one
// whose id ends in the executable's name ("org.example.editor") first, then
// one that starts it with nothing but files (not "editor --preferences").
int entryRank(GAppInfo* info, const std::string& executable)
{
    std::string id = desktopEntryId(info);
    bool named = id == executable || (id.size() > executable.size() && id.compare(id.size() - executable.size(), executable.size(), executable) == 0
                                         && id[id.size() - executable.size() - 1] == '.');
    bool plain = true;
    if (const char* line = g_app_info_get_commandline(info)) {
        gchar** words = nullptr;
        if (g_shell_parse_argv(line, nullptr, &words, nullptr)) {
            for (gchar** word = words + 1; *word; ++word)
                if ((*word)[0] != '%')
                    plain = false;
            g_strfreev(words);
        }
    }
    return (named ? 2 : 0) + (plain ? 1 : 0);
}

// The entry named after the executable, else the one that stands for it best
// among those whose command runs it.
GObjectPtr<GDesktopAppInfo> desktopEntryRunning(const std::string& executable)
{
    if (executable.empty())
        return {};
    if (auto named = GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new((executable + ".desktop").c_str())))
        return named;
    GObjectPtr<GDesktopAppInfo> found;
    int foundRank = -1;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        const char* command = g_app_info_get_executable(G_APP_INFO(item->data));
        if (!command || std::filesystem::path(command).filename() != executable)
            continue;
        if (int rank = entryRank(G_APP_INFO(item->data), executable); rank > foundRank) {
            found = GObjectPtr<GDesktopAppInfo>::retain(G_DESKTOP_APP_INFO(item->data));
            foundRank = rank;
        }
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

} // namespace

// The worker's own connection and the window transfers arrive on.
struct X11Selection::Connection {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = None;
    Atom manager = None;
    Atom targets = None;
    Atom incr = None;
    Atom property = None;
    bool clientIds = false;
    // Programs found for executables before.
    std::map<std::string, PasteboardOwner> programs;

    explicit Connection(const std::string& name)
    {
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!display)
            return;
        clipboard = XInternAtom(display, "CLIPBOARD", False);
        manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
        targets = XInternAtom(display, "TARGETS", False);
        incr = XInternAtom(display, "INCR", False);
        property = XInternAtom(display, "ZELKAI_SELECTION", False);
        int event = 0, error = 0, major = 0, minor = 0;
        // Process ids came with version 1.2.
        clientIds = XResQueryExtension(display, &event, &error) && XResQueryVersion(display, &major, &minor)
            && (major > 1 || (major == 1 && minor >= 2));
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
    Transfer convert(Atom target, std::size_t limit)
    {
        Transfer transfer;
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

    Transfer convert(const std::string& type, std::size_t limit) { return convert(atom(type), limit); }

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

    std::optional<long> cardinal(::Window of, const char* name)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<long> value;
        if (XGetWindowProperty(display, of, atom(name), 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
            && format == 32 && items >= 1 && data)
            value = *reinterpret_cast<long*>(data);
        if (data)
            XFree(data);
        return value;
    }

    // The process of the client that made the window: the server knows it
    // for local clients; else the window, or its client leader, says.
    std::optional<int> processOf(::Window owner)
    {
        if (clientIds) {
            XResClientIdSpec spec { owner, XRES_CLIENT_ID_PID_MASK };
            long count = 0;
            XResClientIdValue* values = nullptr;
            std::optional<int> pid;
            if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
                for (long i = 0; i < count; ++i)
                    if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID && XResGetClientPid(&values[i]) > 0)
                        pid = static_cast<int>(XResGetClientPid(&values[i]));
                XResClientIdsDestroy(count, values);
            }
            if (pid)
                return pid;
        }
        if (auto pid = cardinal(owner, "_NET_WM_PID"); pid && *pid > 0)
            return static_cast<int>(*pid);
        if (auto leader = cardinal(owner, "WM_CLIENT_LEADER"); leader && *leader)
            if (auto pid = cardinal(static_cast<::Window>(*leader), "_NET_WM_PID"); pid && *pid > 0)
                return static_cast<int>(*pid);
        return std::nullopt;
    }

    // The program of the window that owns or owned the clipboard; none for
    // the program's own.
    std::optional<PasteboardOwner> ownerOf(::Window window)
    {
        if (window == None)
            return std::nullopt;
        auto pid = processOf(window);
        if (!pid || *pid == getpid())
            return std::nullopt;
        auto program = programOfProcess(*pid);
        // An executable's entry is looked up once.
        auto known = programs.find(program.executable);
        if (known != programs.end()) {
            auto found = known->second;
            found.processId = *pid;
            return found;
        }
        if (auto entry = desktopEntryRunning(program.executable)) {
            program.desktopId = desktopEntryId(G_APP_INFO(entry.get()));
            if (const char* name = g_app_info_get_name(G_APP_INFO(entry.get())))
                program.name = name;
        }
        programs[program.executable] = program;
        return program;
    }

    // Whether the window is the clipboard manager's, or its program's.
    bool isManager(::Window window, const std::optional<PasteboardOwner>& program)
    {
        ::Window managerWindow = XGetSelectionOwner(display, manager);
        if (managerWindow == None || window == None)
            return false;
        if (managerWindow == window)
            return true;
        auto managerProcess = processOf(managerWindow);
        return program && managerProcess && *managerProcess == program->processId;
    }

    PasteboardContents read(std::vector<std::string> known)
    {
        PasteboardContents contents;
        if (!display)
            return contents;
        contents.types = known.empty() ? types() : std::move(known);
        contents.concealed = anyType(contents.types, isConcealedType);
        if (contents.concealed || contents.types.empty())
            return contents;
        const auto& types = contents.types;
        for (const char* type : { "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT", "text/plain" }) {
            if (!offers(types, type))
                continue;
            auto transfer = convert(type, kLargestTransfer);
            if (!transfer.bytes)
                continue;
            contents.text = std::strcmp(type, "STRING") == 0 ? utf8OfLatin1(*transfer.bytes) : validUtf8(*transfer.bytes);
            break;
        }
        if (auto type = pictureTypeOf(types); !type.empty()) {
            auto transfer = convert(type, kLargestPicture);
            if (transfer.oversize)
                contents.skippedPictureBytes = transfer.oversize;
            else if (transfer.bytes)
                contents.png = isPNG(*transfer.bytes) ? std::move(transfer.bytes) : pngOf(*transfer.bytes);
        }
        if (offers(types, kURIListType)) {
            if (auto transfer = convert(kURIListType, kLargestTransfer); transfer.bytes)
                addURIList(contents, *transfer.bytes);
        } else if (offers(types, kGnomeCopiedFilesType)) {
            if (auto transfer = convert(kGnomeCopiedFilesType, kLargestTransfer); transfer.bytes)
                addCopiedFiles(contents, *transfer.bytes);
        }
        if (offers(types, kGifType)) {
            auto transfer = convert(kGifType, kLargestPicture);
            if (transfer.oversize)
                contents.skippedPictureBytes = transfer.oversize;
            else
                contents.gif = std::move(transfer.bytes);
        }
        for (const char* type : kSourcePageTypes) {
            if (!offers(types, type))
                continue;
            if (auto transfer = convert(type, kLargestTransfer); transfer.bytes && !transfer.bytes->empty())
                contents.sourcePages[type] = std::move(*transfer.bytes);
        }
        return contents;
    }
};

X11Selection::X11Selection(core::EventLoop& loop, std::string displayName)
    : m_loop(loop)
    , m_displayName(std::move(displayName))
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

PasteboardOwner X11Selection::programOfProcess(int processId)
{
    PasteboardOwner program;
    program.processId = processId;
    auto folder = std::filesystem::path("/proc") / std::to_string(processId);
    std::error_code error;
    auto executable = std::filesystem::read_symlink(folder / "exe", error);
    if (!error) {
        program.executable = executable.filename().string();
        // A replaced executable reads "name (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (program.executable.ends_with(deleted))
            program.executable.resize(program.executable.size() - deleted.size());
    } else {
        // Another user's process: its name as the kernel keeps it.
        std::ifstream comm(folder / "comm");
        std::getline(comm, program.executable);
    }
    return program;
}

void X11Selection::describe(unsigned long ownerWindow, Contents contents, std::function<void(Description)> completion)
{
    m_queue.async(
        m_loop,
        [this, ownerWindow, contents] {
            if (!m_connection)
                m_connection = std::make_unique<Connection>(m_displayName);
            Description description;
            if (!m_connection->display)
                return description;
            auto window = ownerWindow ? static_cast<::Window>(ownerWindow) : XGetSelectionOwner(m_connection->display, m_connection->clipboard);
            description.owner = m_connection->ownerOf(window);
            description.ownerIsManager = m_connection->isManager(window, description.owner);
            description.types = m_connection->types();
            if (contents == Contents::Yes)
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
