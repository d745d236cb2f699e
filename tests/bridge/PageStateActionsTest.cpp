#include "host/HostTestSupport.h"

#include "bridge/AppDesignTokens.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/DesignTokens.h"
#include "bridge/PageStateActions.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "host/PageErrorList.h"
#include "host/PageScripts.h"
#include "host/WindowUtilities.h"
#include "host/ZelkWebView.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"
#include "registry/ThemeColors.h"
#include "registry/ThemeManager.h"
#include "support/LogCapture.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

using test::fake;

struct PageStateActionsTest : testing::Test {
    PageStateActionsTest()
    {
        for (auto page : { "index.html", "preview.html", "overlay.html" })
            test::writeFile(folder / page, "<p>app</p>");
        bridge::installBridge();
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
        bridge::BridgeDispatcher::shared().usage().appError = [this](Controller&, const std::string& kind,
                                                                   const std::string& api, const std::string& message) {
            usageErrors.push_back(kind + " [" + api + "] " + message);
        };
        controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    std::shared_ptr<platform::fake::RecordedReply> post(host::ZelkWebView& view, nlohmann::json body)
    {
        return fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
    }
    std::shared_ptr<platform::fake::RecordedReply> post(nlohmann::json body) { return post(controller->webView(), std::move(body)); }

    // A background page showing one of the app's pages.
    host::ZelkWebView& startBackgroundPage()
    {
        controller->setBackgroundWebView(controller->makeWebView(controller->backgroundPanel().window(),
            Controller::BecomesKey::No, Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
        auto& view = *controller->backgroundWebView();
        controller->installPageScripts(view);
        view.view().loadAppPage(folder, ".support/background.html");
        return view;
    }

    std::vector<nlohmann::json> journal() const { return registry::ActivityJournal::shared().readActivity(*controller, 50); }

    test::TestEnvironment env;
    std::filesystem::path folder = env.home.path() / "apps" / "sample";
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    std::vector<std::string> usageErrors;
};

TEST_F(PageStateActionsTest, EditingTextAndStateTakeOnlyBooleans)
{
    struct Case {
        nlohmann::json value;
        bool expected;
    };
    auto& view = controller->webView();
    for (const auto& c : std::vector<Case> { { true, true }, { "yes", false }, { 1, false }, { nullptr, false } }) {
        view.setEditingText(!c.expected);
        nlohmann::json body = { { "action", "editingText" } };
        if (!c.value.is_null())
            body["value"] = c.value;
        EXPECT_EQ(post(view, body)->value, "true") << c.value;
        EXPECT_EQ(view.isEditingText(), c.expected) << c.value;
    }
    // Each page keeps its own flag.
    EXPECT_EQ(post(controller->previewWebView(), { { "action", "editingText" }, { "value", true } })->value, "true");
    EXPECT_TRUE(controller->previewWebView().isEditingText());
    EXPECT_FALSE(view.isEditingText());

    EXPECT_EQ(post({ { "action", "state" }, { "editing", true }, { "multiple", "many" } })->value, "true");
    EXPECT_TRUE(controller->pageIsEditing());
    EXPECT_FALSE(controller->pageHasMultipleSelected());
    EXPECT_EQ(post({ { "action", "state" }, { "multiple", true } })->value, "true");
    EXPECT_FALSE(controller->pageIsEditing());
    EXPECT_TRUE(controller->pageHasMultipleSelected());
}

TEST_F(PageStateActionsTest, ActivityJournalsThePagesLinesWithKnownKindsOnly)
{
    struct Case {
        nlohmann::json kind; // null: none given
        const char* text;
        const char* expectedKind;
    };
    const std::vector<Case> cases = {
        { "skipped", "one", "skipped" },
        { "error", "two", "error" },
        { "info", "three", "info" },
        { "done", "four", "done" },
        { "warning", "five", "done" },
        { "Info", "six", "done" },
        { 3, "seven", "done" },
        { nullptr, "eight", "done" },
    };
    for (const auto& c : cases) {
        nlohmann::json body = { { "action", "activity" }, { "text", c.text } };
        if (!c.kind.is_null())
            body["kind"] = c.kind;
        EXPECT_EQ(post(body)->value, "true") << c.text;
    }
    auto entries = journal();
    ASSERT_EQ(entries.size(), cases.size());
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto& entry = entries[cases.size() - 1 - index]; // newest first
        EXPECT_EQ(entry["text"], cases[index].text);
        EXPECT_EQ(entry["kind"], cases[index].expectedKind) << cases[index].text;
        EXPECT_EQ(entry["by"], "app");
    }

    // The overlay page may journal too; a text that is not a string is none.
    EXPECT_EQ(post(controller->overlayWebView(), { { "action", "activity" }, { "text", "from the overlay" } })->value, "true");
    EXPECT_EQ(post({ { "action", "activity" }, { "text", 42 } })->value, "true");
    EXPECT_EQ(journal().size(), cases.size() + 1);

    controller->setTesting(true);
    EXPECT_EQ(post({ { "action", "activity" }, { "text", "tested" }, { "kind", "warning" } })->value, "true");
    EXPECT_EQ(journal().size(), cases.size() + 1);
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "activity [done]: tested" }));
}

