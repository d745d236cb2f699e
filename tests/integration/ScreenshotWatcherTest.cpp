#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ScreenshotFolder.h"
#include "integration/DesktopFixture.h"
#include "platform/Pasteboard.h"
#include "registry/ActivityJournal.h"
#include "screen/ScreenshotWatcher.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <clocale>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using screen::ScreenshotWatcher;

// Apps on the real GLib loop: the folder through inotify, the clipboard of
// the virtual X server, where other programs copy with xclip.
struct ScreenshotWatcherDesktopTest : testing::Test, test::DesktopEnvironment {
    ScreenshotWatcherDesktopTest()
        : DesktopEnvironment("app.zelkai.ScreenshotWatcherTest",
            R"({"CFBundleIdentifier":"app.zelkai.ScreenshotWatcherTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "anything", "anything-2" });
        auto runtime = home.path() / "run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        home.setVariable("XDG_RUNTIME_DIR", runtime.string());
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    host::HTMLExperienceWindowController& app(const std::string& id)
    {
        return *host::AppControllers::shared().appController(id);
    }
    // The screenshots the app was told of, by source name, oldest first.
    std::vector<std::string> got(const std::string& id)
    {
        std::vector<std::string> names;
        for (const auto& entry : registry::ActivityJournal::shared().readActivity(app(id), 100)) {
            auto text = entry.at("text").get<std::string>();
            std::string prefix = "Got a screenshot: ";
            if (text.rfind(prefix, 0) == 0)
                names.insert(names.begin(), text.substr(prefix.size()));
        }
        return names;
    }
    fs::path screenshots() const { return home.home() / "Pictures" / "Screenshots"; }
    static void put(const fs::path& path)
    {
        // Written aside and moved in, as the desktop's tools save.
        auto aside = path.parent_path().parent_path() / (".part-" + path.filename().string());
        test::writeFile(aside, test::encodedPicture(4, 3, 0x336699ff));
        fs::rename(aside, path);
    }

    void copyWithXclip(const std::string& target, const std::string& bytes)
    {
        auto copier = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard", "-t", target };
        options.standardInput = bytes;
        ASSERT_TRUE(copier->start(options, {}).has_value());
        copiers.push_back(std::move(copier));
    }

    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
};

TEST_F(ScreenshotWatcherDesktopTest, ASavedScreenshotReachesEachAppWithTheAccessOnce)
{
    fs::create_directories(screenshots() / "older");
    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    host::ExperienceSettings("anything").saveAppSettings({ { "screenshots", "on" } });
    auto& watcher = ScreenshotWatcher::shared();
    watcher.refreshScreenshotWatcher();
    ASSERT_TRUE(watcher.isRunning());
    ASSERT_EQ(watcher.watchedFolder(), screenshots());

    // Ignored ones first: once the screenshot arrived, their batches were handled too.
    test::writeFile(screenshots() / ".Screenshot from 2026-12-14 10-00-00.png", "x");
    put(screenshots() / "older" / "Screenshot from 2026-12-14 10-00-01.png");
    put(screenshots() / "holiday.png");
    auto shot = screenshots() / "Screenshot from 2026-12-14 10-00-02.png";
    test::writeFile(home.path() / "shot.png", test::encodedPicture(5, 4, 0xaa3366ff));
    fs::copy_file(home.path() / "shot.png", shot);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !got("notes").empty() && !got("anything").empty(); }, 20s));
    // Later changes of the same file reach nobody again; the next screenshot
    // arriving means they were handled.
    fs::last_write_time(shot, fs::file_time_type::clock::now());
    auto next = screenshots() / "Screenshot from 2026-12-14 10-00-03.png";
    put(next);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return got("notes").size() == 2 && got("anything").size() == 2; }, 20s));
    std::vector<std::string> both = { shot.filename().string(), next.filename().string() };
    EXPECT_EQ(got("notes"), both);
    EXPECT_EQ(got("anything"), both);
    EXPECT_TRUE(got("anything-2").empty());
    EXPECT_TRUE(fs::is_directory(app("notes").folder() / ".support" / "screenshots"));

    // After a stop and a start the same path counts again.
    host::ExperienceSettings("notes").saveAppSettings({});
    host::ExperienceSettings("anything").saveAppSettings({});
    watcher.refreshScreenshotWatcher();
    ASSERT_FALSE(watcher.isRunning());
    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    watcher.refreshScreenshotWatcher();
    fs::remove(shot);
    put(shot);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return got("notes").size() == 3; }, 20s));
    EXPECT_EQ(got("notes").back(), shot.filename().string());
}

