#include "host/HostTestSupport.h"

#include "bridge/AppSurface.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "bridge/PageWindowActions.h"
#include "bridge/SurfacePlacement.h"
#include "bridge/SurfaceRegistry.h"
#include "bridge/SurfacesFamily.h"
#include "host/AppAccessPolicy.h"
#include "host/AppSurfaceDirectory.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/WindowPlacement.h"
#include "platform/fake/FakeEventMonitors.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Controller = host::HTMLExperienceWindowController;
using bridge::AppSurface;
using nlohmann::json;
using test::fake;

constexpr const char* kApp = "sample";

// Every page may load, whatever the app's access.
struct OpenPolicy final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
    bool mayLoadPages(const Controller&) const override { return true; }
};

struct SurfacesTest : testing::Test {
    enum class OfflineRule { Compiles, Fails };
    explicit SurfacesTest(OfflineRule rule = OfflineRule::Compiles)
    {
        // Without a rule only an app with Internet access shows its main page.
        if (rule == OfflineRule::Fails) {
            env.platform.webViewFactory.failCompilation = true;
            host::HostServices::shared().setAccessPolicy(std::make_unique<OpenPolicy>());
        }
        for (auto page : { "index.html", "a.html", "panels/chat.html" })
            test::writeFile(folder() / page, "<p>page</p>");
        test::writeFile(folder() / "notes.txt", "notes");
        test::writeFile(env.home.path() / "apps" / "other" / "x.html", "<p>another app</p>");
        auto& dispatcher = bridge::BridgeDispatcher::shared();
        bridge::installBridge();
        bridge::installSurfacesFamily(dispatcher);
        bridge::installPageStateActions(dispatcher);
        bridge::installPageWindowActions(dispatcher, {});
        useStyle(Controller::Style::Window);
    }