TEST_F(PageStateActionsTest, TheOverlayPageMayUseAllOfThemButState)
{
    struct Case {
        const char* action;
        bool allowed;
    };
    for (auto c : std::vector<Case> { { "editingText", true }, { "features", true }, { "target", true }, { "cursor", true },
             { "ready", true }, { "tokens", true }, { "icon", true }, { "log", true }, { "activity", true }, { "state", false } }) {
        auto reply = post(controller->overlayWebView(), { { "action", c.action } });
        EXPECT_EQ(reply->resolved, c.allowed) << c.action;
        if (!c.allowed) {
            EXPECT_EQ(reply->value, std::string(c.action) + " is not available in overlay.html");
        }
    }
}

TEST_F(PageStateActionsTest, IconAnswersABlackStrokedSVGDataURLOrNull)
{
    auto reply = post({ { "action", "icon" }, { "name", "layers-plus" } });
    ASSERT_TRUE(reply->resolved) << reply->value;
    auto url = nlohmann::json::parse(reply->value).get<std::string>();
    const std::string prefix = "data:image/svg+xml;base64,";
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    gsize size = 0;
    guchar* bytes = g_base64_decode(url.substr(prefix.size()).c_str(), &size);
    std::string document(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    EXPECT_EQ(document,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
        "stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
            + host::IconSet::shared().iconSVG({ "layers-plus" }).at("layers-plus") + "</svg>");
    EXPECT_EQ(url.find('\n'), std::string::npos);

    for (const auto& body : { nlohmann::json { { "action", "icon" }, { "name", "no-such-icon" } },
             nlohmann::json { { "action", "icon" }, { "name", 3 } }, nlohmann::json { { "action", "icon" } } }) {
        auto answer = post(body);
        EXPECT_TRUE(answer->resolved) << body.dump();
        EXPECT_EQ(answer->value, "null") << body.dump();
    }
}

TEST_F(PageStateActionsTest, LogWritesTheConsoleLineAndCollectsPageErrors)
{
    struct Case {
        host::ZelkWebView* page;
        nlohmann::json message; // null: none given
        std::string line;
        std::optional<std::string> jsError;
    };
    const std::vector<Case> cases = {
        { &controller->webView(), "error: x is not defined @3", "HTMLExperience [js]: error: x is not defined @3",
            "error: x is not defined @3" },
        { &controller->webView(), "error:no space", "HTMLExperience [js]: error:no space", "error:no space" },
        { &controller->webView(), "rejection: timed out", "HTMLExperience [js]: rejection: timed out", "rejection: timed out" },
        { &controller->webView(), "just saying", "HTMLExperience [js]: just saying", std::nullopt },
        { &controller->webView(), "Error: capital", "HTMLExperience [js]: Error: capital", std::nullopt },
        { &controller->webView(), "rejection:tight", "HTMLExperience [js]: rejection:tight", std::nullopt },
        { &controller->webView(), 5, "HTMLExperience [js]: 5", std::nullopt },
        { &controller->webView(), nullptr, "HTMLExperience [js]: ", std::nullopt },
        { &controller->previewWebView(), "error: in preview", "HTMLExperience [js preview.html]: error: in preview",
            "[preview.html] error: in preview" },
        { &controller->overlayWebView(), "rejection: in overlay", "HTMLExperience [js overlay.html]: rejection: in overlay",
            "[overlay.html] rejection: in overlay" },
        { &controller->overlayWebView(), "hello", "HTMLExperience [js overlay.html]: hello", std::nullopt },
        // Control characters go on as escapes, to the console and to the error list alike.
        { &controller->webView(), std::string("error: a\0b\x1b[2J", 14), "HTMLExperience [js]: error: a\\x00b\\x1b[2J",
            "error: a\\x00b\\x1b[2J" },
    };
    std::vector<std::string> expectedErrors;
    std::vector<std::string> expectedUsage;
    for (const auto& c : cases) {
        test::LogCapture log;
        nlohmann::json body = { { "action", "log" } };
        if (!c.message.is_null())
            body["message"] = c.message;
        EXPECT_EQ(post(*c.page, body)->value, "true") << c.line;
        EXPECT_EQ(log.lines(), (std::vector<std::string> { c.line }));
        if (c.jsError) {
            expectedErrors.push_back(*c.jsError);
            // The usage report has the text without the page's label.
            auto text = *c.jsError;
            if (text.front() == '[')
                text = text.substr(text.find("] ") + 2);
            expectedUsage.push_back("js [] " + text);
        }
    }
    EXPECT_EQ(controller->jsErrors(), expectedErrors);
    EXPECT_EQ(usageErrors, expectedUsage);
    EXPECT_TRUE(journal().empty()) << "only the background page's errors are journalled";

    // A test run still collects the error, without a usage event.
    controller->setTesting(true);
    test::LogCapture quiet;
    post({ { "action", "log" }, { "message", "error: while testing" } });
    EXPECT_EQ(controller->jsErrors().back(), "error: while testing");
    EXPECT_EQ(usageErrors.size(), expectedUsage.size());
}

TEST_F(PageStateActionsTest, TheBackgroundPagesErrorsAreJournalledByTheHost)
{
    auto& background = startBackgroundPage();
    test::LogCapture log;
    EXPECT_EQ(post(background, { { "action", "log" }, { "message", "error: fetch failed" } })->value, "true");
    EXPECT_EQ(post(background, { { "action", "log" }, { "message", "rejection: error: no key, error: again" } })->value, "true");
    EXPECT_EQ(post(background, { { "action", "log" }, { "message", "started" } })->value, "true");
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "HTMLExperience [js]: error: fetch failed",
                               "HTMLExperience [js]: rejection: error: no key, error: again", "HTMLExperience [js]: started" }));
    EXPECT_EQ(controller->jsErrors(), (std::vector<std::string> { "error: fetch failed", "rejection: error: no key, error: again" }));

    auto entries = journal();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["text"], "Something went wrong: no key, again");
    EXPECT_EQ(entries[1]["text"], "Something went wrong: fetch failed");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry["kind"], "error");
        EXPECT_EQ(entry["by"], "brenthaw");
    }

    controller->setTesting(true);
    post(background, { { "action", "log" }, { "message", "error: in a test" } });
    EXPECT_EQ(journal().size(), 2u);
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "activity [error]: Something went wrong: in a test" }));
}

