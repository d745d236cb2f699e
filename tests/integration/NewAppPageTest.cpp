#include "app/ServiceWiring.h"
#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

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

} // namespace
