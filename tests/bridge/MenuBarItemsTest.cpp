#include "host/HostTestSupport.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/MenuBarItems.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "support/PageEvents.h"
#include "support/TestPictures.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using platform::fake::FakeAppStatusItem;
using test::fake;

constexpr const char* kApp = "anything";

struct MenuBarItemsTest : testing::Test {
    MenuBarItemsTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { kApp });
        host::ExperienceSettings(kApp).setAppSetting("name", "Pomodoro");
        bridge::installBridge();
        bridge::installBackgroundRunner();
        bridge::installMenuBarFamily(bridge::BridgeDispatcher::shared());
        std::filesystem::create_directories(folder());
        test::writeFile(folder() / "index.html", "<p>app</p>");
        loadPages();
    }

    Controller& app() { return *host::AppControllers::shared().appController(kApp); }
    std::filesystem::path folder() { return app().folder(); }
    void loadPages()
    {
        app().clearWebCache();
        env.loop.runUntilIdle();
    }
    void writeManifest(const nlohmann::json& manifest) { test::writeFile(folder() / "app.json", manifest.dump()); }
    void sync() { bridge::MenuBarItems::shared().syncMenuBarItem(app()); }

    // The answer's JSON, or the refusal's sentence.
    std::string answer(nlohmann::json body)
    {
        body["action"] = "menuBar";
        auto reply = fake(app().webView()).postMessage("zelk", test::pageMessage(std::move(body), app().webView().pageKey()));
        env.loop.runUntilIdle();
        return reply->value;
    }
    std::string set(const nlohmann::json& spec) { return answer({ { "op", "set" }, { "spec", spec } }); }

    FakeAppStatusItem* item()
    {
        auto& shown = env.platform.appStatusItems;
        EXPECT_LE(shown.size(), 1u);
        return shown.empty() ? nullptr : shown.front();
    }

    // The details of the `menubar` events the main page was sent.
    std::vector<nlohmann::json> menubarEvents()
    {
        return test::pageEventDetails(fake(app().webView()).evaluatedScripts, "menubar");
    }

    test::TestEnvironment env;
    test::LogCapture log;
};

TEST_F(MenuBarItemsTest, TheManifestsItemFollowsTheAppOnAndOffAndGoesAtTearDown)
{
    writeManifest({ { "menuBar", { { "icon", "timer" }, { "title", "25:00" } } } });
    bridge::BackgroundRunner::shared().startBackgroundRunner(app());
    ASSERT_NE(item(), nullptr);
    EXPECT_EQ(item()->title, " 25:00") << "beside a picture the title keeps a space";
    // The design icon, drawn 16 × 16 in black strokes on nothing.
    ASSERT_TRUE(item()->image.has_value());
    EXPECT_EQ(item()->image->width, 16);
    EXPECT_EQ(item()->image->height, 16);
    EXPECT_TRUE(std::any_of(item()->image->pixels.begin(), item()->image->pixels.end(), [](std::uint32_t argb) { return argb >> 24 != 0; }));
    EXPECT_TRUE(std::all_of(item()->image->pixels.begin(), item()->image->pixels.end(), [](std::uint32_t argb) { return (argb & 0xffffff) == 0; }));
    EXPECT_EQ(item()->toolTip, "Pomodoro");
    EXPECT_FALSE(item()->hasMenu);

    host::AppControllers::shared().setAppOn(kApp, false);
    EXPECT_EQ(item(), nullptr);
    host::AppControllers::shared().setAppOn(kApp, true);
    ASSERT_NE(item(), nullptr);
    EXPECT_EQ(item()->title, " 25:00");

    // What a page set goes with the item when the app goes off.
    EXPECT_EQ(set({ { "title", "12:04" } }), "true");
    host::AppControllers::shared().setAppOn(kApp, false);
    host::AppControllers::shared().setAppOn(kApp, true);
    EXPECT_EQ(item()->title, " 25:00");

    app().tearDown();
    EXPECT_EQ(item(), nullptr);
}