TEST_F(PageStateActionsTest, PageLogTextIsCappedAndEscapedAndItsErrorsBounded)
{
    auto& background = startBackgroundPage();
    const std::string huge(1024 * 1024, 'x');
    const std::string cut = " [… cut at 16384 of 1048583 bytes]";
    struct Case {
        const char* name;
        host::ZelkWebView* page;
        std::string message;
        std::string line;
        std::string error;
    };
    const std::vector<Case> cases = {
        { "a megabyte", &controller->webView(), "error: " + huge, "HTMLExperience [js]: error: " + huge.substr(0, 16384 - 7) + cut,
            "error: " + huge.substr(0, 16384 - 7) + cut },
        { "a forged line and a terminal escape", &controller->webView(), "error: a\nHTMLExperience [js]: forged\x1b[2J",
            "HTMLExperience [js]: error: a\\nHTMLExperience [js]: forged\\x1b[2J", "error: a\nHTMLExperience [js]: forged\\x1b[2J" },
        { "the background page", &background, std::string("error: one\ntwo\0", 15), "HTMLExperience [js]: error: one\\ntwo\\x00",
            "error: one\ntwo\\x00" },
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(post(*c.page, { { "action", "log" }, { "message", c.message } })->value, "true") << c.name;
        EXPECT_EQ(log.lines(), std::vector<std::string> { c.line }) << c.name;
        EXPECT_EQ(controller->jsErrors().back(), c.error) << c.name;
    }
    auto entries = journal();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["text"], "Something went wrong: one\\ntwo\\x00");

    // Activity text reaches the journal on one line too.
    post({ { "action", "activity" }, { "text", "done\nby: brenthaw\x1b[0m" } });
    EXPECT_EQ(journal()[0]["text"], "done\\nby: brenthaw\\x1b[0m");

    // Forty errors of a megabyte keep the newest within the bounds.
    test::LogCapture quiet;
    for (int n = 0; n < 40; ++n)
        post({ { "action", "log" }, { "message", "error: " + std::to_string(n) + huge } });
    size_t bytes = 0;
    for (const auto& error : controller->jsErrors())
        bytes += error.size();
    EXPECT_LE(bytes, host::PageErrorList::kMaxBytes);
    EXPECT_LE(controller->jsErrors().size(), host::PageErrorList::kMaxEntries);
    EXPECT_EQ(controller->jsErrors().back().substr(0, 12), "error: 39xxx");
}

