#include "app/ServiceWiring.h"
#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"
#include "support/AgentEnvironment.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

// Last: Xlib defines names (None) that other headers use.
#include "integration/XDesktop.h"

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

const std::filesystem::path kAgentCLI = ZELKAI_AGENT_CLI;

struct NewAppPageTest : testing::Test, test::DesktopEnvironment {
    NewAppPageTest()
        : DesktopEnvironment("app.zelkai.NewAppPageTest", R"({"CFBundleIdentifier":"app.zelkai.NewAppPageTest","CFBundleDisplayName":"ZelkAI",)"
                                                        R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps a picture of the view as <file>-<name>.png.
    void keepPicture(platform::WebView& view, const std::string& name)
    {
        const char* file = std::getenv("ZELKAI_SCREENSHOT");
        if (!file)
            return;
        // Lets images the page just asked for arrive; only for a look by hand.
        test::runMainLoopUntil([] { return false; }, 500ms);
        auto png = test::answerOf([&](test::Completion done) { view.snapshot(std::move(done)); });
        if (png && png->has_value())
            test::writeFile(std::string(file) + "-" + name + ".png", png->value());
        else
            ADD_FAILURE() << "no picture";
    }

    // Claude Code in ~/.local/bin, answering from the scripted Messages API.
    void installAgent(const test::ScriptedMessagesServer& server)
    {
        std::filesystem::create_directories(home.home() / ".local" / "bin");
        std::filesystem::create_symlink(kAgentCLI, home.home() / ".local" / "bin" / "claude");
        for (const auto& [name, value] : test::offlineAgentEnvironment(home, paths, server))
            home.setVariable(name, value);
    }
    static json planReply() { return { { "content", { { { "type", "text" }, { "text", "Here is the plan.\n```plan\n{}\n```" } } } } }; }

    // Types into the composer once it has the keyboard; what it then holds.
    void typeIntoTheComposer(PersonalizeWindowController& controller, const std::string& text)
    {
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return controller.window().isKey() && evaluate(controller, "document.activeElement && document.activeElement.id") == "\"input\"";
        }, 20s)) << "the composer never took the keyboard";
        ASSERT_TRUE(test::xdotool({ "type", "--delay", "30", text }));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, "document.getElementById('input').value") == json(text).dump(); }, 20s))
            << "typed: " << evaluate(controller, "document.getElementById('input').value");
    }

    // The request sent made one more app, whose first request the real agent planned.
    void expectBuilt(PersonalizeWindowController& controller, const test::ScriptedMessagesServer& server, size_t apps, const std::string& request)
    {
        ASSERT_TRUE(test::runMainLoopUntil([&] { return registry::createdAppIds().size() == apps; }, 20s)) << "no app was made";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.run().working && !server.messageRequests().empty(); }, 240s))
            << "the agent never answered";
        ASSERT_FALSE(controller.entries().empty());
        EXPECT_EQ(controller.entries().front().text, request);
    }

    std::string evaluate(PersonalizeWindowController& controller, const std::string& script)
    {
        auto value = test::answerOf([&](test::Completion done) { controller.webView().view().evaluateScript(script, std::move(done)); });
        EXPECT_TRUE(value.has_value()) << script;
        if (!value)
            return "";
        return value->has_value() ? value->value() : "error: " + value->error().message();
    }
};

TEST_F(NewAppPageTest, AFreshHomeOpensOnTheNewAppViewWithoutTabs)
{
    ASSERT_TRUE(registry::createdAppIds().empty());
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, "document.querySelector('#newapp.onboard .na-column') !== null") == "true"; }, 10s))
        << "no new-app view in the page";
    EXPECT_EQ(evaluate(controller, "document.getElementById('newapp').getBoundingClientRect().height > 200"), "true");
    EXPECT_FALSE(controller.mainWindow().tabsShown());
    EXPECT_FALSE(controller.mainWindow().toolbarShown());
    EXPECT_TRUE(controller.mainWindow().isSidebarCollapsed());
    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps a picture of the screen.
    if (const char* file = std::getenv("ZELKAI_SCREENSHOT")) {
        test::runMainLoopUntil([] { return false; }, 500ms);
        if (std::system(("import -window root '" + std::string(file) + "'").c_str()) != 0)
            ADD_FAILURE() << "no screenshot";
    }
}

