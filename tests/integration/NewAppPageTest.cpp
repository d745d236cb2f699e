#include "host/EditingWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"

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

} // namespace
