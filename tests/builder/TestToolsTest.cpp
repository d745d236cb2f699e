#include "builder/TestTools.h"

#include "bridge/AppSchedules.h"
#include "bridge/AppSecrets.h"
#include "core/Identity.h"
#include "host/AccessSwitches.h"
#include "host/AppAccessPolicy.h"
#include "host/AutomationTools.h"
#include "host/ExperienceSettings.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/PageReports.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakeWebView.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"
#include "support/PageEvents.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Controller = host::HTMLExperienceWindowController;
namespace fs = std::filesystem;

constexpr const char* kNoTestRunning = "No test running (it ends after 60 s without tools): call try first.";

struct Answer {
    json content;
    bool isError = false;
    int count = 0;

    // The text of the first item.
    std::string text() const { return content.empty() ? "" : content[0].value("text", ""); }
    // The JSON summary of a page report.
    json report() const { return json::parse(text(), nullptr, false); }
};

struct TestToolsTest : testing::Test {
    // A project whose pieces are these folders, each with a page; the first is current.
    void makeProject(const std::vector<std::string>& folders)
    {
        project = registry::newProject();
        for (const auto& folder : folders) {
            test::writeFile(registry::projectFolderURL(project) / folder / "index.html", "<!doctype html><p>piece</p>");
            auto appId = host::addNewApp(project, folder);
            ASSERT_TRUE(appId) << folder;
            pieces[folder] = *appId;
        }
        env.defaults.set("ZelkAICurrentApp", pieces[folders.front()]);
        env.loop.runUntilIdle();
    }

    Controller& piece(const std::string& folder) { return *host::AppControllers::shared().appController(pieces.at(folder)); }
    platform::fake::FakeWebView& page(const std::string& folder)
    {
        return static_cast<platform::fake::FakeWebView&>(piece(folder).webView().view());
    }
    fs::path projectFolder() { return registry::projectFolderURL(project); }

    // Starts a tool; the answer fills in as it comes.
    std::shared_ptr<Answer> start(const std::string& name, const json& arguments = json::object())
    {
        auto answer = std::make_shared<Answer>();
        tools.callTestTool(name, arguments, [answer, this](json content, bool isError) {
            EXPECT_TRUE(env.loop.isMainThread());
            answer->content = std::move(content);
            answer->isError = isError;
            ++answer->count;
        });
        return answer;
    }

    // A tool that answers at once, or once the main loop turned (the keyring's answers).
    Answer now(const std::string& name, const json& arguments = json::object())
    {
        auto answer = start(name, arguments);
        env.loop.runUntilIdle();
        EXPECT_EQ(answer->count, 1) << name << " " << arguments.dump();
        return *answer;
    }

    // `try`, with its page ready and its picture taken.
    Answer tried(const json& arguments, const std::string& folder)
    {
        auto answer = start("try", arguments);
        env.loop.runUntilIdle();
        auto& controller = piece(folder);
        controller.setPageReady(true);
        controller.flushReadyWaiters();
        env.loop.advanceBy(500ms);
        EXPECT_EQ(answer->count, 1);
        return *answer;
    }

    test::TestEnvironment env;
    builder::TestTools tools { env.loop };
    std::string project;
    std::map<std::string, std::string> pieces;
};