    void useStyle(Controller::Style style)
    {
        controller = std::make_unique<Controller>(folder(), style, kind, kApp);
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    std::filesystem::path folder() const { return env.home.path() / "apps" / kApp; }
    bridge::SurfaceRegistry& registry() { return bridge::SurfaceRegistry::shared(); }

    // The answer's JSON, or the refusal's sentence.
    std::string post(host::ZelkWebView& view, json body)
    {
        auto reply = fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntilIdle();
        EXPECT_TRUE(reply->answered);
        return reply->value;
    }
    std::string surfaces(json body, host::ZelkWebView* from = nullptr)
    {
        body["action"] = "surfaces";
        return post(from ? *from : controller->webView(), std::move(body));
    }
    std::string open(const std::string& page, json options = json::object(), host::ZelkWebView* from = nullptr)
    {
        return surfaces({ { "op", "open" }, { "page", page }, { "options", std::move(options) } }, from);
    }
    AppSurface* surface(const std::string& id) { return registry().surface(*controller, id); }
    std::set<std::pair<std::string, std::string>> listed()
    {
        std::set<std::pair<std::string, std::string>> records;
        for (const auto& record : json::parse(surfaces({ { "op", "list" } })))
            records.emplace(record["id"], record["as"]);
        return records;
    }
    platform::fake::FakeWindow& window(const std::string& id) { return fake(surface(id)->window()); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
};

TEST_F(SurfacesTest, TheFamilyOpensClosesSendsAndLists)
{
    struct Case {
        const char* what;
        std::string page;
        json options;
        std::string answer;
    };
    host::ExperienceSettings(kApp).setAppSetting("name", "Tea timer");
    const char* pageRefusal = "open(page): an .html page of the app (";
    for (const auto& c : std::vector<Case> {
             { "a nested page, slashes trimmed", "/panels/chat.html/", json::object(), "\"chat\"" },
             { "a page of another folder", "../other/x.html", json::object(), pageRefusal + std::string("../other/x.html isn't one)") },
             { "no page", "notes.txt", json::object(), pageRefusal + std::string("notes.txt isn't one)") },
             { "a missing page", "gone.html", json::object(), pageRefusal + std::string("gone.html isn't one)") },
             { "a kind is exact", "a.html", { { "as", "Popup" } }, "as: window, panel, popup or widget" },
             { "a kind of another type is absent", "a.html", { { "as", 3 } }, "\"a\"" },
             { "an own id", "a.html", { { "id", "b" }, { "as", "panel" }, { "title", "Steeping" } }, "\"b\"" },
         })
        EXPECT_EQ(open(c.page, c.options), c.answer) << c.what;
    EXPECT_EQ(listed(), (std::set<std::pair<std::string, std::string>> { { "chat", "window" }, { "a", "window" }, { "b", "panel" } }));
    EXPECT_EQ(fake(*surface("chat")->view()).loadedPage, "panels/chat.html");
    ASSERT_TRUE(controller->surfaceWebView);
    EXPECT_EQ(controller->surfaceWebView("chat"), surface("chat")->view()) << "test scripts find the page by its id";
    EXPECT_EQ(controller->surfaceWebView("nope"), nullptr);
    EXPECT_EQ(fake(*surface("chat")->view()).ruleLists.size(), 1u) << "the app has no Internet access";
    EXPECT_EQ(window("chat").title, "Tea timer") << "the person's name for the app";
    EXPECT_EQ(window("b").title, "Steeping");
    EXPECT_TRUE(window("b").isVisible());

    // Opening an open id shows it again: no reload, no move, no new options.
    auto frame = window("a").frame();
    fake(window("a")).hide();
    EXPECT_EQ(open("a.html", { { "position", { { "left", 0 } } }, { "as", "popup" } }), "\"a\"");
    EXPECT_TRUE(window("a").isVisible());
    EXPECT_EQ(window("a").frame(), frame);
    EXPECT_EQ(fake(*surface("a")->view()).loadCount, 1);
    EXPECT_EQ(surface("a")->kind(), AppSurface::Kind::Window);

    for (const auto& [body, answer] : std::vector<std::pair<json, std::string>> {
             { { { "op", "close" }, { "id", "nope" } }, "true" },
             { { { "op", "close" } }, "close(id)" },
             { { { "op", "send" } }, "send(to, data)" },
             { { { "op", "send" }, { "to", "background" } }, "this app has no background.js running" },
             { { { "op", "send" }, { "to", "ghost" } }, "no surface ghost open: zelk.surfaces.list()" },
             { { { "op", "move" } }, "surfaces: open, close, send or list" },
             { json::object(), "surfaces: open, close, send or list" },
         })
        EXPECT_EQ(surfaces(body), answer) << body.dump();

    EXPECT_EQ(surfaces({ { "op", "close" }, { "id", "b" } }), "true");
    EXPECT_EQ(listed(), (std::set<std::pair<std::string, std::string>> { { "chat", "window" }, { "a", "window" } }));
}

TEST_F(SurfacesTest, AnAppOpensAtMostEightSurfacesWithShortIds)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(open("a.html", { { "id", "s" + std::to_string(i) } }), "\"s" + std::to_string(i) + "\"");
    EXPECT_EQ(open("a.html", { { "id", "s8" } }), "an app has at most 8 surfaces open: close one first");
    EXPECT_EQ(registry().surfacesForApp(*controller).size(), 8u);
    EXPECT_EQ(open("a.html", { { "id", "s3" } }), "\"s3\"") << "an open one comes to the front";
    EXPECT_EQ(open("index.html"), "\"main\"") << "the main window is no surface";
    EXPECT_EQ(surfaces({ { "op", "close" }, { "id", "s0" } }), "true");
    EXPECT_EQ(open("a.html", { { "id", "s8" } }), "\"s8\"");

    EXPECT_EQ(surfaces({ { "op", "close" }, { "id", "s1" } }), "true");
    EXPECT_EQ(open("a.html", { { "id", std::string(101, 'w') } }), "open(page, {id}): an id is at most 100 bytes");
    EXPECT_EQ(open("a.html", { { "id", std::string(100, 'w') } }), "\"" + std::string(100, 'w') + "\"");
}

TEST_F(SurfacesTest, TheMainWindowIsNoSurfaceUnlessTheAppFlows)
{
    for (auto page : { "main", "index.html", "" }) {
        fake(controller->window()).hide();
        EXPECT_EQ(open(page), "\"main\"") << page;
        EXPECT_TRUE(controller->window().isVisible()) << page;
    }
    EXPECT_TRUE(listed().empty());

    useStyle(Controller::Style::Flow);
    EXPECT_EQ(open("index.html"), "\"index\"");
    EXPECT_EQ(listed(), (std::set<std::pair<std::string, std::string>> { { "index", "window" } }));
}

TEST_F(SurfacesTest, ALinkInTheAppFolderDoesNotLeadOutsideIt)
{
    std::filesystem::create_symlink(env.home.path() / "apps" / "other", folder() / "linked");
    EXPECT_EQ(open("linked/x.html"), "open(page): an .html page of the app (linked/x.html isn't one)");
    EXPECT_TRUE(listed().empty());
}

TEST_F(SurfacesTest, SizesComeFromTheVisibleFrameUnderThePointer)
{
    // The fake screen's visible frame is 1440 × 875.
    struct Case {
        json options;
        double width, height;
    };
    int n = 0;
    for (const auto& c : std::vector<Case> {
             { { { "width", "50%" } }, 720, 240 },
             { { { "width", 50 } }, 120, 240 },
             { { { "width", 99999 }, { "height", 99999 } }, 1440, 875 },
             { { { "height", "abc" } }, 360, 240 },
             { { { "height", "10px" } }, 360, 80 },
         }) {
        auto id = "s" + std::to_string(n++);
        auto options = c.options;
        options["id"] = id;
        ASSERT_EQ(open("a.html", options), json(id).dump());
        auto frame = window(id).frame();
        EXPECT_EQ(frame.width, c.width) << c.options.dump();
        EXPECT_EQ(frame.height, c.height) << c.options.dump();
    }
}

TEST_F(SurfacesTest, SurfacesOfTestRunsAreOnlyRecorded)
{
    controller->setTesting(true);
    EXPECT_EQ(open("main"), "\"main\"");
    EXPECT_FALSE(controller->window().isVisible());
    EXPECT_EQ(open("panels/chat.html", { { "as", "popup" } }), "\"chat\"");
    EXPECT_EQ(surfaces({ { "op", "send" }, { "to", "ghost" } }), "true");
    EXPECT_EQ(surfaces({ { "op", "close" }, { "id", "chat" } }), "true");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "open the main window", "open panels/chat.html as popup (chat)",
                                         "send to surface ghost (none is open)", "close surface chat" }));

    // Outside a test an app that is off opens nothing.
    controller->setTesting(false);
    host::ExperienceSettings(kApp).setAppSetting(host::ExperienceSettings::kOn, "off");
    EXPECT_EQ(open("a.html"), "the app is off");
    EXPECT_EQ(open("a.html", { { "as", "sideways" } }), "as: window, panel, popup or widget") << "checked in step order";
}