TEST_F(ScreenshotWatcherDesktopTest, AFolderMadeLaterIsFollowedWithTheScreenshotThatMadeIt)
{
    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    auto& watcher = ScreenshotWatcher::shared();
    watcher.refreshScreenshotWatcher();
    ASSERT_EQ(watcher.watchedFolder(), home.home() / "Desktop");

    fs::create_directories(screenshots());
    put(screenshots() / "Screenshot from 2026-12-14 09-59-59.png");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return watcher.watchedFolder() == screenshots(); },
        ScreenshotWatcher::kFolderInterval + 10s));
    put(screenshots() / "Screenshot from 2026-12-14 10-00-00.png");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return got("notes").size() == 2; }, 20s)) << got("notes").size();
    // The screenshot that made the folder counts too.
    EXPECT_EQ(got("notes"), (std::vector<std::string> { "Screenshot from 2026-12-14 09-59-59.png", "Screenshot from 2026-12-14 10-00-00.png" }));
}

// A German desktop: Pictures is "Bilder", the screenshot folder that the
// desktop makes with the first screenshot is "Bildschirmfotos", and the tools
// name their files "Bildschirmfoto vom …", each from its translation catalog.
TEST_F(ScreenshotWatcherDesktopTest, OnAGermanDesktopTheTranslatedFolderAndNamesAreFollowed)
{
    auto locales = home.path() / "locales";
    fs::create_directories(locales);
    // Compiling the locale takes seconds of processor time: more on a busy machine.
    core::ProcessOptions localedef;
    localedef.arguments = { "localedef", "-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string() };
    localedef.timeLimit = 120s;
    auto made = core::runProcess(localedef);
    ASSERT_TRUE(made.has_value() && made.value().succeeded())
        << (made.has_value() ? made.value().standardError : made.error().message());
    home.setVariable("LOCPATH", locales.string());
    std::string before = setlocale(LC_MESSAGES, nullptr);
    ASSERT_NE(setlocale(LC_MESSAGES, "de_DE.UTF-8"), nullptr);
    auto catalogs = home.path() / "catalogs";
    auto catalog = [&](const std::string& domain, const std::string& entries) {
        auto po = home.path() / (domain + ".po");
        test::writeFile(po, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + entries);
        fs::create_directories(catalogs / "de" / "LC_MESSAGES");
        test::outputOf({ "msgfmt", "-o", (catalogs / "de" / "LC_MESSAGES" / (domain + ".mo")).string(), po.string() });
    };
    catalog("gnome-shell", "msgid \"Screenshots\"\nmsgstr \"Bildschirmfotos\"\n\nmsgid \"Screenshot from %s\"\nmsgstr \"Bildschirmfoto vom %s\"\n");
    catalog("gnome-screenshot", "msgid \"Screenshot from %s\"\nmsgstr \"Bildschirmfoto vom %s\"\n");
    host::setScreenshotCatalogFolder(catalogs);
    struct Restore {
        std::string locale;
        ~Restore()
        {
            setlocale(LC_MESSAGES, locale.c_str());
            host::setScreenshotCatalogFolder("/usr/share/locale");
        }
    } restore { before };
    ASSERT_EQ(host::screenshotFolderNames(), (std::vector<std::string> { "Bildschirmfotos", "Screenshots" }));

    test::writeFile(paths.configHome / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    paths.pictures = core::Paths::fromEnvironment().pictures;
    auto pictures = home.home() / "Bilder";
    ASSERT_EQ(paths.pictures, pictures);
    fs::create_directories(pictures);

    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    auto& watcher = ScreenshotWatcher::shared();
    watcher.refreshScreenshotWatcher();
    ASSERT_TRUE(watcher.isRunning());

    // A tool that saves straight into Bilder; a holiday picture beside it reaches no one.
    put(pictures / "Urlaub.png");
    put(pictures / "Bildschirmfoto vom 2026-12-16 10-00-00.png");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return got("notes").size() == 1; }, 20s));

    // The desktop makes Bildschirmfotos with its first screenshot in it.
    fs::create_directories(pictures / "Bildschirmfotos");
    test::writeFile(pictures / "Bildschirmfotos" / "Bildschirmfoto vom 2026-12-16 10-00-05.png", test::encodedPicture(4, 3, 0x336699ff));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return got("notes").size() == 2; }, 20s)) << "the first screenshot in the new folder was missed";
    EXPECT_EQ(watcher.watchedFolder(), pictures / "Bildschirmfotos");
    put(pictures / "Bildschirmfotos" / "Bildschirmfoto vom 2026-12-16 10-00-09.png");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return got("notes").size() == 3; }, 20s));
    EXPECT_EQ(got("notes"), (std::vector<std::string> { "Bildschirmfoto vom 2026-12-16 10-00-00.png",
                                "Bildschirmfoto vom 2026-12-16 10-00-05.png", "Bildschirmfoto vom 2026-12-16 10-00-09.png" }));
}