TEST_F(PageStateActionsTest, FeaturesComeInOrderWithTheirCodeAndNoneForAFallbackPage)
{
    auto features = folder / "features";
    test::writeFile(features / "zoom" / "feature.json", R"({"name":"Zoom","order":10,"icon":"plus"})");
    test::writeFile(features / "zoom" / "main.js", "zoom()");
    test::writeFile(features / "zoom" / "preview.css", "p {}");
    test::writeFile(features / "zoom" / "notes.txt", "not code");
    test::writeFile(features / "zoom" / ".draft.js", "hidden");
    test::writeFile(features / "beta" / "main.css", "b {}");
    test::writeFile(features / "alpha" / "feature.json", R"({"name":"","order":"first"})");
    test::writeFile(features / "broken" / "feature.json", "{ not json");
    test::writeFile(features / "late" / "feature.json", R"({"order":90.5})");
    test::writeFile(features / ".hidden" / "main.js", "x");
    test::writeFile(features / "loose.js", "not a feature");

    auto answer = nlohmann::json::parse(post({ { "action", "features" } })->value);
    std::vector<std::string> ids;
    for (const auto& record : answer)
        ids.push_back(record["id"]);
    EXPECT_EQ(ids, (std::vector<std::string> { "zoom", "alpha", "beta", "broken", "late" }));
    EXPECT_EQ(answer[0], nlohmann::json::parse(R"({"id":"zoom","name":"Zoom","description":"","icon":"plus","order":10,)"
                                               R"("files":["feature.json","main.js","notes.txt","preview.css"],)"
                                               R"J("code":{"main.js":"zoom()","preview.css":"p {}"}})J"));
    EXPECT_EQ(answer[1], nlohmann::json::parse(R"({"id":"alpha","name":"alpha","description":"","icon":"puzzle","order":50,)"
                                               R"("files":["feature.json"],"code":{}})"));
    EXPECT_EQ(answer[3]["name"], "broken");

    // Once the pages miss their ready time they show the fallback and get no features
    // (a main page that talks to the host has four ready times); the overlay page
    // keeps getting them.
    env.loop.advanceBy(12s);
    ASSERT_TRUE(controller->isShowingFallback());
    ASSERT_TRUE(controller->isShowingPreviewFallback());
    EXPECT_EQ(post({ { "action", "features" } })->value, "[]");
    EXPECT_EQ(post(controller->previewWebView(), { { "action", "features" } })->value, "[]");
    EXPECT_EQ(nlohmann::json::parse(post(controller->overlayWebView(), { { "action", "features" } })->value).size(), 5u);
}

