#include "core/GLibEventLoop.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/X11Selection.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"
#include "support/MainLoopWait.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

using platform::gtk::X11Selection;

using test::runMainLoopUntil;

// xclip owning the clipboard with a text, in the foreground, until it is ended.
class Copier {
public:
    Copier(const std::filesystem::path& file)
    {
        const char* arguments[] = { "xclip", "-quiet", "-selection", "clipboard", file.c_str(), nullptr };
        m_process = g_subprocess_newv(arguments, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, nullptr);
        EXPECT_NE(m_process, nullptr);
    }
    ~Copier()
    {
        if (!m_process)
            return;
        signal(SIGCONT);
        g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_object_unref(m_process);
    }
    int pid() const { return m_process ? std::stoi(g_subprocess_get_identifier(m_process)) : 0; }
    void signal(int number) const
    {
        if (m_process)
            g_subprocess_send_signal(m_process, number);
    }
    void killNow() const
    {
        g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
    }

private:
    GSubprocess* m_process = nullptr;
};

// The clipboard's owners as the desktop's notices name them, with their times.
struct OwnerNotices {
    OwnerNotices()
        : handler(g_signal_connect(clipboard, "owner-change", G_CALLBACK(noteOwner), this))
    {
        // The server takes the clipboard's wish for notices before any copy the test makes.
        gdk_display_sync(gdk_display_get_default());
    }
    ~OwnerNotices() { g_signal_handler_disconnect(clipboard, handler); }
    static void noteOwner(GtkClipboard*, GdkEvent* event, gpointer data)
    {
        auto* notices = static_cast<OwnerNotices*>(data);
        notices->owner = event->owner_change.owner ? gdk_x11_window_get_xid(event->owner_change.owner) : None;
        notices->time = event->owner_change.selection_time;
    }

    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    ::Window owner = None;
    unsigned long time = 0;
    gulong handler;
};

struct X11SelectionDesktopTest : testing::Test {
    void SetUp() override
    {
        static const bool started = [] {
            platform::gtk::GtkPlatform::selectX11Backend();
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        ASSERT_TRUE(started) << "no display";
    }

    test::ScopedTempHome home;
    core::GLibEventLoop loop;
};

// A program that copies and exits at once (a screenshot tool, once the
// clipboard manager has its picture) is named even when the transfers are
// busy with another owner until after it is gone.
TEST_F(X11SelectionDesktopTest, AnOwnerThatExitsWhileTheTransfersWaitIsStillNamed)
{
    X11Selection selection(loop, gdk_display_get_name(gdk_display_get_default()));
    OwnerNotices notices;
    test::writeFile(home.path() / "stuck.txt", "never sent");
    test::writeFile(home.path() / "quick.txt", "copied");

    // An owner that answers nothing holds the transfers for their time limit.
    Copier stuck(home.path() / "stuck.txt");
    ASSERT_TRUE(runMainLoopUntil([&] { return notices.owner != None; }, 20s));
    auto stuckWindow = notices.owner;
    stuck.signal(SIGSTOP);
    std::optional<std::optional<std::string>> held;
    selection.readData("UTF8_STRING", 100, [&](std::optional<std::string> bytes) { held = std::move(bytes); });

    Copier quick(home.path() / "quick.txt");
    ASSERT_TRUE(runMainLoopUntil([&] { return notices.owner != None && notices.owner != stuckWindow; }, 20s));
    auto window = notices.owner;
    auto time = notices.time;
    auto pid = quick.pid();
    // It lives until the program has looked it up, then is gone.
    ASSERT_TRUE(runMainLoopUntil([&] { return selection.ownerHeard(window, time); }, 20s));
    quick.killNow();

    std::optional<X11Selection::Description> described;
    selection.describe(window, time, X11Selection::Contents::No, [&](X11Selection::Description description) { described = std::move(description); });
    ASSERT_TRUE(runMainLoopUntil([&] { return described.has_value(); }, 30s));
    EXPECT_TRUE(held.has_value()) << "the transfer from the owner that answers nothing came first";
    ASSERT_TRUE(described->owner.has_value());
    EXPECT_EQ(described->owner->processId, pid);
    EXPECT_EQ(described->owner->executable, "xclip");
}

} // namespace