TEST_F(MenuBarItemsTest, ASetChangesOnlyWhatItNamesAndAnEmptySetReapplies)
{
    writeManifest({ { "menuBar", { { "icon", "timer" }, { "title", "25:00" }, { "tooltip", "Focus" }, { "menu", { { { "title", "Start" } } } } } } });
    sync();
    EXPECT_EQ(set({ { "title", "12:04" } }), "true");
    ASSERT_NE(item(), nullptr);
    EXPECT_EQ(item()->title, " 12:04");
    EXPECT_EQ(item()->toolTip, "Focus");
    EXPECT_TRUE(item()->hasMenu);
    item()->click();
    EXPECT_EQ(item()->entryTitles(), (std::vector<std::string> { "Start", "-", "Open Pomodoro" }));

    // The manifest no longer counts while a page's description is held.
    writeManifest({ { "menuBar", { { "title", "later" } } } });
    EXPECT_EQ(set(nlohmann::json::object()), "true");
    EXPECT_EQ(answer({ { "op", "set" } }), "true") << "a missing spec changes nothing";
    EXPECT_EQ(item()->title, " 12:04");
    EXPECT_TRUE(item()->hasMenu);
    sync();
    EXPECT_EQ(item()->title, " 12:04");

    // Removed, the manifest applies again at the next synchronisation.
    EXPECT_EQ(answer({ { "op", "remove" } }), "true");
    EXPECT_EQ(item(), nullptr);
    sync();
    ASSERT_NE(item(), nullptr);
    EXPECT_EQ(item()->title, "later");
}

// A 32 × 32 opaque red PNG.
std::string redPicture()
{
    return test::encodedPicture(32, 32, 0xff0000ff);
}

TEST_F(MenuBarItemsTest, OnlyAnItemWithoutTitleShowsTheAppsOwnPicture)
{
    test::writeFile(folder() / ".support" / "icon.png", redPicture());
    host::ExperienceSettings(kApp).setAppSetting("icon", "image");
    platform::StatusImage red { 16, 16, std::vector<std::uint32_t>(256, 0xffff0000) };
    struct Case {
        nlohmann::json spec;
        std::string title;
        std::optional<platform::StatusImage> image;
    };
    for (const auto& c : std::vector<Case> {
             { { { "title", "3" } }, "3", std::nullopt },
             { { { "title", nullptr } }, "", red },
             // A name the icon set lacks falls back to the app's own icon.
             { { { "icon", "no-such-icon" } }, "", red },
             { { { "icon", 5 }, { "title", "" } }, "", red },
         }) {
        EXPECT_EQ(answer({ { "op", "remove" } }), "true");
        EXPECT_EQ(set(c.spec), "true") << c.spec;
        ASSERT_NE(item(), nullptr);
        EXPECT_EQ(item()->title, c.title) << c.spec;
        EXPECT_EQ(item()->image, c.image) << c.spec;
    }

    test::writeFile(folder() / ".support" / "icon.png", "not a picture");
    EXPECT_EQ(set(nlohmann::json::object()), "true");
    EXPECT_EQ(item()->image, std::nullopt);
}

TEST_F(MenuBarItemsTest, TheMenuKeepsTheEntriesItCanShowAndEndsWithOpen)
{
    nlohmann::json menu = nlohmann::json::parse(R"([{"title": "A"}, "x", 5, "-", {"id": "b"},
        {"id": "sound", "title": "Sound", "checked": true, "enabled": false}, {"title": "Loud", "checked": 1}])");
    EXPECT_EQ(set({ { "menu", menu } }), "true");
    ASSERT_NE(item(), nullptr);
    ASSERT_TRUE(item()->hasMenu);
    item()->click();
    EXPECT_EQ(item()->entryTitles(), (std::vector<std::string> { "A", "-", "Sound", "Loud", "-", "Open Pomodoro" }));
    EXPECT_TRUE(item()->entries[2].checked);
    EXPECT_FALSE(item()->entries[2].enabled);
    EXPECT_FALSE(item()->entries[3].checked);
    EXPECT_TRUE(item()->entries[3].enabled);

    // The menu is made afresh at every opening, from the stored list.
    host::ExperienceSettings(kApp).setAppSetting("name", "Focus");
    EXPECT_TRUE(item()->choose("A"));
    EXPECT_EQ(menubarEvents(), (std::vector<nlohmann::json> { { { "item", "A" } } }));
    EXPECT_EQ(item()->entryTitles().back(), "Open Focus");

    EXPECT_FALSE(app().window().isVisible());
    EXPECT_TRUE(item()->choose("Open Focus"));
    EXPECT_TRUE(app().window().isVisible());
    EXPECT_EQ(menubarEvents().size(), 1u) << "opening the app is no menu choice";
}

TEST_F(MenuBarItemsTest, AnItemWithoutMenuTogglesTheWindowAndTellsThePages)
{
    EXPECT_EQ(set({ { "title", "1" }, { "menu", { { { "title", "A" } } } } }), "true");
    EXPECT_EQ(set({ { "menu", nlohmann::json::array() } }), "true");
    ASSERT_NE(item(), nullptr);
    EXPECT_FALSE(item()->hasMenu);

    for (bool visible : { true, false, true }) {
        item()->click(platform::Point { 700, 890 });
        EXPECT_EQ(app().window().isVisible(), visible);
    }
    EXPECT_EQ(menubarEvents(), std::vector<nlohmann::json>(3, { { "item", nullptr } }));
}