TEST_F(TestToolsTest, EmptyArgumentsActOnTheCurrentAppWithEveryDefault)
{
    makeProject({ "app", "gmail-watcher" });
    auto& app = piece("app");
    static_cast<platform::fake::FakeWebView&>(app.webView().view()).snapshotPNG = "\x89PNG main";
    app.setTestTarget("Mail"); // left over from an earlier run

    auto report = tried(json::object(), "app");
    EXPECT_FALSE(report.isError) << report.content.dump();
    EXPECT_EQ(report.report()["loaded"], true);
    EXPECT_EQ(report.report()["windowOpen"], true);
    ASSERT_EQ(report.content.size(), 3u) << report.content.dump();
    EXPECT_EQ(report.content[1], host::textContent("Main window:"));
    EXPECT_EQ(report.content[2], host::imageContent("\x89PNG main"));
    EXPECT_TRUE(app.isTesting());
    EXPECT_EQ(app.testTarget(), std::nullopt);
    EXPECT_FALSE(app.isTestAlone());
    EXPECT_FALSE(piece("gmail-watcher").isTesting());

    // press presses nothing and still reports, 0.4 s later.
    auto pressed = start("press");
    env.loop.advanceBy(399ms);
    EXPECT_EQ(pressed->count, 0);
    env.loop.advanceBy(1ms);
    ASSERT_EQ(pressed->count, 1);
    EXPECT_EQ(pressed->report()["errors"], json::array());

    // copy copies "Hello", 0.6 s before its report.
    auto copied = start("copy");
    EXPECT_EQ(app.testClipboard(), "Hello");
    env.loop.advanceBy(599ms);
    EXPECT_EQ(copied->count, 0);
    env.loop.advanceBy(1ms);
    EXPECT_EQ(copied->count, 1);
    EXPECT_EQ(copied->report()["loaded"], true);

    auto evaluated = start("eval");
    env.loop.advanceBy(600ms);
    ASSERT_EQ(evaluated->count, 1);
    EXPECT_FALSE(evaluated->isError);
    EXPECT_EQ(evaluated->text(), "null") << "the fake page answers null";

    // Arguments of the wrong type count as absent.
    auto wrong = tried(json { { "target", 7 }, { "alone", "yes" }, { "piece", 3 } }, "app");
    EXPECT_EQ(wrong.count, 1);
    EXPECT_EQ(app.testTarget(), std::nullopt);
    EXPECT_FALSE(app.isTestAlone());
    tried(json { { "target", "Terminal" }, { "alone", true } }, "app");
    EXPECT_EQ(app.testTarget(), "Terminal");
    EXPECT_TRUE(app.isTestAlone());
}

TEST_F(TestToolsTest, PieceSelectsBySlugThenByExactFolderName)
{
    makeProject({ "app", "gmail-watcher", "notes_v2" });

    tried({ { "piece", "Gmail Watcher" } }, "gmail-watcher");
    EXPECT_TRUE(piece("gmail-watcher").isTesting());
    EXPECT_FALSE(piece("app").isTesting());

    tried({ { "piece", "notes_v2" } }, "notes_v2");
    EXPECT_TRUE(piece("notes_v2").isTesting()) << "its slug notes-v2 names no piece; its exact text does";

    auto unknown = now("eval", { { "piece", "Calendar Sync" }, { "js", "return 1" } });
    EXPECT_TRUE(unknown.isError);
    EXPECT_EQ(unknown.text(), "No piece Calendar Sync in this project. Its pieces: app, gmail-watcher, notes_v2.");

    // An empty piece is the current app.
    auto current = now("press", { { "piece", "" } });
    EXPECT_EQ(current.text(), kNoTestRunning) << "the current app has no test running";

    for (const char* name : { "Try", "tries", "" }) {
        auto answer = now(name);
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.text(), std::string("Unknown tool ") + name);
    }
}

TEST_F(TestToolsTest, PressEvalAndCopyNeedARunningSessionThatEndsAMinuteAfterTheLastTool)
{
    makeProject({ "app", "gmail-watcher" });
    for (const char* name : { "press", "eval" }) {
        auto answer = now(name, { { "keys", { "a" } }, { "js", "return 1" } });
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(answer.text(), kNoTestRunning);
    }
    auto copy = now("copy", { { "text", "hi" } });
    EXPECT_TRUE(copy.isError);
    EXPECT_EQ(copy.text(), "Call try first.");
    EXPECT_EQ(piece("app").testClipboard(), std::nullopt);

    tried({}, "app");
    env.loop.advanceBy(59s);
    auto renewed = start("eval", { { "js", "return 1" } });
    env.loop.advanceBy(59s);
    EXPECT_EQ(renewed->count, 1);
    EXPECT_TRUE(piece("app").isTesting()) << "eval renewed the minute";

    env.loop.advanceBy(2s);
    auto late = now("press", { { "keys", { "a" } } });
    EXPECT_TRUE(late.isError);
    EXPECT_EQ(late.text(), kNoTestRunning);
    EXPECT_FALSE(piece("app").window().isVisible());
}