TEST_F(ScreenshotWatcherDesktopTest, OnlyAMarkedPictureCopiedAfterTheStartComesFromTheClipboard)
{
    auto marked = [&](const std::optional<std::string>& comment) {
        auto file = home.path() / "copy.png";
        test::writeFile(file, test::encodedPicture(6, 5, 0x2266aaff));
        if (comment) {
            core::ProcessOptions exiftool;
            exiftool.arguments = { "exiftool", "-q", "-overwrite_original", "-UserComment=" + *comment, file.string() };
            auto ran = core::runProcess(exiftool);
            EXPECT_TRUE(ran.has_value() && ran.value().succeeded());
        }
        return test::readFile(file);
    };
    auto screenshot = marked("Screenshot");
    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    auto& watcher = ScreenshotWatcher::shared();

    // On the clipboard before the start.
    copyWithXclip("image/png", screenshot);
    auto& pasteboard = platform.pasteboard();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pasteboard.changeCount() >= 1; }, 20s));
    watcher.refreshScreenshotWatcher();

    // Unmarked, then marked: the marked one arriving means the other was passed over.
    auto before = pasteboard.changeCount();
    copyWithXclip("image/png", marked(std::nullopt));
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return pasteboard.changeCount() > before && watcher.lastChange() == pasteboard.changeCount(); }, 20s));
    copyWithXclip("image/png", screenshot);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !got("notes").empty(); }, 20s));
    ASSERT_EQ(got("notes").size(), 1u);

    auto written = ScreenshotWatcher::clipboardFolder() / got("notes")[0];
    EXPECT_EQ(test::readFile(written), screenshot);
    struct stat info {};
    ASSERT_EQ(::stat(written.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ScreenshotWatcherDesktopTest, AScreenshotProgramsCopyComesFromTheClipboardWithoutTheMark)
{
    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    ScreenshotWatcher::shared().refreshScreenshotWatcher();

    // The desktop's screenshot tools give their picture to the clipboard
    // manager and exit at once, so on a desktop without one nothing stays to
    // be read: a program named like one of them copies instead.
    auto tool = home.path() / "bin" / "flameshot";
    fs::create_directories(tool.parent_path());
    fs::copy_file(ZELKAI_CLIPBOARD_OFFER_HELPER, tool);
    auto picture = test::encodedPicture(6, 5, 0x2266aaff);
    ASSERT_FALSE(ScreenshotWatcher::isScreenshotImage(picture));
    test::writeFile(home.path() / "shot.png", picture);
    core::ChildProcess copier(loop);
    core::ProcessOptions options;
    options.arguments = { tool.string(), "image/png=" + (home.path() / "shot.png").string() };
    ASSERT_TRUE(copier.start(options, {}).has_value());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !got("notes").empty(); }, 20s));
    EXPECT_EQ(test::readFile(ScreenshotWatcher::clipboardFolder() / got("notes")[0]), picture);
    auto owner = platform.pasteboard().owner();
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->executable, "flameshot");
}

// The clipboard's owner windows as the desktop's notices name them, each
// heard after the program's own pasteboard has heard of it.
struct OwnerNotices {
    OwnerNotices()
        : handler(g_signal_connect(clipboard, "owner-change", G_CALLBACK(noteOwner), &owners))
    {
    }
    ~OwnerNotices() { g_signal_handler_disconnect(clipboard, handler); }
    static void noteOwner(GtkClipboard*, GdkEvent* event, gpointer data)
    {
        auto* owners = static_cast<std::vector<::Window>*>(data);
        owners->push_back(event->owner_change.owner ? gdk_x11_window_get_xid(event->owner_change.owner) : None);
    }
    bool heard(::Window owner) const { return std::find(owners.begin(), owners.end(), owner) != owners.end(); }

    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    std::vector<::Window> owners;
    gulong handler;
};

