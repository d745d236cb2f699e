#include "bridge/AppDesignTokens.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/DesignTokens.h"
#include "bridge/PageStateActions.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/gtk/GtkPlatform.h"
#include "registry/ActivityJournal.h"
#include "registry/ThemeColors.h"
#include "registry/ThemeManager.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// An app page in real WebKitGTK with the page state, log and activity actions
// and the design tokens installed as at start-up.
struct PageStateActionsPageTest : testing::Test, test::DesktopEnvironment {
    PageStateActionsPageTest()
        : DesktopEnvironment("app.zelkai.PageStateTest", R"({"CFBundleIdentifier":"app.zelkai.PageStateTest","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "anything";
        bridge::installBridge();
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
        bridge::installDesignTokens();
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The JSON of a script's value in the page, or the failure's sentence.
    std::string evaluate(host::ZelkWebView& view, const std::string& script)
    {
        std::optional<std::string> answer;
        view.view().evaluateScript(script, [&answer](core::Result<std::string> result) {
            answer = result.has_value() ? result.value() : "failed: " + result.error().message();
        });
        test::runMainLoopUntil([&] { return answer.has_value(); }, 10s);
        return answer.value_or("no answer");
    }

    // Waits until the script's value is `expected`; false when it never is.
    bool waitForValue(host::ZelkWebView& view, const std::string& script, const nlohmann::json& expected)
    {
        return test::runMainLoopUntil([&] { return evaluate(view, script) == expected.dump(); }, 20s);
    }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(PageStateActionsPageTest, PageErrorsReachTheLogAndTheTokensFollowTheThemeWithoutAReload)
{
    defaults.set("app_theme", "light");
    auto folder = home.path() / "apps" / "anything";
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><head>
<style>body { background: var(--zelk-bg-window); }</style></head><body><script>
window.loads = (window.loads || 0) + 1;
zelk.ready();
zelk.log('error: x');
zelk.log('all good');
Promise.reject(new Error('nope'));
zelk.activity('page did it', { kind: 'info' });
</script></body></html>)HTML");

    test::LogCapture log;
    Controller controller(folder, Controller::Style::Window, kind, "anything");
    controller.clearWebCache();

    const std::vector<std::string> expectedErrors = { "error: x", "rejection: nope" };
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.jsErrors().size() >= 2; }, 30s)) << "the page's errors never arrived";
    EXPECT_EQ(controller.jsErrors(), expectedErrors);
    EXPECT_EQ(log.count("HTMLExperience [js]: error: x"), 1u);
    EXPECT_EQ(log.count("HTMLExperience [js]: all good"), 1u);
    EXPECT_EQ(log.count("HTMLExperience [js]: rejection: nope"), 1u);

    auto& journal = registry::ActivityJournal::shared();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !journal.readActivity(controller, 5).empty(); }));
    auto entry = journal.readActivity(controller, 5).front();
    EXPECT_EQ(entry["text"], "page did it");
    EXPECT_EQ(entry["kind"], "info");
    EXPECT_EQ(entry["by"], "app");

    auto& page = controller.webView();
    const std::string tokenText = "(document.getElementById('zelk-tokens') || {}).textContent || null";
    const std::string background = "getComputedStyle(document.body).backgroundColor";
    EXPECT_TRUE(waitForValue(page, tokenText, bridge::designTokensCSS(registry::lightPalette(), 0)))
        << evaluate(page, tokenText);
    EXPECT_TRUE(waitForValue(page, background, "rgb(250, 250, 250)")) << evaluate(page, background);
    EXPECT_EQ(evaluate(page, "document.head.firstElementChild.id"), "\"zelk-tokens\"");

    registry::ThemeManager::shared().selectTheme(registry::Theme::Dark);
    EXPECT_TRUE(waitForValue(page, tokenText, bridge::designTokensCSS(registry::darkPalette(), 0)))
        << evaluate(page, tokenText);
    EXPECT_TRUE(waitForValue(page, background, "rgb(44, 44, 43)")) << evaluate(page, background);
    EXPECT_EQ(evaluate(page, "window.loads"), "1");
    EXPECT_EQ(evaluate(page, "document.querySelectorAll('#zelk-tokens').length"), "1");
}

} // namespace
