#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ScriptedBuilds.h"
#include "platform/WebView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

struct ExampleBuildPageTest : testing::Test, test::DesktopEnvironment {
    ExampleBuildPageTest()
        : DesktopEnvironment("app.zelkai.ExampleBuildPageTest",
              R"({"CFBundleIdentifier":"app.zelkai.ExampleBuildPageTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The chat page's answer to a script, as JSON text.
    std::string evaluate(PersonalizeWindowController& controller, const std::string& script)
    {
        return test::evaluateInPage(controller.webView().view(), script);
    }
};

TEST_F(ExampleBuildPageTest, AScriptedBuildRunsOnTheLoopAndEndsWithDoneAndAnOpenButton)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto notes = host::newAppOfKind("notes");
    ASSERT_TRUE(notes);
    host::selectApp(*notes);
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";

    controller.scriptedBuilds().finishExampleBuild({ "Making your Notes window", "Getting it ready" }, {}, true);
    const std::string live = "document.querySelector('#log .turn .live-label')?.textContent ?? ''";
    EXPECT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, live) == "\"Getting it ready\""; }, 10s));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, live) == "\"Testing it\""; }, 10s));
    // Without AI a "Want more?" reply follows soon after, so any answer may be the done one.
    const std::string done = "[...document.querySelectorAll('#log .answer')].some((a) => a.textContent === 'Done! Notes is alive. Try it now:')";
    const std::string answers = "[...document.querySelectorAll('#log .answer')].map((a) => a.textContent).join('|')";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, done) == "true"; }, 20s)) << evaluate(controller, answers);
    EXPECT_EQ(evaluate(controller, "document.querySelectorAll('#log button.open').length"), "1");
    EXPECT_FALSE(controller.run().builtInRunning);
}

} // namespace
