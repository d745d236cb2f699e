#include "host/HostTestSupport.h"

#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "platform/EventMonitors.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;
using platform::fake::FakeEventMonitors;

using test::fake;

// The page events a view was sent, in order: {"name", "detail"}.
std::vector<nlohmann::json> pageEvents(host::ZelkWebView& view)
{
    std::vector<nlohmann::json> events;
    for (const auto& script : fake(view).evaluatedScripts) {
        auto start = script.find("\"zelk:");
        if (start == std::string::npos)
            continue;
        start += 6;
        auto name = script.substr(start, script.find('"', start) - start);
        nlohmann::json detail;
        auto body = script.find("{detail: ");
        auto end = script.rfind("[0]}))");
        if (body != std::string::npos && end != std::string::npos) {
            body += 9;
            detail = nlohmann::json::parse(script.substr(body, end - body))[0];
        }
        events.push_back({ { "name", name }, { "detail", detail } });
    }
    return events;
}

std::vector<nlohmann::json> eventsNamed(host::ZelkWebView& view, const std::string& name)
{
    std::vector<nlohmann::json> details;
    for (const auto& event : pageEvents(view))
        if (event["name"] == name)
            details.push_back(event["detail"]);
    return details;
}

// An app kind with one key command ("k" while nothing is being edited) that
// notes how many "shortcut" events its page had each time it reloads its items.
class KeyedApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    std::optional<std::string> commandForKeyEvent(const platform::MonitoredEvent& event, bool pageIsEditing, bool, bool) const override
    {
        if (!pageIsEditing && event.charactersIgnoringModifiers == "k")
            return "next";
        return std::nullopt;
    }
    void reloadItems() override { shortcutsSeenAtReload.push_back(eventsNamed(controller().webView(), "shortcut").size()); }
    std::vector<size_t> shortcutsSeenAtReload;
};

struct WindowInputTest : testing::Test {
    WindowInputTest()
    {
        folder = env.home.path() / "apps" / "keyed";
        test::writeFile(folder / "index.html", "<!doctype html><p>app</p>");
        kind.id = "keyed";
        kind.name = "Keyed";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<KeyedApp>(controller, id); };
    }

    std::unique_ptr<Controller> started(Style style, bool ready = true)
    {
        auto controller = std::make_unique<Controller>(folder, style, kind, "keyed");
        controller->startApp();
        env.loop.runUntilIdle();
        if (ready) {
            controller->setPageReady(true);
            controller->flushReadyWaiters();
        }
        return controller;
    }

    KeyedApp& app(Controller& controller) { return static_cast<KeyedApp&>(controller.app()); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind;
    std::filesystem::path folder;
    platform::RunningApplication editor { 4242, false, "org.example.Editor", "Editor" };
};

TEST_F(WindowInputTest, ATriggerOpensTogglesOrClosesThePopupAtThePointer)
{
    test::writeFile(folder / "app.json", R"({"width":200,"height":100})");
    auto popup = started(Style::Popup);
    auto& window = popup->window();
    env.platform.app.pointer = { 300, 300 };

    popup->handleShortcut({ "toggle", std::nullopt, std::nullopt });
    ASSERT_TRUE(window.isVisible()) << "a toggle opens a hidden popup";
    EXPECT_EQ(window.frame().x, 300);
    EXPECT_EQ(window.frame().y, 300);
    popup->handleShortcut({ "toggle", std::nullopt, std::nullopt });
    EXPECT_FALSE(window.isVisible()) << "and closes a visible one";

    popup->handleShortcut({ "close", std::nullopt, std::nullopt });
    EXPECT_FALSE(window.isVisible());
    env.platform.app.pointer = { 500, 200 };
    popup->handleShortcut({ "open", std::nullopt, std::nullopt });
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.frame().x, 500);
    popup->handleShortcut({ "open", std::nullopt, std::nullopt });
    EXPECT_TRUE(window.isVisible()) << "open keeps it open";
    popup->handleShortcut({ "close", std::nullopt, std::nullopt });
    EXPECT_FALSE(window.isVisible());
    popup->handleShortcut({ "shrink", std::nullopt, std::nullopt });
    EXPECT_FALSE(window.isVisible()) << "another word does nothing";
    EXPECT_TRUE(eventsNamed(popup->webView(), "shortcut").empty()) << "no event was named";
}