TEST_F(TestToolsTest, EvalAnswersItsTextAndTheActionsItRecorded)
{
    makeProject({ "app", "gmail-watcher" });
    tried({}, "app");
    auto& app = piece("app");
    auto& page = static_cast<platform::fake::FakeWebView&>(app.webView().view());
    page.scriptResult = [&app](const std::string&) -> core::Result<std::string> {
        app.appendTestLog("a");
        app.appendTestLog("b");
        return std::string(R"({"json":{"sent":2}})");
    };
    auto answer = start("eval", { { "js", "await zelk.notify('x'); return {sent: 2}" } });
    env.loop.advanceBy(600ms);
    ASSERT_EQ(answer->count, 1);
    EXPECT_FALSE(answer->isError);
    EXPECT_EQ(answer->text(), "{\"sent\":2}\nactions: a | b");

    page.scriptResult = [](const std::string&) -> core::Result<std::string> { return core::Error("TypeError: boom"); };
    auto failed = start("eval", { { "js", "throw 1" } });
    env.loop.advanceBy(600ms);
    ASSERT_EQ(failed->count, 1);
    EXPECT_TRUE(failed->isError);
    EXPECT_EQ(failed->text(), "Error: TypeError: boom") << "no new actions, no actions line";
}

TEST_F(TestToolsTest, TheAgentsEndEndsEverySessionTheToolsStarted)
{
    makeProject({ "app", "gmail-watcher" });
    tried({}, "app");
    tried({ { "piece", "gmail-watcher" } }, "gmail-watcher");
    ASSERT_TRUE(piece("app").isTesting() && piece("gmail-watcher").isTesting());
    tools.endTestSessions();
    EXPECT_FALSE(piece("app").isTesting());
    EXPECT_FALSE(piece("gmail-watcher").isTesting());
}

// ---- delete ----