// A window as large as the screen, full of noise, until it goes.
struct NoiseWindow {
    NoiseWindow()
    {
        auto* display = gdk_display_get_default();
        GdkRectangle area {};
        gdk_monitor_get_geometry(gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                                          : gdk_display_get_monitor(display, 0),
            &area);
        auto* noise = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, area.width, area.height);
        auto* pixels = gdk_pixbuf_get_pixels(noise);
        std::uint32_t seed = 12345;
        for (std::size_t i = 0, n = gdk_pixbuf_get_byte_length(noise); i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            pixels[i] = static_cast<guchar>(seed >> 16);
        }
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
        gtk_window_move(GTK_WINDOW(window), area.x, area.y);
        auto* image = gtk_image_new_from_pixbuf(noise);
        g_object_unref(noise);
        gtk_container_add(GTK_CONTAINER(window), image);
        g_signal_connect_after(image, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return FALSE;
        }), &drawn);
        gtk_widget_show_all(window);
    }
    ~NoiseWindow() { gtk_widget_destroy(window); }

    GtkWidget* window = nullptr;
    bool drawn = false;
};

// On a desktop with a clipboard manager, a real screenshot tool's copy: the
// tool owns the clipboard only until the manager has saved its picture, and
// then exits; the manager's copy is still the tool's, and the same copy.
TEST_F(ScreenshotWatcherDesktopTest, AScreenshotToolsCopyKeptByTheClipboardManagerIsTheTools)
{
    for (const char* program : { "xfsettingsd", "xfce4-screenshooter" })
        if (test::outputOf({ "sh", "-c", std::string("command -v ") + program }).empty())
            GTEST_SKIP() << program << " is not installed";
    host::ExperienceSettings("notes").saveAppSettings({ { "screenshots", "on" } });
    ScreenshotWatcher::shared().refreshScreenshotWatcher();
    auto& pasteboard = platform.pasteboard();
    OwnerNotices notices;

    core::ChildProcess manager(loop);
    core::ProcessOptions managerOptions;
    managerOptions.arguments = { "xfsettingsd", "--no-daemon", "--disable-wm-check" };
    ASSERT_TRUE(manager.start(managerOptions, {}).has_value());
    auto* display = gdk_x11_get_default_xdisplay();
    auto managerSelection = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    ::Window managerWindow = None;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (managerWindow = XGetSelectionOwner(display, managerSelection)) != None; }, 30s))
        << "no clipboard manager";

    // A screen that takes a few megabytes as PNG, as a real desktop's does:
    // the picture goes in increments, and the manager takes a while to keep it.
    NoiseWindow screen;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return screen.drawn; }, 30s));
    auto before = pasteboard.changeCount();
    core::ChildProcess tool(loop);
    core::ProcessOptions toolOptions;
    toolOptions.arguments = { "xfce4-screenshooter", "--fullscreen", "--clipboard" };
    ASSERT_TRUE(tool.start(toolOptions, {}).has_value());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !got("notes").empty(); }, 30s)) << "the screenshot was not delivered";
    auto written = test::readFile(ScreenshotWatcher::clipboardFolder() / got("notes")[0]);
    EXPECT_EQ(written.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(written.size(), std::size_t(1) << 20) << "the noise was not on the screen";

    // Once the pasteboard has the manager's notice, a read asked after it
    // answers after its description.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return notices.heard(managerWindow); }, 30s)) << "the manager did not take the picture over";
    std::optional<platform::PasteboardContents> kept;
    pasteboard.read([&](platform::PasteboardContents contents) { kept = std::move(contents); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return kept.has_value(); }, 30s));
    EXPECT_TRUE(kept->png.has_value());
    EXPECT_EQ(pasteboard.changeCount(), before + 1);
    auto owner = pasteboard.owner();
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->executable, "xfce4-screenshooter");
    EXPECT_EQ(got("notes").size(), 1u);
    manager.terminate();
}

} // namespace