TEST_F(WindowInputTest, AnEventReachesThePagesWithTheWindowStateTheTargetAndThePhase)
{
    env.platform.app.otherFrontmost = editor;
    auto popup = started(Style::Popup);
    auto editorTarget = nlohmann::json { { "name", "Editor" }, { "bundleId", "org.example.Editor" } };

    // A phase other than "down" leaves the window alone but still sends the event.
    for (const char* phase : { "up", "cancel" })
        popup->handleShortcut({ "open", "hold-talk", std::string(phase) });
    EXPECT_FALSE(popup->window().isVisible());
    popup->handleShortcut({ "toggle", "hold-talk", std::string("down") });
    EXPECT_TRUE(popup->window().isVisible());

    auto sent = eventsNamed(popup->webView(), "shortcut");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (nlohmann::json { { "name", "hold-talk" }, { "windowOpen", false }, { "target", editorTarget }, { "phase", "up" } }));
    EXPECT_EQ(sent[1]["phase"], "cancel");
    // The editor was remembered as the show brought the popup up.
    EXPECT_EQ(sent[2], (nlohmann::json { { "name", "hold-talk" }, { "windowOpen", true }, { "target", editorTarget }, { "phase", "down" } }));

    // The overlay page hears it too, without the phase, and the background page with it.
    test::writeFile(folder / "overlay.html", "<p>overlay</p>");
    popup->reloadApp();
    env.loop.runUntilIdle();
    popup->setPageReady(true);
    popup->flushReadyWaiters();
    ASSERT_TRUE(popup->hasOverlay());
    popup->setBackgroundWebView(popup->makeWebView(popup->backgroundPanel().window(), Controller::BecomesKey::No,
        Controller::Bridge::Yes, Controller::Throttling::Normal));
    fake(*popup->backgroundWebView()).loadAppPage(folder, ".support/background.html");
    popup->handleShortcut({ std::nullopt, "paste-first", std::string("up") });
    auto overlay = eventsNamed(popup->overlayWebView(), "shortcut");
    ASSERT_EQ(overlay.size(), 1u);
    EXPECT_FALSE(overlay[0].contains("phase"));
    EXPECT_EQ(overlay[0]["name"], "paste-first");
    auto background = eventsNamed(*popup->backgroundWebView(), "shortcut");
    ASSERT_EQ(background.size(), 1u);
    EXPECT_EQ(background[0]["phase"], "up");
}

TEST_F(WindowInputTest, AFlowAppRemembersThePersonsPlaceAndReloadsBeforeTheEvent)
{
    env.platform.app.otherFrontmost = editor;
    auto flow = started(Style::Flow);
    flow->handleShortcut({ "toggle", "paste-first", std::nullopt });
    EXPECT_FALSE(flow->window().isVisible()) << "a flow app shows nothing";
    EXPECT_EQ(flow->previousApp(), editor);
    EXPECT_EQ(app(*flow).shortcutsSeenAtReload, std::vector<size_t> { 0 }) << "the items reloaded before the event went out";
    auto sent = eventsNamed(flow->webView(), "shortcut");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["windowOpen"], false);
    EXPECT_EQ(sent[0]["target"]["name"], "Editor");

    // Nothing new in front: no reload, the event still goes.
    env.platform.app.otherFrontmost.reset();
    flow->handleShortcut({ std::nullopt, "paste-first", std::nullopt });
    EXPECT_EQ(app(*flow).shortcutsSeenAtReload.size(), 1u);
    EXPECT_EQ(eventsNamed(flow->webView(), "shortcut").size(), 2u);
}

