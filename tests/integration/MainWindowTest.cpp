#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/PlanDiagramCalls.h"
#include "mainwindow/ZelkAISidebar.h"
#include "core/UserDefaults.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"
#include "support/WebProcesses.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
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
        return test::evaluateInPage(controller.webView().view(), script);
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
    // The builder's calls draw a formatted reply and its question in the real
    // window; its open button names the fresh profile's current app.
    controller.callChat("begin", nlohmann::json::array());
    controller.callChat("finish", nlohmann::json::array({ { { "text", "It **works** now.\nQUESTION: Keep it?\nOPTION: Yes — as it is" }, { "open", true } } }));
    EXPECT_EQ(evaluate(controller, "[...document.querySelectorAll('#log .answer b, #log .q-label, #log .open')].map((e) => e.textContent).join('|')"),
        "\"works|Yes Recommended| Something else…|Open Clipboard Manager\"");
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

TEST_F(MainWindowTest, ARestartedWindowReplaysTheStoredTranscript)
{
    // A project with a repository at one version, and an app of it current.
    auto project = registry::newProject();
    registry::addAppToProject("notes", "notes", project, registry::FolderNaming::KeepName);
    defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    defaults.set("ZelkAICurrentApp", "notes");
    auto folder = registry::projectFolderURL(project);
    test::writeFile(folder / "notes" / "index.html", "<p>notes</p>");
    test::writeFile(folder / ".support" / "attachments" / "shot.JPG", "jpeg bytes");
    test::writeFile(folder / "secret.png", "secret");
    auto git = [&](std::vector<std::string> arguments) {
        std::vector<std::string> command = { "/usr/bin/git", "-C", folder.string(), "-c", "user.name=Person", "-c",
            "user.email=person@example.com" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::outputOf(command);
    };
    git({ "init", "-q" });
    git({ "add", "notes" });
    git({ "commit", "-q", "-m", "first" });
    auto head = git({ "rev-parse", "HEAD" }).substr(0, 40);
    ASSERT_EQ(head.size(), 40u);

    {
        PersonalizeWindowController first(environment);
        first.appendChatEntry({ .type = "user",
            .text = "Make it blue",
            .images = std::vector<std::string> { ".support/attachments/shot.JPG", ".support/attachments/../../secret.png" },
            .version = head });
        first.appendChatEntry({ .type = "zelk",
            .text = "It is **blue** now.",
            .steps = std::vector<std::vector<std::string>> { { "file-pen", "Editing index.html" }, { "message-square", "Thinking", "note" } },
            .secs = 4,
            .version = head,
            .versionTitle = "Blue notes",
            .undoable = true });
        first.appendChatEntry({ .type = "zelk", .text = "Anything else?" });
    }

    PersonalizeWindowController again(environment);
    again.show();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return again.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    auto& view = again.webView().view();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(view, "document.querySelectorAll('#log > .msg').length") == "3"; }, 10s));
    auto shown = test::awaitedValueInPage(view, "[[...document.querySelectorAll('#log img')].map((i) => i.src),"
                                                "document.querySelectorAll('#log details.steps .step').length,"
                                                "document.querySelector('#log .answer b')?.textContent,"
                                                "document.querySelectorAll('#log .undo').length]");
    EXPECT_EQ(shown, nlohmann::json::parse(R"([["data:image/jpeg;base64,anBlZyBieXRlcw=="],2,"blue",1])"));
}

// A stored chat longer than the window opens at its latest message, also
// when its pictures take their size after it was drawn.
TEST_F(MainWindowTest, ARestartedChatOpensAtItsLatestMessage)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    defaults.set("ZelkAICurrentApp", "notes");
    test::writeFile(host::supportFolderURL() / "attachments" / "shot.png", test::encodedPicture(400, 300, 0x3366ccff));
    {
        PersonalizeWindowController first(environment);
        // Fewer entries than the page is first given: all of them are drawn at once.
        for (int turn = 0; turn < 20; ++turn) {
            first.appendChatEntry({ .type = "user", .text = "Change " + std::to_string(turn), .images = std::vector<std::string> { ".support/attachments/shot.png" } });
            first.appendChatEntry({ .type = "zelk", .text = "Changed it." });
        }
        first.appendChatEntry({ .type = "zelk", .text = "The latest message." });
    }
    PersonalizeWindowController again(environment);
    again.show();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return again.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    auto& view = again.webView().view();
    // Drawn, its pictures decoded and in place, it shows the latest message.
    const std::string atLatest = "((log) => log.querySelectorAll('.msg').length === 41 && [...log.querySelectorAll('img')].every((i) => i.complete && i.height > 0)"
                                 " && log.scrollHeight > 2 * log.clientHeight && log.scrollHeight - log.scrollTop - log.clientHeight < 2)(document.getElementById('log'))";
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(view, atLatest) == "true"; }, 10s))
        << test::evaluateInPage(view, "((log) => [log.scrollTop, log.scrollHeight, log.clientHeight])(document.getElementById('log'))");
}

