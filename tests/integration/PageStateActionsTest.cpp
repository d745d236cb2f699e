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
#include "host/IconSet.h"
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
        return test::evaluateInPage(view.view(), script);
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

// The classes, with their states and sizes, that a style sheet must have rules for.
std::string classesScript(const std::string& sheet, const std::vector<std::string>& selectors)
{
    return "(() => { const sheet = [...document.styleSheets].find((s) => (s.href || '').endsWith('" + sheet + "'));"
           " if (!sheet) return 'no sheet';"
           " const texts = [...sheet.cssRules].map((r) => r.selectorText || '');"
           " const wanted = " + nlohmann::json(selectors).dump() + ";"
           " return wanted.filter((w) => !texts.some((t) => new RegExp(w.replace(/\\./g, '\\\\.') + '(?![\\\\w-])').test(t))); })()";
}

TEST_F(PageStateActionsPageTest, IconsComeFromTheSupportFolderAndTheStyleSheetsHoldTheWholeVocabulary)
{
    auto folder = home.path() / "apps" / "anything";
    Controller controller(folder, Controller::Style::Window, kind, "anything");
    controller.ensureAppFolder();
    ASSERT_TRUE(std::filesystem::exists(folder / ".support" / "icons" / "folder.svg"));
    // The app's own page, written after the folder's defaults.
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><head>
<link rel="stylesheet" href=".support/system.css"><link rel="stylesheet" href=".support/kit.css"></head><body>
<span id="folder" class="m-icon" style="--icon: url(.support/icons/folder.svg)"></span>
<span id="unknown" class="m-icon" style="--icon: url(.support/icons/no-such-icon.svg)"></span>
<script>zelk.ready();</script></body></html>)HTML");
    controller.clearWebCache();
    controller.reloadApp();
    auto& page = controller.webView();

    auto url = bridge::iconDataURL("folder");
    ASSERT_TRUE(url.has_value());
    const std::string icon = "document.getElementById('folder').style.getPropertyValue('--icon')";
    EXPECT_TRUE(waitForValue(page, icon + ".includes(" + nlohmann::json(*url).dump() + ")", true)) << evaluate(page, icon);
    EXPECT_EQ(evaluate(page, "getComputedStyle(document.getElementById('folder')).width"), "\"16px\"");
    // An icon the set lacks keeps pointing at its file.
    const std::string unknown = "document.getElementById('unknown').style.getPropertyValue('--icon')";
    EXPECT_EQ(evaluate(page, "((v) => v.includes('no-such-icon') && !v.includes('data:'))(" + unknown + ")"), "true")
        << evaluate(page, unknown);

    const std::vector<std::string> systemClasses = { ".m-icon", ".m-icon.s12", ".m-icon.s14", ".m-icon.s18", ".m-bar",
        ".m-bar-input", ".m-bar-group", ".m-edit-slot", ".m-icon-button", ".m-icon-button.on", ".m-icon-button.active",
        ".m-icon-button.disabled", ".m-button", ".m-button.soft", ".m-button.raised", ".m-button.primary", ".m-button.danger",
        ".m-section", ".m-row", ".m-row-body", ".m-row-tile", ".m-row-text", ".m-row-title", ".m-row-sub", ".m-row-key",
        ".m-row.sel", ".m-menu", ".m-menu-item", ".m-menu-item.sel", ".m-menu-item.danger", ".m-menu-item.disabled", ".m-key",
        ".m-menu-separator", ".m-menu-label", ".m-input", ".m-tooltip", ".m-count", ".m-separator", ".m-separator.vertical",
        ".m-empty", ".m-badge" };
    const std::vector<std::string> kitClasses = { ".m-icon", ".m-icon.s14", ".m-icon.s18", ".m-icon-button",
        ".m-icon-button.on", ".m-icon-button.active", ".m-icon-button.disabled", ".m-button", ".m-button.soft",
        ".m-button.primary", ".m-button.danger", ".m-section", ".m-row", ".m-row-body", ".m-row-tile", ".m-menu",
        ".m-menu-item", ".m-menu-item.sel", ".m-menu-item.danger", ".m-menu-item.disabled", ".m-key", ".m-menu-separator",
        ".m-menu-label", ".m-input", ".m-tooltip", ".m-chip", ".m-chip.source", ".m-count", ".m-separator",
        ".m-separator.vertical", ".m-empty", ".m-badge" };
    EXPECT_EQ(evaluate(page, classesScript("system.css", systemClasses)), "[]");
    EXPECT_EQ(evaluate(page, classesScript("kit.css", kitClasses)), "[]");
    EXPECT_EQ(evaluate(page, "[...document.styleSheets].some((s) => [...s.cssRules].some((r) => r.name === 'm-pop'))"), "true");

    const std::vector<std::string> tokens = { "--gray-06", "--gray-08", "--gray-12", "--gray-16", "--gray-20", "--radius-xs",
        "--radius-sm", "--radius-md", "--radius-lg", "--radius-xl", "--radius-2xl", "--space-1", "--space-2", "--space-3",
        "--space-4", "--space-5", "--space-6", "--space-8", "--font", "--font-mono", "--text-xs", "--text-sm", "--text-md",
        "--text-body", "--text-lg", "--text-xl", "--text-title", "--duration-fast", "--duration", "--duration-slow", "--ease",
        "--surface", "--surface-raised", "--surface-overlay", "--text", "--text-secondary", "--text-tertiary",
        "--text-placeholder", "--text-on-accent", "--accent", "--danger", "--success", "--fill-subtle", "--fill",
        "--fill-strong", "--separator", "--border-focus", "--scrollbar", "--shadow-raised", "--shadow-field", "--shadow-menu",
        "--ring", "--window-bg", "--window-text", "--window-padding-y", "--hairline", "--section-height", "--section-text",
        "--section-font-size", "--section-font-weight", "--row-height", "--row-inset-x", "--row-inset-y", "--row-radius",
        "--row-padding-left", "--row-padding-right", "--row-text", "--row-font-size", "--row-font-weight", "--row-sub-text",
        "--row-sub-font-size", "--row-bg", "--row-hover-bg", "--row-selected-bg", "--row-selected-text", "--tile-size",
        "--tile-radius", "--tile-bg", "--tile-shadow", "--tile-icon", "--tile-icon-size", "--key-text", "--key-font-size",
        "--search-height", "--search-separator", "--search-icon", "--search-text", "--search-placeholder",
        "--search-font-size", "--search-font-weight", "--icon-button-size", "--icon-button", "--icon-button-hover",
        "--icon-button-hover-bg", "--icon-button-radius", "--empty-text", "--empty-title", "--empty-font-size",
        "--empty-title-font-size", "--badge-bg", "--badge-text", "--badge-action-text", "--badge-radius", "--badge-font-size",
        "--badge-shadow", "--tooltip-bg", "--tooltip-text", "--tooltip-radius", "--tooltip-font-size", "--tooltip-shadow",
        "--menu-bg", "--menu-blur", "--menu-radius", "--menu-shadow", "--menu-text", "--menu-hover-bg", "--menu-hover-text",
        "--menu-input-bg", "--menu-input-text" };
    const std::string undefinedTokens = "(() => { const sheet = [...document.styleSheets].find((s) => (s.href || '').endsWith('system.css'));"
                                        " const roots = [...sheet.cssRules].filter((r) => r.selectorText === ':root');"
                                        " return " + nlohmann::json(tokens).dump() + ".filter((t) => !roots.some((r) => r.style.getPropertyValue(t).trim() !== '')); })()";
    EXPECT_EQ(evaluate(page, undefinedTokens), "[]");
}

} // namespace