TEST_F(WindowInputTest, AnEventDuringLoadingWaitsForReady)
{
    auto popup = started(Style::Popup, false);
    popup->handleShortcut({ std::nullopt, "paste-first", std::nullopt });
    popup->handleShortcut({ std::nullopt, "copy-last", std::nullopt });
    EXPECT_TRUE(eventsNamed(popup->webView(), "shortcut").empty());
    popup->setPageReady(true);
    popup->flushReadyWaiters();
    auto sent = eventsNamed(popup->webView(), "shortcut");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["name"], "paste-first");
    EXPECT_EQ(sent[1]["name"], "copy-last");

    // A waiting event of a controller that is gone is dropped.
    auto other = started(Style::Popup, false);
    other->handleShortcut({ std::nullopt, "paste-first", std::nullopt });
    other->tearDown();
    other.reset();
}

TEST_F(WindowInputTest, TheFrontAppIsThePreviousOneElseTheOneInFrontNeverThisProgram)
{
    auto popup = started(Style::Popup);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        nlohmann::json target;
    };
    auto editorTarget = nlohmann::json { { "name", "Editor" }, { "bundleId", "org.example.Editor" } };
    const Case cases[] = {
        { "nothing in front", [] { }, nullptr },
        { "another program", [&] { env.platform.app.otherFrontmost = editor; }, editorTarget },
        { "one without an entry", [&] { env.platform.app.otherFrontmost = platform::RunningApplication { 7, false }; },
            { { "name", nullptr }, { "bundleId", nullptr } } },
        { "this program", [&] {
             env.platform.app.otherFrontmost = platform::RunningApplication { 8, true, "app.zelkai.ZelkAI", "ZelkAI" };
         }, nullptr },
        { "the previous app wins over this program in front", [&] {
             env.platform.app.otherFrontmost = editor;
             popup->showApp({ 10, 10 });
             env.platform.app.otherFrontmost = platform::RunningApplication { 8, true };
         }, editorTarget },
        { "a test run without a target", [&] { popup->setTesting(true); }, { { "name", "TextEdit" }, { "bundleId", nullptr } } },
        { "a test run's target", [&] { popup->setTestTarget("Mail"); }, { { "name", "Mail" }, { "bundleId", nullptr } } },
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(popup->frontmostAppInfo(), c.target) << c.what;
    }
    EXPECT_EQ(popup->currentModifiers()["target"], popup->frontmostAppInfo()) << "the open payload tells the same target";
}

TEST_F(WindowInputTest, TheSmallestPageDependsOnTheStyle)
{
    using Size = Controller::ContentSize;
    for (auto [style, size] : { std::pair { Style::Window, Size { 200, 120 } }, std::pair { Style::Popup, Size { 8, 8 } },
             std::pair { Style::Widget, Size { 8, 8 } }, std::pair { Style::Flow, Size { 8, 8 } } })
        EXPECT_EQ(Controller(folder, style, kind, "keyed").minimumContentSize(), size);
}

TEST_F(WindowInputTest, ClicksDragsAndKeysMakeThePersonActiveForTwoSeconds)
{
    auto popup = started(Style::Popup);
    auto& mouse = env.platform.keyboard;
    auto number = popup->window().windowNumber();
    EXPECT_FALSE(popup->isPersonActive());

    auto press = mouse.pressMouse(FakeEventMonitors::Button::Left, number);
    EXPECT_TRUE(popup->isPersonActive());
    EXPECT_EQ(popup->lastMouseEvent(), press);
    auto drag = mouse.dragMouse(number);
    EXPECT_EQ(popup->lastMouseEvent(), drag);
    mouse.pressMouse(FakeEventMonitors::Button::Right, number);
    EXPECT_EQ(popup->lastMouseEvent(), drag) << "a right press is input, not a left mouse event";

    env.loop.advanceBy(1999ms);
    EXPECT_TRUE(popup->isPersonActive());
    env.loop.advanceBy(1ms);
    EXPECT_FALSE(popup->isPersonActive());

    // A key in any window of the program counts; a test run never does.
    popup->showApp({ 10, 10 });
    env.platform.keyboard.typeKey("j");
    EXPECT_TRUE(popup->isPersonActive());
    popup->setTesting(true);
    EXPECT_FALSE(popup->isPersonActive());
    popup->setTesting(false);

    // A fired trigger is the person's own action too.
    env.loop.advanceBy(3s);
    popup->handleShortcut({ std::nullopt, "paste-first", std::nullopt });
    EXPECT_TRUE(popup->isPersonActive());
}