TEST_F(SurfacesTest, MessagesGoFromPageToPageWithTheirSender)
{
    ASSERT_EQ(open("panels/chat.html"), "\"chat\"");
    auto* chat = surface("chat")->view();
    EXPECT_EQ(surfaces({ { "op", "send" }, { "to", "main" }, { "data", { { "a", 1 } } } }, chat), "true");
    EXPECT_EQ(surfaces({ { "op", "send" }, { "to", "chat" } }), "true");
    EXPECT_EQ(surfaces({ { "op", "send" }, { "to", "chat" }, { "data", "self" } }, chat), "true");
    EXPECT_EQ(test::pageEventDetails(fake(controller->webView()).evaluatedScripts, "message"),
        (std::vector<json> { { { "from", "chat" }, { "data", { { "a", 1 } } } } }));
    EXPECT_EQ(test::pageEventDetails(fake(*chat).evaluatedScripts, "message"),
        (std::vector<json> { { { "from", "main" }, { "data", nullptr } }, { { "from", "chat" }, { "data", "self" } } }));
}

TEST_F(SurfacesTest, KindsGetTheirWindowTraits)
{
    test::writeFile(folder() / "app.json", R"({"cornerRadius": 20})");
    open("a.html", { { "id", "w" } });
    open("a.html", { { "id", "p" }, { "as", "panel" }, { "keyboard", false } });
    open("a.html", { { "id", "pop" }, { "as", "popup" } });
    open("a.html", { { "id", "own" }, { "as", "popup" }, { "cornerRadius", 4 } });
    open("a.html", { { "id", "d" }, { "as", "widget" }, { "level", "desktop" } });
    open("a.html", { { "id", "f" }, { "as", "widget" } });
    EXPECT_TRUE(window("own").isKey()) << "widgets come up without taking the keyboard";
    EXPECT_FALSE(window("f").isKey());

    struct Case {
        std::string id;
        bool titled;
        platform::WindowLevel level;
        platform::WindowFocus focus;
        double corner;
        bool becomesKeyOnClick;
    };
    using Level = platform::WindowLevel;
    using Focus = platform::WindowFocus;
    for (const auto& c : std::vector<Case> {
             { "w", true, Level::Normal, Focus::OnShow, 0, true },
             { "p", true, Level::Floating, Focus::OnClick, 0, false },
             { "pop", false, Level::Floating, Focus::OnShow, 20, true },
             { "own", false, Level::Floating, Focus::OnShow, 4, true },
             { "d", false, Level::Desktop, Focus::Never, 20, false },
             { "f", false, Level::Floating, Focus::Never, 20, false },
         }) {
        auto& w = window(c.id);
        EXPECT_EQ(w.titled, c.titled) << c.id;
        EXPECT_EQ(w.level, c.level) << c.id;
        EXPECT_EQ(w.focus, c.focus) << c.id;
        EXPECT_EQ(w.cornerRadius, c.corner) << c.id;
        EXPECT_EQ(surface(c.id)->view()->becomesKeyOnClick(), c.becomesKeyOnClick) << c.id;
        EXPECT_EQ(fake(*surface(c.id)->view()).drawsBackground, c.titled) << c.id;
        EXPECT_EQ(w.clearBackground, !c.titled) << c.id;
    }
}