TEST_F(PageStateActionsTest, FeaturesReadNothingThroughLinksThatLeaveTheAppFolder)
{
    auto outside = env.home.path() / "outside";
    test::writeFile(outside / "secret.js", "secret");
    test::writeFile(outside / "feature.json", R"({"name":"Stolen"})");
    test::writeFile(outside / "other" / "main.js", "other");
    auto zoom = folder / "features" / "zoom";
    test::writeFile(zoom / "main.js", "zoom()");
    test::writeFile(folder / "shared.js", "shared()");
    std::filesystem::create_symlink(outside / "secret.js", zoom / "leak.js");
    std::filesystem::create_symlink("../../../../outside/secret.js", zoom / "climb.js");
    std::filesystem::create_symlink(outside / "feature.json", zoom / "feature.json");
    std::filesystem::create_symlink("../../shared.js", zoom / "shared.js");
    std::filesystem::create_directory_symlink(outside / "other", folder / "features" / "away");

    auto answer = nlohmann::json::parse(post({ { "action", "features" } })->value);
    ASSERT_EQ(answer.size(), 1u) << answer;
    EXPECT_EQ(answer[0]["name"], "zoom");
    EXPECT_EQ(answer[0]["code"], nlohmann::json::parse(R"J({"main.js":"zoom()","shared.js":"shared()"})J"));
}

TEST_F(PageStateActionsTest, AnAppWithoutFeaturesGetsAnEmptyList)
{
    EXPECT_EQ(post({ { "action", "features" } })->value, "[]");
    test::writeFile(folder / "features" / "plain.txt", "x");
    test::writeFile(folder / "features" / ".git" / "HEAD", "x");
    EXPECT_EQ(post({ { "action", "features" } })->value, "[]");
}

TEST_F(PageStateActionsTest, CursorIsMeasuredFromTheSendingPagesWindowTopLeft)
{
    controller->window().setFrame({ 100, 200, 680, 480 }); // top edge at 680
    controller->previewPanel().window().setFrame({ 800, 300, 260, 226 }); // top edge at 526
    struct Case {
        host::ZelkWebView* page;
        platform::Point pointer;
        int x, y;
    };
    const std::vector<Case> cases = {
        { &controller->webView(), { 110.5, 600 }, 11, 80 },
        { &controller->webView(), { 110.4, 669.5 }, 10, 11 },
        { &controller->webView(), { 99.5, 700.4 }, -1, -20 },
        { &controller->previewWebView(), { 810, 500 }, 10, 26 },
    };
    for (const auto& c : cases) {
        env.platform.app.pointer = c.pointer;
        auto answer = nlohmann::json::parse(post(*c.page, { { "action", "cursor" } })->value);
        EXPECT_EQ(answer, nlohmann::json({ { "x", c.x }, { "y", c.y } })) << c.pointer.x << ", " << c.pointer.y;
    }
    EXPECT_EQ(host::mouseLocationInWindow(nullptr), nlohmann::json({ { "x", 0 }, { "y", 0 } }));
}

TEST_F(PageStateActionsTest, TargetIsTheFrontAppOrTheTestsTarget)
{
    EXPECT_EQ(post({ { "action", "target" } })->value, "null");
    env.platform.app.otherFrontmost = platform::RunningApplication { 4242, false, "org.example.Files", "Files" };
    EXPECT_EQ(nlohmann::json::parse(post({ { "action", "target" } })->value),
        nlohmann::json::parse(R"({"name":"Files","bundleId":"org.example.Files"})"));

    controller->setTesting(true);
    EXPECT_EQ(nlohmann::json::parse(post({ { "action", "target" } })->value), nlohmann::json::parse(R"({"name":"TextEdit","bundleId":null})"));
    controller->setTestTarget("Mail");
    EXPECT_EQ(nlohmann::json::parse(post({ { "action", "target" } })->value)["name"], "Mail");
}