TEST_F(WindowInputTest, TheWindowLosingTheKeyboardAfterThePersonTypedThereIsTheirInput)
{
    auto popup = started(Style::Popup);
    popup->showApp({ 10, 10 });
    ASSERT_TRUE(popup->window().isKey());
    env.platform.keyboard.typeKey("j");
    env.loop.advanceBy(3s);
    EXPECT_FALSE(popup->isPersonActive());

    // Another window takes the keyboard: a field that saves as it loses focus does it now.
    auto other = env.platform.createWindow();
    other->show();
    ASSERT_FALSE(popup->window().isKey());
    EXPECT_TRUE(popup->isPersonActive());
    env.loop.advanceBy(2s);
    EXPECT_FALSE(popup->isPersonActive());

    // Back and away again without a key typed there: nothing of the person's.
    popup->window().makeKey();
    ASSERT_TRUE(popup->window().isKey());
    env.loop.advanceBy(3s);
    other->makeKey();
    EXPECT_FALSE(popup->isPersonActive());

    // Keys typed in another window of the program are not typing in this one.
    popup->window().makeKey();
    env.loop.advanceBy(3s);
    other->makeKey();
    env.platform.keyboard.typeKey("j");
    env.loop.advanceBy(3s);
    popup->window().makeKey();
    other->makeKey();
    EXPECT_FALSE(popup->isPersonActive());
}

TEST_F(WindowInputTest, TheKeyWindowsPageHearsModifierKeysAndKeyCommands)
{
    auto popup = started(Style::Popup);
    auto& keyboard = env.platform.keyboard;

    // Hidden: the page hears nothing.
    keyboard.pressModifier(platform::Modifier::Shift);
    keyboard.releaseModifier(platform::Modifier::Shift);
    EXPECT_TRUE(eventsNamed(popup->webView(), "modifiers").empty());

    popup->showApp({ 10, 10 });
    ASSERT_TRUE(popup->window().isKey());
    keyboard.pressModifier(platform::Modifier::Shift);
    keyboard.releaseModifier(platform::Modifier::Shift);
    keyboard.pressModifier(platform::Modifier::Control);
    EXPECT_EQ(popup->currentModifiers()["modifiers"], (nlohmann::json { { "cmd", true }, { "shift", false } }));
    keyboard.releaseModifier(platform::Modifier::Control);
    EXPECT_EQ(eventsNamed(popup->webView(), "modifiers"), (std::vector<nlohmann::json> {
        { { "cmd", false }, { "shift", true } },
        { { "cmd", false }, { "shift", false } },
        { { "cmd", true }, { "shift", false } },
        { { "cmd", false }, { "shift", false } },
    }));

    // The app's key command goes to the page instead of the window; other keys pass.
    keyboard.keysReachingWindow.clear();
    keyboard.typeKey("k");
    keyboard.typeKey("j");
    EXPECT_EQ(eventsNamed(popup->webView(), "command"), (std::vector<nlohmann::json> { { { "name", "next" } } }));
    EXPECT_EQ(keyboard.keysReachingWindow, (std::vector<std::uint32_t> { XK_j }));

    // While the page edits text the app names no command.
    popup->setPageIsEditing(true);
    keyboard.typeKey("k");
    EXPECT_EQ(eventsNamed(popup->webView(), "command").size(), 1u);
    EXPECT_EQ(keyboard.keysReachingWindow.back(), static_cast<std::uint32_t>(XK_k));

    // Keys of another window of the program are not the app's.
    popup->setPageIsEditing(false);
    auto other = env.platform.createWindow();
    other->show();
    ASSERT_TRUE(other->isKey());
    keyboard.typeKey("k");
    EXPECT_EQ(eventsNamed(popup->webView(), "command").size(), 1u);
}