TEST_F(MenuBarItemsTest, APopupOpensUnderItsItemWithinTheWorkArea)
{
    writeManifest({ { "window", "popup" }, { "width", 300 }, { "height", 200 } });
    host::AppControllers::shared().reloadAppIfStyleChanged(kApp);
    ASSERT_EQ(app().style(), Controller::Style::Popup);
    loadPages();
    EXPECT_EQ(set({ { "title", "1" } }), "true");

    // The fake screen is 1440 × 900 with a work area 875 high.
    struct Case {
        platform::Point click;
        double x, y;
    };
    for (const auto& c : std::vector<Case> {
             { { 700, 890 }, 550, 875 - 200 - 4 }, // a click in the panel above: the work area's top
             { { 700, 600 }, 550, 600 - 200 - 4 },
             { { 20, 890 }, 8, 671 },
             { { 1435, 890 }, 1440 - 300 - 8, 671 },
         }) {
        item()->click(c.click);
        ASSERT_TRUE(app().window().isVisible());
        auto frame = app().window().frame();
        EXPECT_EQ(frame.x, c.x) << c.click.x;
        EXPECT_EQ(frame.y, c.y) << c.click.x;
        EXPECT_EQ(frame.width, 300);
        item()->click(c.click);
        ASSERT_FALSE(app().window().isVisible());
    }
}

TEST_F(MenuBarItemsTest, ATestRunLogsInsteadOfShowing)
{
    app().setTesting(true);
    EXPECT_EQ(set({ { "icon", "timer" } }), "true");
    // A test run's set is kept nowhere: the next one starts from the manifest again.
    EXPECT_EQ(set({ { "title", "12:04 \n\t" } }), "true");
    EXPECT_EQ(answer({ { "op", "remove" } }), "true");
    EXPECT_EQ(app().testLog(), (std::vector<std::string> { "menu bar: timer", "menu bar:  12:04 \n", "menu bar: removed" }));
    EXPECT_EQ(item(), nullptr);
}

TEST_F(MenuBarItemsTest, AnAppThatIsOffGetsNoItem)
{
    host::AppControllers::shared().setAppOn(kApp, false);
    EXPECT_EQ(set({ { "title", "1" } }), "the app is off");
    EXPECT_EQ(item(), nullptr);
    EXPECT_EQ(answer({ { "op", "remove" } }), "true");
}

TEST_F(MenuBarItemsTest, AManifestValueIsReadAfreshAndOnlyFromAnObject)
{
    EXPECT_EQ(bridge::MenuBarItems::appManifestValue(app(), "menuBar"), std::nullopt);
    for (const char* text : { "[1]", "{", "{\"other\": 1}" }) {
        test::writeFile(folder() / "app.json", text);
        EXPECT_EQ(bridge::MenuBarItems::appManifestValue(app(), "menuBar"), std::nullopt) << text;
    }
    test::writeFile(folder() / "app.json", R"({"menuBar": "timer"})");
    EXPECT_EQ(bridge::MenuBarItems::appManifestValue(app(), "menuBar"), nlohmann::json("timer"));
    sync();
    EXPECT_EQ(item(), nullptr) << "a description that is not an object is none";
}

// A manifest that is a pipe, a link to a device or far too large is no
// manifest: the read neither waits nor takes it in whole.
TEST_F(MenuBarItemsTest, AManifestThatIsNoSmallRegularFileIsNone)
{
    auto manifest = folder() / "app.json";
    // The value read, "none" for no value, or "still reading" when the read waits on the file.
    auto readSoon = [&]() -> nlohmann::json {
        auto answer = std::make_shared<std::promise<std::optional<nlohmann::json>>>();
        auto result = answer->get_future();
        std::thread([answer, &app = app()] { answer->set_value(bridge::MenuBarItems::appManifestValue(app, "menuBar")); }).detach();
        if (result.wait_for(10s) != std::future_status::ready)
            return "still reading";
        auto value = result.get();
        return value ? *value : nlohmann::json("none");
    };
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    EXPECT_EQ(readSoon(), "none") << "a pipe";
    std::filesystem::remove(manifest);
    std::filesystem::create_symlink("/dev/zero", manifest);
    EXPECT_EQ(readSoon(), "none") << "a link to a device";
    std::filesystem::remove(manifest);
    test::writeFile(manifest, R"({"menuBar": "timer", "padding": ")" + std::string(2 * 1024 * 1024, ' ') + "\"}");
    EXPECT_EQ(readSoon(), "none") << "2 MiB";
    test::writeFile(manifest, R"({"menuBar": "timer"})");
    EXPECT_EQ(readSoon(), "timer");
}

} // namespace