TEST_F(NewAppPageTest, AFirstRunPickWithoutAIBecomesAWorkingAppInItsOwnWindow)
{
    // The program's own wiring: the bridge, and the catalog as the host and the builder see it.
    app::installServices(environment);
    ASSERT_TRUE(registry::createdAppIds().empty());
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    const std::string cards = "[...document.querySelectorAll('#newapp .na-card')].map((card) => card.dataset.ref).join(' ')";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, cards) == "\"quick-notes focus-timer clipboard-cleanup\""; }, 10s))
        << evaluate(controller, cards);
    keepPicture(controller.webView().view(), "picks");

    evaluate(controller, "document.querySelector('#newapp .na-card[data-ref=\"quick-notes\"]').click()");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return registry::createdAppIds().size() == 1; }, 10s)) << "no app was made";
    auto& app = host::AppControllers::shared().currentAppController();
    EXPECT_NE(test::readFile(app.folder() / "index.html").find("window['zelk']"), std::string::npos);
    EXPECT_NE(test::readFile(app.folder() / "app.json").find("\"example\": \"quick-notes\""), std::string::npos);

    // The build without AI ends with an Open button, which shows the app.
    const std::string open = "document.querySelector('#log button.open') !== null";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, open) == "true"; }, 30s)) << "the build never finished";
    evaluate(controller, "document.querySelector('#log button.open').click()");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible() && app.pageReady(); }, 20s)) << "no app window";
    EXPECT_EQ(app.jsErrors(), std::vector<std::string> {});
    EXPECT_FALSE(app.isShowingFallback());
    keepPicture(app.webView().view(), "app");
}

TEST_F(NewAppPageTest, WithoutAnAgentTheBuiltInKindsAreOfferedAndMadeAndTheWayToBuildIsTold)
{
    app::installServices(environment);
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    const std::string chips = "[...document.querySelectorAll('#newapp .na-kinds .na-chip')].map((chip) => chip.textContent).join(', ')";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, chips) == "\"Notes, Clipboard Manager\""; }, 10s))
        << evaluate(controller, chips);
    // No credits are sold here: the note tells how to build, and promises nothing else.
    auto note = evaluate(controller, "document.querySelector('#newapp .na-sparkle').textContent");
    EXPECT_NE(note.find("install Claude Code"), std::string::npos) << note;
    EXPECT_EQ(note.find("coming soon"), std::string::npos) << note;
    EXPECT_EQ(evaluate(controller, "document.querySelector('#newapp .na-credits') === null"), "true");
    keepPicture(controller.webView().view(), "kinds");

    evaluate(controller, "document.querySelector('#newapp .na-kinds .na-chip[data-ref=\"kind:clipboard\"]').click()");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return registry::createdAppIds().size() == 1; }, 10s)) << "no app was made";
    const auto* kind = registry::appKind(registry::createdAppIds().front());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->id, "clipboard");
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return evaluate(controller, "document.querySelector('#log button.open') !== null") == "true" && !controller.builderBusy();
    }, 30s)) << "the build never finished";
}