// Closed, the window's two pages end their web processes; shown again, the
// chat holds its messages and the sidebar its apps.
TEST_F(MainWindowTest, AClosedWindowsPagesEndAndComeBackFilled)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "anything-2" });
    defaults.set("ZelkAICurrentApp", "notes");
    auto before = test::webProcesses();
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    auto& sidebar = controller.sidebar();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded() && sidebar.loaded(); }, 30s)) << "the pages never said they loaded";
    controller.addChatMessage("zelk", "Kept while the window was closed.");
    const std::string messages = "[...document.querySelectorAll('#log > .msg')].map((m) => m.textContent).join('|')";
    const std::string apps = "[...document.querySelectorAll('#list .name')].map((n) => n.textContent).join('|')";
    std::string listed;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        listed = test::evaluateInPage(sidebar.webView(), apps);
        return listed != "\"\"";
    }, 10s));
    auto shown = evaluate(controller, messages);
    ASSERT_NE(shown.find("Kept while"), std::string::npos) << shown;
    std::set<pid_t> pages;
    for (pid_t pid : test::webProcesses())
        if (!before.count(pid))
            pages.insert(pid);
    ASSERT_EQ(pages.size(), 2u);

    gtk_window_close(GTK_WINDOW(static_cast<platform::gtk::GtkWindowBackend&>(controller.window()).widget()));
    auto running = [&] {
        auto now = test::webProcesses();
        return std::count_if(pages.begin(), pages.end(), [&](pid_t pid) { return now.count(pid) != 0; });
    };
    ASSERT_TRUE(test::runMainLoopUntil([&] { return running() == 0; }, PersonalizeWindowController::kKeepPagesAfterClose + 10s))
        << running() << " of the pages' web processes still run";
    EXPECT_TRUE(controller.pagesLetGo());
    // A change of look while closed starts no web process again.
    auto ended = test::webProcesses();
    mainwindow::setPrefersDarkAppearance(true);
    mainwindow::setPrefersDarkAppearance(false);
    test::runMainLoopUntil([] { return false; }, 1s);
    auto now = test::webProcesses();
    EXPECT_TRUE(std::all_of(now.begin(), now.end(), [&](pid_t pid) { return ended.count(pid) != 0; }));

    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded() && sidebar.loaded(); }, 30s)) << "the pages never loaded again";
    EXPECT_TRUE(test::runMainLoopUntil([&] { return evaluate(controller, messages) == shown; }, 10s)) << evaluate(controller, messages);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(sidebar.webView(), apps) == listed; }, 10s))
        << test::evaluateInPage(sidebar.webView(), apps) << " instead of " << listed;
}

TEST_F(MainWindowTest, TheSettingsTabDescribesTheAppFromItsManifest)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything-2" });
    defaults.set("ZelkAICurrentApp", "anything-2");
    auto folder = host::AppControllers::shared().appController("anything-2")->folder();
    test::writeFile(folder / "app.json", nlohmann::json::parse(R"({"summary": "Sums up the mail of anna@example.com every morning",
        "flow": [{"kind": "trigger", "id": "every_morning"}, {"kind": "input", "id": "new_mail"}, {"kind": "loop", "id": "again"},
                 {"kind": "process", "id": "summarize"}, {"kind": "output", "id": "notify"}]})")
                                             .dump());

    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    controller.openAppSettings("anything-2");
    std::string summary;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        summary = evaluate(controller, "document.getElementById('settings').hidden ? '' : document.querySelector('#settings .s-summary')?.textContent ?? ''");
        return summary.find("Sums up") != std::string::npos;
    }, 30s)) << summary;
    EXPECT_EQ(summary, "\"Sums up the mail of ‹email› every morning\"");
    // One tile a kept step, an arrow where the kind turns to process or output.
    EXPECT_EQ(evaluate(controller, "[...document.querySelectorAll('#s-flow > *')].map((e) => e.classList.contains('s-arrow') ? '>' : "
                                   "e.dataset.kind + ':' + (e.dataset.tip || e.title)).join(' ')"),
        "\"trigger:every morning input:new mail > process:summarize > output:notify\"");
    EXPECT_EQ(evaluate(controller, "document.getElementById('s-flow').hidden"), "false");

    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps a picture of the tab as <file>-settings-tab.png.
    if (const char* file = std::getenv("ZELKAI_SCREENSHOT")) {
        std::optional<std::string> png;
        controller.webView().view().snapshot([&](core::Result<std::string> bytes) { png = bytes.has_value() ? bytes.value() : ""; });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return png.has_value(); }, 10s));
        test::writeFile(std::string(file) + "-settings-tab.png", *png);
    }
}

} // namespace