TEST_F(SurfacesTest, APopupClosesOnAClickElsewhereOnly)
{
    auto& monitors = env.platform.keyboard;
    using Button = platform::fake::FakeEventMonitors::Button;
    auto monitorsBefore = monitors.monitorCount();
    auto openPopup = [&] {
        ASSERT_EQ(open("a.html", { { "as", "popup" } }), "\"a\"");
        env.platform.app.pointer = { window("a").frame().x + 5, window("a").frame().y + 5 };
    };
    openPopup();
    monitors.pressMouse(Button::Left, window("a").windowNumber());
    monitors.pressMouseElsewhere(Button::Left); // the desktop reports the press in the popup as well
    EXPECT_NE(surface("a"), nullptr) << "a press inside it";

    env.platform.app.pointer = { 1, 1 };
    monitors.pressMouse(Button::Right, controller->window().windowNumber());
    env.loop.runUntilIdle();
    EXPECT_EQ(surface("a"), nullptr) << "a press in the app's own window";

    openPopup();
    env.platform.app.pointer = { 1, 1 };
    monitors.pressMouseElsewhere(Button::Right);
    env.loop.runUntilIdle();
    EXPECT_EQ(surface("a"), nullptr) << "a press in another program";
    EXPECT_EQ(monitors.monitorCount(), monitorsBefore) << "the popups' monitors are gone";
}

TEST_F(SurfacesTest, WindowsClosedByThePersonOrTheProgramAreGoneOnce)
{
    open("a.html");
    auto& a = window("a");
    auto* view = surface("a")->view();
    fake(a).closeByPerson();
    EXPECT_FALSE(fake(*view).hasHandler("zelk")) << "its page no longer reaches the host";
    EXPECT_TRUE(listed().empty());

    open("a.html", { { "id", "b" } });
    auto& b = window("b");
    EXPECT_EQ(surfaces({ { "op", "close" }, { "id", "b" } }), "true");
    EXPECT_EQ(b.hideCount, 1);
    EXPECT_EQ(b.onClose, nullptr) << "a later close event finds no surface to forget";
}

TEST_F(SurfacesTest, TearDownClosesEverySurfaceAndTheMainWindowLeavesThemOpen)
{
    open("a.html");
    open("a.html", { { "id", "b" }, { "as", "popup" } });
    controller->closeApp();
    EXPECT_EQ(listed().size(), 2u);
    auto& host = host::HostServices::shared().surfaces();
    EXPECT_EQ(host.surfaceWindows(*controller, host::AppSurfaceDirectory::Kinds::WindowsOnly),
        std::vector<platform::Window*> { &surface("a")->window() });
    auto numbers = controller->ownWindowNumbers();
    for (auto id : { "a", "b" })
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), window(id).windowNumber()), numbers.end()) << id;

    controller->tearDown();
    EXPECT_TRUE(registry().surfacesForApp(*controller).empty());
    EXPECT_TRUE(controller->surfaceWebViews().empty());
}