TEST_F(NewAppPageTest, ClaudeInstalledWhileTheProgramRunsMakesNewBuildWhatThePersonTypes)
{
    ASSERT_TRUE(std::filesystem::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    app::installServices(environment);
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";

    // No agent on this computer: a free app from a starting point, built to its end.
    const std::string card = "document.querySelector('#newapp .na-card[data-ref=\"quick-notes\"]')";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, card + " !== null") == "true"; }, 10s));
    evaluate(controller, card + ".click()");
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return evaluate(controller, "document.querySelector('#log button.open') !== null") == "true" && !controller.builderBusy();
    }, 30s)) << "the build never finished";
    ASSERT_EQ(registry::createdAppIds().size(), 1u);

    // Claude Code is installed while the program runs; it answers from the scripted Messages API.
    test::ScriptedMessagesServer server(std::vector<json> { planReply() });
    installAgent(server);

    // New in the sidebar: the view builds, and its composer takes what the person types.
    test::evaluateInPage(controller.sidebar().webView(), "document.getElementById('new').click(), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, "document.querySelector('#newapp:not([hidden]) .na-chips') !== null") == "true"; }, 10s))
        << "no view to build in";
    ASSERT_NO_FATAL_FAILURE(typeIntoTheComposer(controller, "A weather board"));
    EXPECT_EQ(evaluate(controller, "document.getElementById('input').disabled"), "false");
    EXPECT_EQ(evaluate(controller, "document.getElementById('go').disabled"), "false");

    // Enter sends it: a new app, whose first request the real agent plans.
    ASSERT_TRUE(test::xdotool({ "key", "Return" }));
    expectBuilt(controller, server, 2, "A weather board");
}

// The first launch of a fresh home, typed into as soon as its window maps:
// "make me a timer" and Enter before the page may know what it shows. What
// is typed then reaches no other app: with the agent it is the new app's
// request, whole; without, the examples view, which has no field, stays.
struct EarlyKeysTest : NewAppPageTest {
    void typeAsTheWindowMaps()
    {
        app::installServices(environment);
        test::XDesktop desktop;
        ASSERT_NE(desktop.display, nullptr);
        PersonalizeWindowController::showMainWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return desktop.shown("ZelkAI").has_value(); }, 30s)) << "no main window";
        ASSERT_TRUE(test::xdotool({ "type", "--delay", "20", "make me a timer" }));
        ASSERT_TRUE(test::xdotool({ "key", "Return" }));
    }

    // Waits for the first-run view, then lets what was typed land.
    void settle(const std::string& drawn)
    {
        auto& controller = PersonalizeWindowController::shared();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, drawn) == "true"; }, 30s)) << "no first-run view";
        test::runMainLoopUntil([] { return false; }, 3s);
    }

    bool viewOpen()
    {
        return evaluate(PersonalizeWindowController::shared(), "document.getElementById('newapp').hidden") == "false";
    }

    std::string state()
    {
        return evaluate(PersonalizeWindowController::shared(),
            "JSON.stringify({ body: document.body.className, hero: document.getElementById('hero-title').textContent,"
            " input: document.getElementById('input').value, focused: document.activeElement && document.activeElement.id })");
    }
};

TEST_F(EarlyKeysTest, WithoutTheAgentTheNoAIViewStaysWhole)
{
    ASSERT_NO_FATAL_FAILURE(typeAsTheWindowMaps());
    ASSERT_NO_FATAL_FAILURE(settle("document.querySelector('#newapp:not([hidden]) .na-card') !== null"));
    // The view has no field: nothing typed closes it or makes an app.
    EXPECT_TRUE(viewOpen()) << state();
    EXPECT_TRUE(registry::createdAppIds().empty());
    EXPECT_TRUE(PersonalizeWindowController::shared().mainWindow().isSidebarCollapsed());
}

TEST_F(EarlyKeysTest, WithTheAgentTheEarlyEnterSendsTheWholeRequest)
{
    ASSERT_TRUE(std::filesystem::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    test::ScriptedMessagesServer server(std::vector<json> { planReply() });
    installAgent(server);
    auto& controller = PersonalizeWindowController::shared();

    ASSERT_NO_FATAL_FAILURE(typeAsTheWindowMaps());
    expectBuilt(controller, server, 1, "make me a timer");
    EXPECT_EQ(registry::createdAppIds().size(), 1u) << "the request was sent twice";
}

} // namespace