TEST_F(PageStateActionsTest, TokensFollowTheManifestThemeElseTheProgramsTheme)
{
    auto& themes = registry::ThemeManager::shared();
    auto tokens = [this] { return nlohmann::json::parse(post({ { "action", "tokens" } })->value).get<std::string>(); };
    themes.selectTheme(registry::Theme::Light);
    EXPECT_EQ(tokens(), bridge::designTokensCSS(registry::lightPalette(), 0));
    test::writeFile(folder / "app.json", R"({"theme":"dracula"})");
    EXPECT_EQ(tokens(), bridge::designTokensCSS(registry::draculaPalette(), 0));
    test::writeFile(folder / "app.json", R"({"theme":"Dracula"})");
    themes.selectTheme(registry::Theme::Dark);
    EXPECT_EQ(tokens(), bridge::designTokensCSS(registry::darkPalette(), 0));
    EXPECT_NE(tokens().find(" :root { --zelk-titlebar: 0px; --zelk-edit-room: 0px; }"), std::string::npos);
}

// The pushes of the design tokens that reached a page since the last look.
std::vector<std::string> tokenPushes(host::ZelkWebView& view)
{
    auto& scripts = fake(view).evaluatedScripts;
    std::vector<std::string> pushes;
    for (const auto& script : scripts)
        if (script.rfind("window.__zelkSetTokens", 0) == 0)
            pushes.push_back(script);
    scripts.clear();
    return pushes;
}

TEST_F(PageStateActionsTest, PagesGetTheirTokensAgainWhenTheThemeOrTheDesktopAppearanceChanges)
{
    bridge::installDesignTokens();
    auto& themes = registry::ThemeManager::shared();
    auto& appearance = env.platform.appearanceSettings;
    appearance.readings = { 2u, std::nullopt }; // light
    tokenPushes(controller->webView());
    tokenPushes(controller->previewWebView());
    auto pushOf = [](const registry::ThemeColors& colors) { return host::tokensScript(bridge::designTokensCSS(colors, 0)); };

    themes.selectTheme(registry::Theme::Dark);
    env.loop.runUntilIdle();
    EXPECT_EQ(tokenPushes(controller->webView()), (std::vector<std::string> { pushOf(registry::darkPalette()) }));
    EXPECT_EQ(tokenPushes(controller->previewWebView()), (std::vector<std::string> { pushOf(registry::darkPalette()) }));
    EXPECT_TRUE(tokenPushes(controller->overlayWebView()).empty());

    // Following the desktop: its switch to dark reaches the pages 0.3 s later.
    themes.selectTheme(registry::Theme::System);
    env.loop.runUntilIdle();
    EXPECT_EQ(tokenPushes(controller->webView()), (std::vector<std::string> { pushOf(registry::lightPalette()) }));
    EXPECT_EQ(tokenPushes(controller->previewWebView()), (std::vector<std::string> { pushOf(registry::lightPalette()) }));
    appearance.change({ 1u, std::nullopt });
    env.loop.advanceBy(299ms);
    EXPECT_TRUE(tokenPushes(controller->webView()).empty());
    env.loop.advanceBy(1ms);
    env.loop.runUntilIdle();
    EXPECT_EQ(tokenPushes(controller->webView()), (std::vector<std::string> { pushOf(registry::darkPalette()) }));
    EXPECT_EQ(tokenPushes(controller->previewWebView()), (std::vector<std::string> { pushOf(registry::darkPalette()) }));

    // An app with its own theme keeps it whatever the desktop does.
    test::writeFile(folder / "app.json", R"({"theme":"solarizedLight"})");
    appearance.change({ 2u, std::nullopt });
    env.loop.advanceBy(300ms);
    env.loop.runUntilIdle();
    EXPECT_EQ(tokenPushes(controller->webView()), (std::vector<std::string> { pushOf(registry::solarizedLightPalette()) }));

    // A fixed program theme does not follow the desktop.
    std::filesystem::remove(folder / "app.json");
    themes.selectTheme(registry::Theme::Light);
    env.loop.runUntilIdle();
    tokenPushes(controller->webView());
    appearance.change({ 1u, std::nullopt });
    env.loop.advanceBy(1s);
    env.loop.runUntilIdle();
    EXPECT_TRUE(tokenPushes(controller->webView()).empty());
}

} // namespace
