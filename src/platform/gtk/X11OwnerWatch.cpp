#include "platform/gtk/X11OwnerWatch.h"

#include "core/Log.h"
#include "platform/gtk/GObjectPtr.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xfixes.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace platform::gtk {

namespace {

// Notices remembered, the latest ones: more than can come while one is looked for.
constexpr std::size_t kHeardKept = 64;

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

std::optional<long> cardinal(Display* display, ::Window of, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, of, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType, &type, &format, &items, &after,
            &data)
            == Success
        && format == 32 && items >= 1 && data)
        value = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return value;
}

bool knowsClientIds(Display* display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    // Process ids came with version 1.2.
    return XResQueryExtension(display, &event, &error) && XResQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 2));
}

// The process of the client that made the window: the server knows it for
// local clients; else the window, or its client leader, says.
std::optional<int> processOf(Display* display, ::Window owner, bool clientIds)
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
    if (auto pid = cardinal(display, owner, "_NET_WM_PID"); pid && *pid > 0)
        return static_cast<int>(*pid);
    if (auto leader = cardinal(display, owner, "WM_CLIENT_LEADER"); leader && *leader)
        if (auto pid = cardinal(display, static_cast<::Window>(*leader), "_NET_WM_PID"); pid && *pid > 0)
            return static_cast<int>(*pid);
    return std::nullopt;
}

} // namespace

X11OwnerWatch::X11OwnerWatch(const std::string& displayName)
    : m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_stopFd >= 0)
        m_thread = std::thread([this, displayName] { run(displayName); });
}

X11OwnerWatch::~X11OwnerWatch()
{
    if (m_thread.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_stopFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void X11OwnerWatch::run(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    int eventBase = 0, errorBase = 0;
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase)) {
        core::logLine("The clipboard's owners are looked up only as they are described: no XFIXES on the display");
        if (display)
            XCloseDisplay(display);
        return;
    }
    m_clientIds = knowsClientIds(display);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard, XFixesSetSelectionOwnerNotifyMask);
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), manager, XFixesSetSelectionOwnerNotifyMask);
    m_managerWindow = XGetSelectionOwner(display, manager);
    XSync(display, False);
    {
        std::lock_guard lock(m_mutex);
        m_watching = true;
    }
    pollfd descriptors[] = { { ConnectionNumber(display), POLLIN, 0 }, { m_stopFd, POLLIN, 0 } };
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != eventBase + XFixesSelectionNotify)
                continue;
            auto& notice = reinterpret_cast<XFixesSelectionNotifyEvent&>(event);
            if (notice.selection == manager) {
                m_managerWindow = notice.owner;
                continue;
            }
            if (notice.owner == None)
                continue;
            auto owner = lookUp(display, notice.owner, m_clientIds);
            std::lock_guard lock(m_mutex);
            m_heard[{ notice.owner, notice.selection_timestamp }] = { std::move(owner), ++m_notices };
            if (m_heard.size() > kHeardKept) {
                auto oldest = m_heard.begin();
                for (auto entry = m_heard.begin(); entry != m_heard.end(); ++entry)
                    if (entry->second.order < oldest->second.order)
                        oldest = entry;
                m_heard.erase(oldest);
            }
            m_heardChanged.notify_all();
        }
        if (::poll(descriptors, 2, -1) < 0 && errno != EINTR)
            break;
        if (descriptors[1].revents || (descriptors[0].revents & (POLLERR | POLLHUP)))
            break;
    }
    {
        std::lock_guard lock(m_mutex);
        m_watching = false;
    }
    m_heardChanged.notify_all();
    XCloseDisplay(display);
}

X11OwnerWatch::Owner X11OwnerWatch::ownerOf(unsigned long window, unsigned long time, Display* display)
{
    if (window == None)
        return {};
    if (time != CurrentTime) {
        // A window id names another program's once its client is gone: the
        // notice is known by its time too.
        std::unique_lock lock(m_mutex);
        if (m_heardChanged.wait_for(lock, kNoticeTimeLimit, [&] { return m_heard.count({ window, time }) > 0 || !m_watching; })
            && m_heard.count({ window, time }))
            return m_heard.at({ window, time }).owner;
    }
    return display ? lookUp(display, window, knowsClientIds(display)) : Owner();
}

bool X11OwnerWatch::hasHeard(unsigned long window, unsigned long time)
{
    std::lock_guard lock(m_mutex);
    return m_heard.count({ window, time }) > 0;
}

X11OwnerWatch::Owner X11OwnerWatch::lookUp(Display* display, unsigned long window, bool clientIds)
{
    Owner owner;
    auto pid = processOf(display, window, clientIds);
    if (pid && *pid != getpid())
        owner.program = withDesktopEntry(programOfProcess(*pid));
    ::Window managerWindow = XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD_MANAGER", False));
    if (managerWindow != None) {
        auto managerProcess = managerWindow == window ? pid : processOf(display, managerWindow, clientIds);
        owner.isManager = managerWindow == window || (owner.program && managerProcess && *managerProcess == owner.program->processId);
    }
    return owner;
}

PasteboardOwner X11OwnerWatch::withDesktopEntry(PasteboardOwner program)
{
    std::lock_guard lock(m_programsMutex);
    // An executable's entry is looked up once.
    auto known = m_programs.find(program.executable);
    if (known != m_programs.end()) {
        auto found = known->second;
        found.processId = program.processId;
        return found;
    }
    if (auto entry = desktopEntryRunning(program.executable)) {
        program.desktopId = desktopEntryId(G_APP_INFO(entry.get()));
        if (const char* name = g_app_info_get_name(G_APP_INFO(entry.get())))
            program.name = name;
    }
    m_programs[program.executable] = program;
    return program;
}

PasteboardOwner X11OwnerWatch::programOfProcess(int processId)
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

} // namespace platform::gtk
