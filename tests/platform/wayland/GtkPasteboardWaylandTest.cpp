#include "core/GLibEventLoop.h"
#include "core/Process.h"
#include "platform/gtk/GtkPasteboard.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/ScopedTempHome.h"
#include "support/MainLoopWait.h"
#include "support/CommandOutput.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

using test::outputOf;

namespace {

using nlohmann::json;

using test::runMainLoopUntil;

// The app id of the window that has the keyboard; "" for an X11 window's.
std::optional<std::string> focused()
{
    auto tree = json::parse(outputOf({ "swaymsg", "-r", "-t", "get_tree" }), nullptr, false);
    std::optional<std::string> found;
    std::function<void(const json&)> visit = [&](const json& node) {
        if (!node.is_object())
            return;
        if (node.value("focused", false) && node.value("type", "") == "con")
            found = node.value("app_id", json()).is_string() ? node["app_id"].get<std::string>() : "";
        for (const char* children : { "nodes", "floating_nodes" })
            if (node.contains(children))
                for (const auto& child : node[children])
                    visit(child);
    };
    visit(tree);
    return found;
}

// A program with a window, ended with the test.
class Program {
public:
    explicit Program(std::vector<const char*> arguments)
    {
        arguments.push_back(nullptr);
        m_process = g_subprocess_newv(arguments.data(), G_SUBPROCESS_FLAGS_STDERR_SILENCE, nullptr);
        EXPECT_NE(m_process, nullptr) << arguments[0];
    }
    ~Program()
    {
        if (m_process) {
            g_subprocess_force_exit(m_process);
            g_subprocess_wait(m_process, nullptr, nullptr);
            g_object_unref(m_process);
        }
    }

private:
    GSubprocess* m_process = nullptr;
};

// The clipboard on a headless Wayland desktop, the program drawing through
// XWayland: copies in native and in X11 programs, with either in front, each
// seen at once and counted once, with its content.
struct GtkPasteboardWaylandTest : testing::Test {
    void SetUp() override
    {
        ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "not on a Wayland desktop";
        static const bool started = [] {
            platform::gtk::GtkPlatform::selectX11Backend();
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        ASSERT_TRUE(started) << "no XWayland";
        pasteboard.emplace(loop);
        pasteboard->addChangeHandler([this] { ++heard; });
    }

    std::optional<std::string> text()
    {
        std::optional<platform::PasteboardContents> contents;
        pasteboard->read([&](platform::PasteboardContents read) { contents = std::move(read); });
        EXPECT_TRUE(runMainLoopUntil([&] { return contents.has_value(); }, 20s));
        return contents ? contents->text : std::nullopt;
    }
    // Copies; the change is heard within `limit`, once, with the text.
    void expectOneCopy(const std::function<void()>& copy, const std::string& copied, std::chrono::milliseconds limit)
    {
        auto before = pasteboard->changeCount();
        auto heardBefore = heard;
        copy();
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(runMainLoopUntil([&] { return pasteboard->changeCount() > before; }, 20s)) << copied << " was not seen";
        EXPECT_LE(std::chrono::steady_clock::now() - start, limit) << copied;
        // A quiet moment after it moves the count no further.
        runMainLoopUntil([] { return false; }, 1s);
        EXPECT_EQ(pasteboard->changeCount(), before + 1) << copied;
        EXPECT_EQ(heard, heardBefore + 1) << copied;
        EXPECT_EQ(text(), copied);
    }
    // Both copiers serve their content from the background.
    static void wlCopy(const std::string& text) { outputOf({ "sh", "-c", "wl-copy \"$1\" >/dev/null 2>&1", "sh", text }); }
    static void xclip(const std::string& text)
    {
        outputOf({ "sh", "-c", "printf %s \"$1\" | xclip -selection clipboard >/dev/null 2>&1", "sh", text });
    }

    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    std::optional<platform::gtk::GtkPasteboard> pasteboard;
    int heard = 0;
};

TEST_F(GtkPasteboardWaylandTest, EachCopyIsSeenOnceWhicheverProgramIsInFront)
{
    {
        Program foot({ "foot", "sleep", "600" });
        ASSERT_TRUE(runMainLoopUntil([] { return focused() == "foot"; }, 30s)) << outputOf({ "swaymsg", "-t", "get_tree" });
        expectOneCopy([] { wlCopy("WL-A"); }, "WL-A", 1s);
        EXPECT_TRUE(pasteboard->seesEveryCopy());
        expectOneCopy([] { xclip("X-B"); }, "X-B", 1s);
        expectOneCopy([] { wlCopy("WL-C"); }, "WL-C", 1s);
    }
    // An X11 window in front: XWayland's bridge hands each copy across to
    // the other side, which is still the one copy.
    Program xterm({ "xterm", "-e", "sleep", "600" });
    ASSERT_TRUE(runMainLoopUntil([] { return focused() == ""; }, 30s)) << outputOf({ "swaymsg", "-t", "get_tree" });
    expectOneCopy([] { xclip("X-D"); }, "X-D", 1s);
    expectOneCopy([] { wlCopy("WL-E"); }, "WL-E", 1s);
    // The program's own copy counts as it is written, and not again as the
    // bridge hands it on.
    auto before = pasteboard->changeCount();
    pasteboard->writeText("mine");
    runMainLoopUntil([] { return false; }, 1s);
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    auto types = outputOf({ "wl-paste", "--list-types" });
    EXPECT_NE(types.find("text/plain;charset=utf-8"), std::string::npos) << "the bridge did not hand it on: " << types;
}

// A compositor that offers no data-control protocol, as GNOME's: weston,
// headless, beside the desktop's sway. The program's copies still come
// through XWayland; it says that native programs' come late.
TEST(GtkPasteboardPlainCompositorTest, ACompositorWithoutDataControlIsToldAsSeeingCopiesLate)
{
    static const bool started = [] {
        platform::gtk::GtkPlatform::selectX11Backend();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    ASSERT_TRUE(started) << "no XWayland";
    test::ScopedTempHome home;
    auto runtime = home.path() / "weston-runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_SILENCE);
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    GSubprocess* weston = g_subprocess_launcher_spawn(launcher, nullptr, "weston", "--backend=headless-backend.so", "--socket=plain-0",
        "--no-config", nullptr);
    g_object_unref(launcher);
    ASSERT_NE(weston, nullptr);
    auto socket = runtime / "plain-0";
    EXPECT_TRUE(runMainLoopUntil([&] { return std::filesystem::exists(socket); }, 20s)) << "weston did not start";

    std::string desktop = std::getenv("WAYLAND_DISPLAY");
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    core::GLibEventLoop loop;
    {
        platform::gtk::GtkPasteboard pasteboard(loop);
        EXPECT_TRUE(runMainLoopUntil([&] { return !pasteboard.seesEveryCopy(); }, 10s)) << "the watch was taken as running";
    }
    setenv("WAYLAND_DISPLAY", desktop.c_str(), 1);
    g_subprocess_force_exit(weston);
    g_subprocess_wait(weston, nullptr, nullptr);
    g_object_unref(weston);
}

} // namespace