TEST_F(WindowInputTest, AControllerThatIsGoneLeavesNoMonitorBehind)
{
    auto before = env.platform.keyboard.monitorCount();
    auto popup = started(Style::Popup);
    EXPECT_EQ(env.platform.keyboard.monitorCount(), before + 3);
    popup.reset();
    EXPECT_EQ(env.platform.keyboard.monitorCount(), before);
}

TEST_F(WindowInputTest, TheEditButtonAndCtrlKOpenTheAppsChatFromAWindowOrAPopup)
{
    std::vector<std::string> opened;
    host::HostServices::shared().openAppChat = [&](const std::string& appId) { opened.push_back(appId); };
    host::ExperienceSettings("keyed").setAppSetting("name", "Tea Timer");

    struct Case {
        Style style;
        bool hasButton;
        bool hidesFirst;
    };
    const Case cases[] = {
        { Style::Window, true, false },
        { Style::Popup, true, true },
        { Style::Widget, false, false },
        { Style::Flow, false, false },
    };
    for (const auto& c : cases) {
        std::string name(registry::styleName(c.style));
        opened.clear();
        auto controller = started(c.style);
        auto& window = fake(controller->window());
        EXPECT_EQ(window.editButtonTip(), c.hasButton ? std::optional<std::string>("Edit Tea Timer  Ctrl+K") : std::nullopt) << name;
        controller->showApp({ 10, 10 });
        if (!window.isVisible())
            continue; // a flow shows nothing
        window.pressEditButton();
        EXPECT_EQ(opened, c.hasButton ? std::vector<std::string> { "keyed" } : std::vector<std::string> {}) << name;
        EXPECT_EQ(window.isVisible(), !c.hidesFirst) << name;

        // Ctrl+K is the button's key twin; elsewhere it is the page's.
        controller->showApp({ 10, 10 });
        ASSERT_TRUE(window.isKey()) << name;
        auto commands = eventsNamed(controller->webView(), "command").size();
        env.platform.keyboard.pressModifier(platform::Modifier::Control);
        env.platform.keyboard.typeKey("k");
        env.platform.keyboard.releaseModifier(platform::Modifier::Control);
        EXPECT_EQ(opened.size(), c.hasButton ? 2u : 0u) << name;
        EXPECT_EQ(eventsNamed(controller->webView(), "command").size(), commands + (c.hasButton ? 0 : 1)) << name;
        controller->closeApp();
    }
}

TEST_F(WindowInputTest, TheEditButtonsTipFollowsTheNameABuildGivesWhileTheWindowIsOpen)
{
    auto window = started(Style::Window);
    window->showApp({ 10, 10 });
    auto& shown = fake(window->window());
    auto before = shown.editButtonTip();
    test::writeFile(folder / "app.json", R"({"name":"Kettle Timer"})");
    window->reloadApp();
    EXPECT_NE(shown.editButtonTip(), before);
    EXPECT_EQ(shown.editButtonTip(), "Edit Kettle Timer  Ctrl+K") << "the reload after a build names it at once";
    EXPECT_EQ(shown.title, "Kettle Timer");
    EXPECT_TRUE(shown.isVisible()) << "without closing and opening the window again";
}

TEST_F(WindowInputTest, TheEditButtonsTipFollowsTheAppsNameAtTheNextShow)
{
    auto window = started(Style::Window);
    host::ExperienceSettings("keyed").setAppSetting("name", "Kettle");
    window->showApp({ 10, 10 });
    EXPECT_EQ(fake(window->window()).editButtonTip(), "Edit Kettle  Ctrl+K");
    EXPECT_FALSE(fake(window->window()).editButtonIcon.empty()) << "the sparkles icon";
}

} // namespace