TEST_F(TestToolsTest, DeleteRemovesProjectFilesButNeverHostFilesPiecesOrWhatALinkPointsTo)
{
    makeProject({ "app", "gmail-watcher" });
    auto root = projectFolder();
    for (const char* file : { "features/emoji-border/feature.json", "CLAUDE.md", ".git/config", "app/.support/checks.md",
             "gmail-watcher/old.js", "notes.txt", "kept/inside.txt", "features/.zelk/state" })
        test::writeFile(root / file, "x");
    test::writeFile(root.parent_path() / "other" / "file.txt", "x");
    fs::create_symlink(root / "notes.txt", root / "latest.txt");
    fs::create_symlink(root / "kept", root / "linked-folder");
    const auto refusedHost = [](const std::string& component) { return component + " belongs to ZelkAI and can't be deleted."; };
    const std::string outside = "Only files and folders inside the experience folder can be deleted.";

    struct Case {
        std::string path;
        std::string answer;
        bool isError;
        std::vector<std::string> gone;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases {
        { "features/emoji-border", "Deleted features/emoji-border.", false, { "features/emoji-border" }, { "features" } },
        { "../other", outside, true, {}, { "../other/file.txt" } },
        { "/", outside, true, {}, { "CLAUDE.md" } },
        { "", outside, true, {}, {} },
        { "app/..", outside, true, {}, {} },
        { "CLAUDE.md", refusedHost("CLAUDE.md"), true, {}, { "CLAUDE.md" } },
        { ".git/config", refusedHost(".git"), true, {}, { ".git/config" } },
        { "app/.support/checks.md", refusedHost(".support"), true, {}, { "app/.support/checks.md" } },
        { "features/.zelk", refusedHost(".zelk"), true, {}, { "features/.zelk/state" } },
        { "gmail-watcher", "gmail-watcher is a piece of this project and can't be deleted this way.", true, {}, { "gmail-watcher/old.js" } },
        { "gmail-watcher/", "gmail-watcher is a piece of this project and can't be deleted this way.", true, {}, { "gmail-watcher" } },
        { "gmail-watcher/old.js", "Deleted gmail-watcher/old.js.", false, { "gmail-watcher/old.js" }, { "gmail-watcher/index.html" } },
        { "gmail-watcher/old.js", "Nothing at gmail-watcher/old.js.", true, {}, {} },
        { "latest.txt", "Deleted latest.txt.", false, { "latest.txt" }, { "notes.txt" } },
        { "linked-folder", "Deleted linked-folder.", false, { "linked-folder" }, { "kept/inside.txt" } },
    };
    for (const auto& c : cases) {
        auto answer = now("delete", { { "path", c.path } });
        EXPECT_EQ(answer.text(), c.answer) << c.path;
        EXPECT_EQ(answer.isError, c.isError) << c.path;
        for (const auto& path : c.gone)
            EXPECT_FALSE(fs::exists(fs::symlink_status(root / path))) << c.path << ": " << path;
        for (const auto& path : c.kept)
            EXPECT_TRUE(fs::exists(root / path)) << c.path << ": " << path;
    }
    EXPECT_TRUE(fs::exists(root / "app" / "index.html"));
}

TEST_F(TestToolsTest, DeleteOfAnAppInNoProjectWorksInItsOwnFolder)
{
    auto& current = host::AppControllers::shared().currentAppController();
    test::writeFile(current.folder() / "old.css", "x");
    EXPECT_EQ(now("delete", { { "path", "old.css" } }).text(), "Deleted old.css.");
    EXPECT_FALSE(fs::exists(current.folder() / "old.css"));
    EXPECT_EQ(now("delete", { { "path", ".support" } }).text(), ".support belongs to ZelkAI and can't be deleted.");
}

// ---- add_piece ----

TEST_F(TestToolsTest, AddPieceMakesARegisteredStartedPieceWithItsManifest)
{
    makeProject({ "app" });
    auto answer = now("add_piece", { { "folder", "Gmail Watcher!" }, { "window", "sidebar" }, { "name", "  Gmail watcher \n" } });
    ASSERT_FALSE(answer.isError) << answer.text();
    auto appId = registry::appIdForProjectFolder("gmail-watcher", project);
    ASSERT_TRUE(appId);
    auto folder = projectFolder() / "gmail-watcher";
    auto manifest = test::readFile(folder / "app.json");
    EXPECT_EQ(manifest, "{\n  \"design\": 1,\n  \"name\": \"Gmail watcher\",\n  \"window\": \"window\"\n}\n");
    const std::string head = "Added the piece gmail-watcher/ (" + *appId + ", window). Its files: app.json, ";
    EXPECT_EQ(answer.text().substr(0, head.size()), head) << answer.text();
    const std::string tail = ". Write them, then try it with piece \"gmail-watcher\".";
    ASSERT_GT(answer.text().size(), tail.size());
    EXPECT_EQ(answer.text().substr(answer.text().size() - tail.size()), tail);
    EXPECT_EQ(answer.text().find(".support"), std::string::npos) << "hidden names are left out";
    auto* controller = host::AppControllers::shared().cachedController(*appId);
    ASSERT_TRUE(controller) << "the piece is started";
    EXPECT_EQ(controller->folder(), folder);

    auto taken = now("add_piece", { { "folder", "gmail-watcher" }, { "window", "flow" } });
    EXPECT_TRUE(taken.isError);
    EXPECT_EQ(taken.text(), "There's a piece in gmail-watcher/ already.");

    auto flow = now("add_piece", { { "folder", "Digest" }, { "window", "flow" }, { "name", " \n" } });
    ASSERT_FALSE(flow.isError) << flow.text();
    EXPECT_EQ(json::parse(test::readFile(projectFolder() / "digest" / "app.json")), json({ { "design", 1 }, { "window", "flow" } }));

    // The new piece is tried with piece.
    pieces["gmail-watcher"] = *appId;
    tried({ { "piece", "gmail-watcher" } }, "gmail-watcher");
    EXPECT_TRUE(controller->isTesting());
}

TEST_F(TestToolsTest, AddPieceNeedsAProject)
{
    auto answer = now("add_piece", { { "folder", "x" }, { "window", "window" } });
    EXPECT_TRUE(answer.isError);
    EXPECT_EQ(answer.text(), "This app isn't in a project.");
}

// ---- run_now ----

struct RealRunsTest : TestToolsTest {
    // A project with the pieces "digest" (named "Digest", the current app) and "quiet".
    void SetUp() override
    {
        makeProject({ "digest", "quiet" });
        host::ExperienceSettings(pieces["digest"]).setAppSetting(host::ExperienceSettings::kName, "Digest");
        for (const auto& [folder, id] : pieces) {
            piece(folder).setPageReady(true);
            piece(folder).flushReadyWaiters();
        }
    }
    void setSchedules(const json& schedules)
    {
        env.defaults.set(bridge::AppSchedules::schedulesKey(pieces["digest"]), schedules);
    }
    void writeActivity(const std::string& kind, const std::string& text)
    {
        registry::ActivityJournal::shared().appendActivity(piece("digest"), kind, text, "app");
    }
};

TEST_F(RealRunsTest, AScriptBodyRunsInTheRealPageAndAnswersItsJSON)
{
    auto& main = page("digest");
    struct Case {
        std::string body;
        core::Result<std::string> result;
        std::string answer;
        bool isError;
    };
    const std::vector<Case> cases {
        { "return {sum: 3}", std::string(R"("{\"sum\":3}")"), R"(Ran for real in Digest: {"sum":3})", false },
        { "await 0", std::string("null"), "Ran for real in Digest: undefined", false },
        { "x()", core::Error("ReferenceError: Can't find variable: x"), "Error (for real): ReferenceError: Can't find variable: x", true },
    };
    for (const auto& c : cases) {
        main.scriptResult = [&c](const std::string&) { return c.result; };
        auto answer = now("run_now", { { "js", c.body } });
        EXPECT_EQ(answer.text(), c.answer) << c.body;
        EXPECT_EQ(answer.isError, c.isError) << c.body;
        ASSERT_FALSE(main.asyncCalls.empty());
        EXPECT_EQ(main.asyncCalls.back().first, "return JSON.stringify(await (async () => {\n" + c.body + "\n})())");
    }

    // A page that never loaded is no page to run in.
    page("quiet").loadCount = 0;
    auto none = now("run_now", { { "piece", "quiet" }, { "js", "return 1" } });
    EXPECT_TRUE(none.isError);
    EXPECT_EQ(none.text().substr(none.text().find(" has no page")),
        " has no page running for real: it needs background.js, or its window opened once.");

    host::ExperienceSettings(pieces["digest"]).setAppSetting(host::ExperienceSettings::kOn, "off");
    auto off = now("run_now", { { "js", "return 1" } });
    EXPECT_TRUE(off.isError);
    EXPECT_EQ(off.text(), "Digest is off: it can't run.");
}

TEST_F(RealRunsTest, ARealRunNeverHandsTheAppsSecretsToTheBuilder)
{
    auto& keychain = env.platform.secrets;
    auto appId = pieces["digest"];
    auto service = bridge::appSecretsService(appId);
    keychain.set("api", "sk-live-12345", service);
    keychain.set("longer", "sk-live-12345-and-more", service);
    keychain.set("pin", "42", service);
    keychain.set("api", "sk-other-app", bridge::appSecretsService(pieces["quiet"]));

    // While the script runs, the app's pages read every secret as hidden.
    auto& main = page("digest");
    main.holdsAsyncCalls = true;
    auto answer = start("run_now", { { "js", "return window.cached" } });
    EXPECT_TRUE(bridge::appSecretsHidden(appId));
    EXPECT_FALSE(bridge::appSecretsHidden(pieces["quiet"]));

    // A value the page kept from before comes back hidden, the longest first; short ones are left.
    ASSERT_FALSE(main.heldAsyncCalls.empty());
    main.heldAsyncCalls.back()(std::string(R"("{\"key\":\"sk-live-12345\",\"all\":\"sk-live-12345-and-more\",\"pin\":\"42\",\"other\":\"sk-other-app\"}")"));
    EXPECT_FALSE(bridge::appSecretsHidden(appId));
    env.loop.runUntilIdle();
    ASSERT_EQ(answer->count, 1);
    EXPECT_EQ(answer->text(), R"x(Ran for real in Digest: {"key":"(hidden)","all":"(hidden)","pin":"42","other":"sk-other-app"})x");

    // So does one in an error.
    main.holdsAsyncCalls = false;
    main.scriptResult = [](const std::string&) -> core::Result<std::string> { return core::Error("Error: bad key sk-live-12345"); };
    auto failed = now("run_now", { { "js", "throw new Error(window.cached)" } });
    EXPECT_EQ(failed.text(), "Error (for real): Error: bad key (hidden)");
    EXPECT_TRUE(failed.isError);
}

TEST_F(RealRunsTest, RunNowEndsTheTestSoTheScriptRunsInTheRealPage)
{
    tried({}, "digest");
    ASSERT_TRUE(piece("digest").isTesting());
    auto answer = now("run_now", { { "js", "return 1" } });
    EXPECT_FALSE(answer.isError) << answer.text();
    EXPECT_FALSE(piece("digest").isTesting());
    auto press = now("press", { { "keys", { "a" } } });
    EXPECT_EQ(press.text(), kNoTestRunning);
}

TEST_F(RealRunsTest, TheWaitIsClampedAndTheFirstAnswerWins)
{
    setSchedules({ { "digest", { { "next", 4e9 }, { "every", 60 } } } });
    auto& main = page("digest");
    main.holdsAsyncCalls = true;
    struct Case {
        json wait; // null: absent
        std::chrono::milliseconds scriptWait;
        std::chrono::milliseconds eventWait;
    };
    const std::vector<Case> cases {
        { 500, 120s, 30s },
        { 0, 1s, 1s },
        { "5", 30s, 4s },
        { nullptr, 30s, 4s },
        { 2.5, 2500ms, 2500ms },
    };
    for (const auto& c : cases) {
        for (bool script : { true, false }) {
            json arguments = script ? json { { "js", "await new Promise(() => {})" } } : json::object();
            if (!c.wait.is_null())
                arguments["wait"] = c.wait;
            auto expected = script ? c.scriptWait : c.eventWait;
            auto answer = start("run_now", arguments);
            env.loop.advanceBy(expected - 1ms);
            EXPECT_EQ(answer->count, 0) << arguments.dump();
            env.loop.advanceBy(1ms);
            ASSERT_EQ(answer->count, 1) << arguments.dump();
            if (!script)
                continue;
            auto seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(expected).count());
            EXPECT_EQ(answer->text(), "Still running after " + seconds + " s (pass `wait`, up to 120).");
            EXPECT_TRUE(answer->isError);
            // The script's late end is dropped.
            ASSERT_FALSE(main.heldAsyncCalls.empty());
            main.heldAsyncCalls.back()(std::string(R"("late")"));
            EXPECT_EQ(answer->count, 1);
        }
    }

    // A script that ends first is answered, and the wait's end is dropped.
    auto quick = start("run_now", { { "js", "return 1" }, { "wait", 3 } });
    main.heldAsyncCalls.back()(std::string(R"("1")"));
    env.loop.advanceBy(3s);
    EXPECT_EQ(quick->count, 1);
    EXPECT_EQ(quick->text(), "Ran for real in Digest: 1");
}

TEST_F(RealRunsTest, AnEventRunFiresTheEventAndReportsWhatFollowed)
{
    setSchedules({ { "digest", { { "next", 4e9 }, { "every", 60 } } } });
    writeActivity("info", "Started");
    auto& main = page("digest");

    auto ticked = start("run_now");
    EXPECT_EQ(test::pageEventDetails(main.evaluatedScripts, "tick"), (std::vector<json> { { { "name", "digest" } } }));
    env.loop.advanceBy(4s);
    ASSERT_EQ(ticked->count, 1);
    EXPECT_FALSE(ticked->isError);
    EXPECT_EQ(ticked->text(), "Ran tick digest for real in Digest.\nIts Activity: nothing new.");

    auto copied = start("run_now", { { "event", "copied" } });
    EXPECT_EQ(test::pageEventDetails(main.evaluatedScripts, "copied"), (std::vector<json> { nullptr }));
    env.loop.advanceBy(4s);
    EXPECT_EQ(copied->text(), "Ran copied  for real in Digest.\nIts Activity: nothing new.");

    // Lines written during the wait are reported newest first, unless their
    // time stamp was already there; the new script errors follow, oldest first.
    env.loop.advanceBy(1s);
    piece("digest").appendJSError("TypeError: old");
    writeActivity("info", "Before");
    auto failing = start("run_now", { { "event", "files" }, { "detail", { { "name", "inbox" }, { "id", "f_1" } } } });
    EXPECT_EQ(test::pageEventDetails(main.evaluatedScripts, "files"), (std::vector<json> { { { "name", "inbox" }, { "id", "f_1" } } }));
    writeActivity("info", "Same second as before");
    env.loop.advanceBy(1s);
    writeActivity("info", "Sent 3 mails");
    writeActivity("error", "Quota hit");
    piece("digest").appendJSError("TypeError: boom");
    piece("digest").appendJSError("RangeError: deep");
    env.loop.advanceBy(3s);
    ASSERT_EQ(failing->count, 1);
    EXPECT_TRUE(failing->isError);
    EXPECT_EQ(failing->text(),
        "Ran files inbox for real in Digest.\nIts Activity:\n[error] Quota hit\n[info] Sent 3 mails\n"
        "Errors:\nTypeError: boom\nRangeError: deep");

    // An error line alone flags the answer.
    env.loop.advanceBy(1s);
    auto logged = start("run_now", { { "event", "open" } });
    writeActivity("error", "No feed");
    env.loop.advanceBy(4s);
    EXPECT_TRUE(logged->isError);
    EXPECT_EQ(logged->text(), "Ran open  for real in Digest.\nIts Activity:\n[error] No feed");

    // A full error list drops its oldest entry for each new one: the new
    // error is still found.
    for (int i = 0; i < 120; ++i)
        piece("digest").appendJSError("Error: noise " + std::to_string(i));
    env.loop.advanceBy(1s);
    auto full = start("run_now", { { "event", "open" } });
    piece("digest").appendJSError("TypeError: late");
    env.loop.advanceBy(4s);
    EXPECT_TRUE(full->isError);
    EXPECT_EQ(full->text(), "Ran open  for real in Digest.\nIts Activity: nothing new.\nErrors:\nTypeError: late");
}

TEST_F(RealRunsTest, AnEventRunNeedsToKnowWhichScheduleOrEvent)
{
    struct Case {
        json schedules;
        json arguments;
        std::string answer;
    };
    const std::vector<Case> cases {
        { json::object(), json::object(), "Say which: `schedule` () or `event`." },
        { json::object(), { { "event", "" }, { "schedule", "" } }, "Say which: `schedule` () or `event`." },
        { { { "weekly", { { "next", 4e9 } } }, { "daily", { { "next", 4e9 } } } }, json::object(),
            "Say which: `schedule` (daily, weekly) or `event`." },
        { { { "weekly", { { "next", 4e9 } } }, { "daily", { { "next", 4e9 } } } }, { { "schedule", "hourly" }, { "event", "open" } },
            "No schedule hourly. Its schedules: daily, weekly." },
    };
    for (const auto& c : cases) {
        setSchedules(c.schedules);
        auto answer = now("run_now", c.arguments);
        EXPECT_TRUE(answer.isError) << c.arguments.dump();
        EXPECT_EQ(answer.text(), c.answer) << c.arguments.dump();
    }
    EXPECT_TRUE(test::pageEventDetails(page("digest").evaluatedScripts, "tick").empty());
    EXPECT_TRUE(test::pageEventDetails(page("digest").evaluatedScripts, "open").empty());

    auto named = start("run_now", { { "schedule", "weekly" }, { "event", "open" } });
    EXPECT_EQ(test::pageEventDetails(page("digest").evaluatedScripts, "tick"), (std::vector<json> { { { "name", "weekly" } } }));
    env.loop.advanceBy(4s);
    EXPECT_EQ(named->text(), "Ran tick weekly for real in Digest.\nIts Activity: nothing new.");
}

// ---- access, check_provides, resolve ----

// The app's own settings decide, as in the running program.
struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

TEST_F(RealRunsTest, AccessListsEveryKindInOrderThenTheAccessibilityLine)
{
    host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
    using Permission = registry::Issues::Permission;
    registry::Issues::Hooks hooks;
    hooks.isAccessibilityTrusted = [] { return false; };
    hooks.permissionStatus = [](const std::string& kind) {
        return kind == "camera" ? Permission::NotAsked : kind == "location" ? Permission::Refused : Permission::Allowed;
    };
    hooks.reportNotificationAuthorization = [this](std::function<void(Permission)> answer) {
        env.loop.post([answer] { answer(Permission::NotAsked); });
    };
    registry::Issues::shared().setHooks(std::move(hooks));
    host::ExperienceSettings settings(pieces["digest"]);
    for (const char* kind : { "clipboard", "files", "microphone" })
        settings.setAccess(kind, true);
    host::AccessSwitches::shared().setAccessOffForAll("files", true);
    // A kind whose program this computer lacks is named as such, never as one to ask for.
    env.environment.shared<host::AutomationTools>().shortcutsTool = (env.home.path() / "no-shortcuts").string();

    auto answer = start("access");
    EXPECT_EQ(answer->count, 0) << "the notification settings answer later";
    env.loop.runUntilIdle();
    ASSERT_EQ(answer->count, 1);
    EXPECT_FALSE(answer->isError);
    const auto& identity = core::Identity::shared();
    EXPECT_EQ(answer->text(),
        "Digest's access:\n"
        "internet: off\n"
        "screenshots: off\n"
        "notifications: off in the app; this computer: not asked yet\n"
        "ai: off\n"
        "files: off\n"
        "clipboard: on\n"
        "typing: off\n"
        "accounts: off\n"
        "mcp: off\n"
        "shortcuts: not on this computer\n"
        "automation: off\n"
        "shell: off\n"
        "microphone: on in the app; this computer: on\n"
        "camera: off in the app; this computer: not asked yet\n"
        "screen: off in the app; this computer: on\n"
        "calendar: off in the app; this computer: on\n"
        "reminders: off in the app; this computer: on\n"
        "contacts: off in the app; this computer: on\n"
        "location: off in the app; this computer: off (desktop settings)\n"
        "accessibility ("
            + identity.appDisplayName() + "'s, on this computer: pasting, typing and " + identity.bridgeAPIName()
            + ".system.focused in other apps): off — the desktop's accessibility settings");
}

TEST_F(RealRunsTest, CheckProvidesAnswersThroughItsCheckOrSaysItIsMissing)
{
    auto missing = now("check_provides");
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.text().find("Passed."), std::string::npos);
    EXPECT_EQ(missing.text().rfind("The offers check isn't available in this build", 0), 0u) << missing.text();

    std::vector<std::string> removed;
    bool passes = true;
    tools.checkAppProvides = [&](Controller& controller, const std::vector<std::string>& removing,
                                 std::function<void(std::string, bool)> done) {
        EXPECT_EQ(&controller, &piece("digest"));
        removed = removing;
        done("2 offers checked.", passes);
    };
    auto passed = now("check_provides", { { "removing", { "mail.count" } } });
    EXPECT_FALSE(passed.isError);
    EXPECT_EQ(passed.text(), "Passed. 2 offers checked.");
    EXPECT_EQ(removed, (std::vector<std::string> { "mail.count" }));
    passes = false;
    auto failed = now("check_provides");
    EXPECT_TRUE(failed.isError);
    EXPECT_EQ(failed.text(), "2 offers checked.");
    EXPECT_TRUE(removed.empty());
}

TEST_F(RealRunsTest, ResolveMarksTheIssuesFixedAndNotesItInTheActivity)
{
    auto& journal = registry::ActivityJournal::shared();
    auto& issues = registry::Issues::shared();
    writeActivity("error", "Couldn't reach the feed");
    env.loop.advanceBy(1s);
    writeActivity("error", "Quota hit");
    ASSERT_EQ(issues.appIssues(piece("digest")).size(), 2u);

    auto fixed = now("resolve", { { "checked", false }, { "note", "  permission asked on first use \n" } });
    EXPECT_FALSE(fixed.isError);
    EXPECT_EQ(fixed.text(), "Marked fixed: Quota hit | Couldn't reach the feed");
    EXPECT_TRUE(issues.appIssues(piece("digest")).empty());
    auto latest = journal.readActivity(piece("digest"), 1).at(0);
    EXPECT_EQ(latest["kind"], "info");
    EXPECT_EQ(latest["by"], "brenthaw");
    EXPECT_EQ(latest["text"],
        "Fixed, not checked yet: try it, and it comes back here if it fails again — permission asked on first use");

    auto again = now("resolve");
    EXPECT_FALSE(again.isError);
    EXPECT_EQ(again.text(), "Nothing was failing in Digest.");

    // Checked unless false; during a test the line goes to the test log.
    env.loop.advanceBy(1s);
    writeActivity("error", "Quota hit");
    tried({}, "digest");
    auto tested = now("resolve", { { "checked", "no" }, { "note", " \n" } });
    EXPECT_EQ(tested.text(), "Marked fixed: Quota hit");
    EXPECT_TRUE(piece("digest").isTesting()) << "resolve leaves the test running";
    EXPECT_EQ(piece("digest").testLog().back(), "activity [info]: Fixed and checked");
    EXPECT_EQ(journal.readActivity(piece("digest"), 1).at(0)["text"], "Quota hit");
}

} // namespace