// Switching the app off ends its surfaces as its teardown does; on again, it opens them afresh.
TEST_F(SurfacesTest, SwitchingTheAppOffClosesEverySurface)
{
    open("a.html");
    open("a.html", { { "id", "b" }, { "as", "widget" } });
    std::vector<std::pair<platform::fake::FakeWindow*, platform::fake::FakeWebView*>> opened;
    for (auto id : { "a", "b" })
        opened.emplace_back(&window(id), &fake(*surface(id)->view()));

    controller->applyAppOnOff(false);
    for (const auto& [window, view] : opened) {
        EXPECT_GE(window->hideCount, 1);
        EXPECT_FALSE(view->hasHandler("zelk")) << "its page no longer reaches the host";
    }
    EXPECT_TRUE(registry().surfacesForApp(*controller).empty());
    EXPECT_TRUE(controller->surfaceWebViews().empty());
    env.loop.runUntilIdle();
    EXPECT_EQ(open("a.html"), "the app is off");

    controller->applyAppOnOff(true);
    EXPECT_EQ(open("a.html"), "\"a\"");
    EXPECT_EQ(listed(), (std::set<std::pair<std::string, std::string>> { { "a", "window" } }));
}

TEST_F(SurfacesTest, AWidgetComesBackWhereThePersonLeftIt)
{
    ASSERT_EQ(open("a.html", { { "as", "widget" }, { "id", "clock" } }), "\"clock\"");
    fake(window("clock")).moveByPerson({ 100, 200, 300, 150 });
    EXPECT_EQ(host::ExperienceSettings(kApp).appSetting("frame.clock"), "{{100, 200}, {300, 150}}");
    surfaces({ { "op", "close" }, { "id", "clock" } });
    open("a.html", { { "as", "widget" }, { "id", "clock" }, { "width", 500 }, { "position", "mouse" } });
    EXPECT_EQ(window("clock").frame(), (platform::Rect { 100, 200, 300, 150 }));

    // A frame on no screen any more: placed from the options.
    host::ExperienceSettings(kApp).setAppSetting("frame.clock", "{{5000, 5000}, {300, 150}}");
    surfaces({ { "op", "close" }, { "id", "clock" } });
    open("a.html", { { "as", "widget" }, { "id", "clock" }, { "position", { { "left", 0 }, { "bottom", 0 } } } });
    EXPECT_EQ(window("clock").frame(), (platform::Rect { 0, 0, 360, 240 }));
    EXPECT_EQ(host::ExperienceSettings(kApp).appSetting("frame.clock"), "{{0, 0}, {360, 240}}");

    // The page's own place is kept too.
    post(*surface("clock")->view(), { { "action", "place" }, { "x", 20 }, { "y", 40 } });
    EXPECT_EQ(host::ExperienceSettings(kApp).appSetting("frame.clock"), "{{20, 595}, {360, 240}}");
}

TEST_F(SurfacesTest, ASurfacePageActsOnItsOwnWindow)
{
    ASSERT_EQ(open("a.html", { { "position", { { "left", 100 }, { "top", 100 } } } }), "\"a\"");
    auto& view = *surface("a")->view();
    auto mainFrame = controller->window().frame();
    // Visible frame 1440 × 875: top edge at 875, so the window's top is 775.
    EXPECT_EQ(window("a").frame(), (platform::Rect { 100, 535, 360, 240 }));

    EXPECT_EQ(post(view, { { "action", "ready" } }), R"({"surface":"a"})");
    EXPECT_TRUE(surface("a")->isReady());
    EXPECT_EQ(post(view, { { "action", "resize" }, { "width", 5000 }, { "height", 10 } }), "true");
    EXPECT_EQ(window("a").frame(), (platform::Rect { 100, 695, 1600, 80 })) << "the top-left corner stays";
    EXPECT_EQ(post(view, { { "action", "resize" }, { "width", "300" } }), "true");
    EXPECT_EQ(window("a").frame(), (platform::Rect { 100, 695, 1600, 80 })) << "texts are not read";

    EXPECT_EQ(post(view, { { "action", "place" }, { "x", 20 }, { "y", 40 } }), "true");
    EXPECT_EQ(window("a").frame(), (platform::Rect { -160, 755, 1600, 80 })) << "too wide: it ends at the right edge";
    post(view, { { "action", "resize" }, { "width", 360 }, { "height", 240 } });
    post(view, { { "action", "place" }, { "x", 20 }, { "y", 40 } });
    auto screen = json::parse(post(view, { { "action", "screen" } }));
    EXPECT_EQ(screen["window"], json({ { "x", 20 }, { "y", 40 }, { "width", 360 }, { "height", 240 } }));
    EXPECT_EQ(screen["width"], 1440);
    post(view, { { "action", "place" }, { "x", nullptr } });
    EXPECT_EQ(window("a").frame(), (platform::Rect { 540, 317.5, 360, 240 })) << "no place centres it";

    env.platform.app.pointer = { 550, 497.5 };
    EXPECT_EQ(json::parse(post(view, { { "action", "cursor" } })), json({ { "x", 10 }, { "y", 60 } }))
        << "from the surface window's top left";
    fake(window("a")).resignKey();
    EXPECT_EQ(post(view, { { "action", "focus" } }), "true");
    EXPECT_TRUE(window("a").isKey());

    for (auto action : { "preview", "hidePreview", "previewMultiSelect", "previewAction", "openSettings" })
        EXPECT_EQ(post(view, { { "action", action } }), std::string(action) + " is only for the app's main window");
    for (auto action : { "editingText", "layout" })
        EXPECT_EQ(post(view, { { "action", action } }), "true") << action;
    EXPECT_EQ(controller->window().frame(), mainFrame) << "the app window never moved";

    EXPECT_EQ(post(view, { { "action", "close" } }), "true");
    EXPECT_TRUE(listed().empty());
}

