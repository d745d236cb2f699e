#include "host/EditingWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/PlanDiagramCalls.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

// The main window on the real desktop, in this process.
struct MainWindowTest : testing::Test, test::DesktopEnvironment {
    MainWindowTest()
        : DesktopEnvironment("app.zelkai.MainWindowTest", R"({"CFBundleIdentifier":"app.zelkai.MainWindowTest","CFBundleDisplayName":"ZelkAI",)"
                                                      R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // Runs a script in the chat page and waits for its JSON result.
    std::string evaluate(PersonalizeWindowController& controller, const std::string& script)
    {
        std::optional<std::string> result;
        controller.webView().view().evaluateScript(script, [&](core::Result<std::string> value) {
            result = value.has_value() ? value.value() : "error: " + value.error().message();
        });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return result.has_value(); }, 20s)) << script;
        return result.value_or("");
    }
};

TEST_F(MainWindowTest, TheChatPageStaysTheProgramsOwnAndFollowsTheWindow)
{
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    EXPECT_EQ(controller.webView().view().documentURL(), "about:blank");

    // Calls into the page run despite its content policy.
    controller.callChat("topInset", nlohmann::json::array({ 7 }));
    controller.callChat("tab", nlohmann::json::array({ "settings" }));
    EXPECT_EQ(evaluate(controller, "document.documentElement.style.getPropertyValue('--top')"), "\"7px\"");
    EXPECT_EQ(evaluate(controller, "document.getElementById('settings').hidden"), "false");
    // The icons came in with the page.
    EXPECT_EQ(evaluate(controller, "Object.keys(ICONS).length > 50"), "true");
    // The builder's calls draw a formatted reply and its question in the real window.
    controller.callChat("begin", nlohmann::json::array());
    controller.callChat("finish", nlohmann::json::array({ { { "text", "It **works** now.\nQUESTION: Keep it?\nOPTION: Yes — as it is" }, { "open", true } } }));
    EXPECT_EQ(evaluate(controller, "[...document.querySelectorAll('#log .answer b, #log .q-label, #log .open')].map((e) => e.textContent).join('|')"),
        "\"works|Yes Recommended| Something else…|Open your app\"");
    // Plan diagram calls reach the page's plan diagram directly.
    evaluate(controller, "window.planDiagram = { seen: [], captured(value) { this.seen.push(value); } }; true");
    mainwindow::callPlanDiagram("captured", nlohmann::json { { "how", "save" } }, &controller);
    EXPECT_EQ(evaluate(controller, "JSON.stringify(planDiagram.seen)"), R"("[{\"how\":\"save\"}]")");

    // A script, a link and a new window go nowhere.
    evaluate(controller, "location.href = 'http://127.0.0.1:1/'; true");
    evaluate(controller, "const a = document.createElement('a'); a.href = 'http://127.0.0.1:1/link'; document.body.append(a); a.click(); true");
    EXPECT_EQ(evaluate(controller, "window.open('http://127.0.0.1:1/new') === null"), "true");
    test::runMainLoopUntil([] { return false; }, 500ms);
    EXPECT_EQ(controller.webView().view().documentURL(), "about:blank");
    EXPECT_EQ(evaluate(controller, "document.getElementById('settings').hidden"), "false");
    EXPECT_TRUE(controller.pageLoaded());

    // A reload builds the page again: the Chat tab, and queued calls after its "loaded".
    controller.mainWindow().selectTab(2);
    controller.webView().view().reload();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.pageLoaded(); }, 10s));
    EXPECT_EQ(controller.mainWindow().selectedTab(), 0);
    controller.callChat("tab", nlohmann::json::array({ "history" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s));
    EXPECT_EQ(evaluate(controller, "document.getElementById('history').hidden"), "false");
    EXPECT_EQ(evaluate(controller, "document.documentElement.style.getPropertyValue('--top')"), "\"0px\"");

    // Light and dark switch live.
    controller.callChat("tab", nlohmann::json::array({ "chat" }));
    EXPECT_EQ(evaluate(controller, "getComputedStyle(document.getElementById('field')).backgroundColor"), "\"rgb(255, 255, 255)\"");
    mainwindow::setPrefersDarkAppearance(true);
    test::runMainLoopUntil([] { return false; }, 300ms);
    EXPECT_EQ(evaluate(controller, "getComputedStyle(document.getElementById('field')).backgroundColor"), "\"rgb(30, 30, 30)\"");
    mainwindow::setPrefersDarkAppearance(false);
    test::runMainLoopUntil([] { return false; }, 300ms);
    EXPECT_EQ(evaluate(controller, "getComputedStyle(document.getElementById('field')).backgroundColor"), "\"rgb(255, 255, 255)\"");
}

} // namespace