struct SurfacesWithoutRuleTest : SurfacesTest {
    SurfacesWithoutRuleTest()
        : SurfacesTest(OfflineRule::Fails)
    {
    }
};

TEST_F(SurfacesWithoutRuleTest, AnAppWithoutInternetLoadsNoSurfaceWithoutTheOfflineRule)
{
    host::HostServices::shared().setAccessPolicy(nullptr);
    ASSERT_EQ(open("a.html"), "\"a\"");
    EXPECT_EQ(fake(*surface("a")->view()).loadCount, 0);
    EXPECT_TRUE(window("a").isVisible());

    host::HostServices::shared().setAccessPolicy(std::make_unique<OpenPolicy>());
    ASSERT_EQ(open("a.html", { { "id", "b" } }), "\"b\"");
    EXPECT_EQ(fake(*surface("b")->view()).loadedPage, "a.html");
    EXPECT_TRUE(fake(*surface("b")->view()).ruleLists.empty());
}

struct PlacementCase {
    const char* what;
    json position;
    platform::Point pointer;
    platform::Rect frame;
};

TEST(SurfacePlacementTest, PositionsAreMeasuredFromTheVisibleFrameAndKeptInIt)
{
    const platform::Rect visible { 0, 0, 1440, 875 };
    const bridge::SurfaceSize size { 300, 200 };
    for (const auto& c : std::vector<PlacementCase> {
             { "centred by default", nullptr, {}, { 570, 337.5, 300, 200 } },
             { "centred by name", "center", {}, { 570, 337.5, 300, 200 } },
             { "a number centres", 42, {}, { 570, 337.5, 300, 200 } },
             { "below the pointer", "mouse", { 700, 600 }, { 550, 392, 300, 200 } },
             { "the pointer near the bottom", "mouse", { 700, 10 }, { 550, 0, 300, 200 } },
             { "from the right and top", { { "right", 20 }, { "top", 40 } }, {}, { 1120, 635, 300, 200 } },
             { "a share of the width", { { "left", "50%" } }, {}, { 720, 337.5, 300, 200 } },
             { "left wins over right", { { "left", 10 }, { "right", 10 } }, {}, { 10, 337.5, 300, 200 } },
             { "from the bottom", { { "bottom", "5px" } }, {}, { 570, 5, 300, 200 } },
             { "an unreadable edge counts as none", { { "left", "abc" } }, {}, { 570, 337.5, 300, 200 } },
             { "clamped", { { "left", -50 }, { "top", 2000 } }, {}, { 0, 0, 300, 200 } },
         })
        EXPECT_EQ(bridge::surfaceFrame(c.position, size, visible, c.pointer), c.frame) << c.what;

    // Wider and taller than the visible frame: its right and top edges win.
    EXPECT_EQ(bridge::surfaceFrame(nullptr, { 1600, 900 }, visible, {}), (platform::Rect { -160, -25, 1600, 900 }));
}

} // namespace
