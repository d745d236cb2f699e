#include "bridge/AppSurface.h"
#include "bridge/SurfaceRegistry.h"
#include "builder/RunFiles.h"
#include "builder/VersionsTestSupport.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "host/ZelkWebView.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/RequestUsage.h"
#include "platform/fake/FakeWebView.h"
#include "registry/Versions.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using mainwindow::RequestFinished;
using mainwindow::UsageOutcome;
using nlohmann::json;
using Strings = std::vector<std::string>;

constexpr const char* kRequest = "Make the rain icon bigger";

// What one turn of the fake agent does in the repository and says.
struct Turn {
    std::map<std::string, std::string> files; // relative to the app's folder
    std::vector<std::string> texts; // its replies, in order
    std::optional<std::string> resultError;
    std::string errorOutput;
    int status = 0;
    std::vector<std::string> tools; // tools it says it used, before its replies
    std::string then; // shell lines it runs last, with $0 its own path
};

class RecordingUsage final : public mainwindow::RequestUsage {
public:
    explicit RecordingUsage(std::vector<RequestFinished>& finished) : m_finished(finished) { }
    void requestFinished(const RequestFinished& finished) override { m_finished.push_back(finished); }

private:
    std::vector<RequestFinished>& m_finished;
};

// The main window over an app past its first version, with a fake `claude`
// in ~/.local/bin that plays the turns given to it, one per launch, and keeps
// the arguments and prompt of each.
struct RunEndWorld : testing::Test {
    RunEndWorld()
    {
        test::isolateGit(env.home);
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        appId = *host::newAppOfKind("notes");
        host::selectApp(appId);
        env.loop.runUntilIdle();
        controller = &PersonalizeWindowController::shared();
        page().postMessage("personalize", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
        mainwindow::RequestUsage::install(std::make_unique<RecordingUsage>(finished));

        appFolder = app().folder();
        support = host::supportFolderURL();
        repository = support.parent_path();
        if (!fs::exists(repository / ".git"))
            test::VersionsWorkspace::startRepository(repository);
        test::writeFile(appFolder / "index.html", "first");
        test::VersionsWorkspace::commitAll(repository, "First");
        base = test::VersionsWorkspace::head(repository);

        fs::create_directories(record);
        agent = env.paths.home / ".local" / "bin" / "claude";
        test::writeFile(agent, "#!/bin/bash\n"
                               "if [ \"$1\" = --help ]; then echo '  -p, --print'; exit 0; fi\n"
                               "R='" + record.string() + "'\n"
                               "n=$(( $(cat \"$R/count\" 2>/dev/null || echo 0) + 1 )); echo $n > \"$R/count\"\n"
                               "printf '%s\\0' \"$@\" > \"$R/argv-$n\"\n"
                               "cat > \"$R/prompt-$n\"\n"
                               "t=\"$R/turn-$n\"; [ -d \"$t\" ] || t=\"$R/turn\"\n"
                               "[ -d \"$t/files\" ] && cp -r \"$t/files/.\" .\n"
                               "[ -f \"$t/out\" ] && cat \"$t/out\"\n"
                               "[ -f \"$t/err\" ] && cat \"$t/err\" >&2\n"
                               "s=$(cat \"$t/status\" 2>/dev/null || echo 0)\n"
                               "[ -f \"$t/then\" ] && . \"$t/then\"\n"
                               "exit $s\n");
        fs::permissions(agent, fs::perms::owner_all);
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    host::HTMLExperienceWindowController& app() { return host::AppControllers::shared().currentAppController(); }

    // The turn of launch `number`, or of every launch without its own.
    void plan(const Turn& turn, std::optional<int> number = std::nullopt)
    {
        auto folder = record / (number ? "turn-" + std::to_string(*number) : std::string("turn"));
        fs::create_directories(folder);
        for (const auto& [path, text] : turn.files)
            test::writeFile(folder / "files" / appFolder.lexically_relative(repository) / path, text);
        std::string out = R"({"type":"system","subtype":"init","session_id":"session-1"})" "\n";
        for (const auto& tool : turn.tools)
            out += json { { "type", "assistant" }, { "message", { { "content", json::array({ { { "type", "tool_use" }, { "name", tool },
                                                                                               { "input", { { "file_path", "index.html" } } } } }) } } } }
                       .dump()
                + "\n";
        for (const auto& text : turn.texts)
            out += json { { "type", "assistant" }, { "message", { { "content", json::array({ { { "type", "text" }, { "text", text } } }) } } } }.dump() + "\n";
        json result = { { "type", "result" }, { "session_id", "session-1" }, { "is_error", turn.resultError.has_value() } };
        if (turn.resultError)
            result["result"] = *turn.resultError;
        out += result.dump() + "\n";
        test::writeFile(folder / "out", out);
        test::writeFile(folder / "err", turn.errorOutput);
        test::writeFile(folder / "status", std::to_string(turn.status));
        if (!turn.then.empty())
            test::writeFile(folder / "then", turn.then);
    }

    // A request as the build request leaves the run, then its first turn.
    void send()
    {
        auto& run = controller->run();
        run.request = kRequest;
        run.requestBase = base;
        run.fixAttempts = 0;
        run.retriedWithoutSession = false;
        run.lastText.reset();
        run.resultError.reset();
        run.turnSteps.clear();
        run.turnStarted = std::chrono::system_clock::now();
        run.usageRequest = mainwindow::UsageRequest { "request-1", mainwindow::UsageRequestKind::Change, std::chrono::system_clock::now() };
        controller->builderRun().startAgentRun(agent.string(), "Do it.");
    }

    // Runs until the builder waits again; each check of the app on the way
    // sees the page ready with the errors that `errors` gives for it.
    void runToTheEnd(const std::function<Strings(int check)>& errors = {})
    {
        int checks = 0;
        for (int step = 0; step < 10; ++step) {
            ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process; }, 30s));
            env.loop.runUntilIdle();
            if (!controller->run().working)
                return;
            if (controller->run().process)
                continue;
            // Checking: the page comes up.
            for (const auto& error : errors ? errors(++checks) : Strings {})
                app().appendJSError(error);
            fake(app().webView()).snapshotPNG = "\x89PNG picture";
            app().setPageReady(true);
            app().flushReadyWaiters();
            env.loop.advanceBy(500ms);
            env.loop.runUntilIdle();
        }
        FAIL() << "the run did not end";
    }

    static platform::fake::FakeWebView& fake(host::ZelkWebView& view) { return static_cast<platform::fake::FakeWebView&>(view.view()); }

    // chat.<method> calls of the turn: "running false", "finish <dictionary>", …
    std::vector<std::pair<std::string, json>> calls()
    {
        std::vector<std::pair<std::string, json>> found;
        for (const auto& script : page().evaluatedScripts)
            if (auto call = test::chatCall(script))
                found.emplace_back(call->method, call->arguments);
        return found;
    }
    std::optional<json> lastCall(const std::string& method)
    {
        std::optional<json> last;
        for (const auto& [name, arguments] : calls())
            if (name == method)
                last = arguments;
        return last;
    }
    json lastEntry() { return json::parse(test::readFile(support / "chat.json")).back(); }
    std::string git(const Strings& arguments) { return test::personGit(repository, arguments); }
    std::string prompt(int number) { return test::readFile(record / ("prompt-" + std::to_string(number))); }
    int launches() { return fs::exists(record / "count") ? std::stoi(test::readFile(record / "count")) : 0; }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    std::string appId;
    fs::path appFolder, support, repository, agent;
    fs::path record = env.home.path() / "record";
    std::string base;
    std::vector<RequestFinished> finished;
};

TEST_F(RunEndWorld, APassingChangeBecomesAVersionTitledByItsChangeLine)
{
    plan({ .files = { { "index.html", "bigger" } }, .texts = { "Made the rain icon bigger.\nMISSING: the weather radar\nCHANGE: Bigger rain icon" } });
    send();
    runToTheEnd();

    auto head = test::VersionsWorkspace::head(repository);
    ASSERT_NE(head, base);
    auto versions = registry::appVersions(repository);
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front().description, "Bigger rain icon");
    EXPECT_EQ(versions.front().request, kRequest);
    EXPECT_EQ(git({ "status", "--porcelain" }), "");

    auto finish = lastCall("finish");
    ASSERT_TRUE(finish);
    EXPECT_EQ((*finish)[0], (json { { "text", "Made the rain icon bigger.\nMISSING: the weather radar" }, { "error", false },
                                { "muted", false }, { "undoable", true }, { "stream", false }, { "open", false },
                                { "version", head }, { "versionTitle", "Bigger rain icon" } }));
    auto entry = lastEntry();
    EXPECT_EQ(entry["type"], "zelk");
    EXPECT_EQ(entry["version"], head);
    EXPECT_EQ(entry["versionTitle"], "Bigger rain icon");
    EXPECT_EQ(entry["undoable"], true);
    EXPECT_FALSE(entry.contains("error"));
    EXPECT_EQ(builder::RunFiles(support).readSessionID(), "session-1");

    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, UsageOutcome::Success);
    EXPECT_EQ(finished[0].request.kind, mainwindow::UsageRequestKind::Change);
    EXPECT_EQ(finished[0].changedFiles, 1);
    EXPECT_EQ(finished[0].missing, Strings { "the weather radar" });
    EXPECT_FALSE(controller->run().working);
}

TEST_F(RunEndWorld, AFailingCheckGoesBackToTheAgentAndTheFixIsCommitted)
{
    plan({ .files = { { "index.html", "broken" } }, .texts = { "Done." } }, 1);
    plan({ .files = { { "index.html", "fixed" } }, .texts = { "Fixed it.\nCHANGE: Fixed page" } }, 2);
    send();
    runToTheEnd([](int check) { return check == 1 ? Strings { "TypeError: rain is undefined" } : Strings {}; });

    ASSERT_EQ(launches(), 2);
    auto fix = prompt(2);
    EXPECT_NE(fix.find("loaded your change and it failed."), std::string::npos) << fix;
    EXPECT_NE(fix.find("TypeError: rain is undefined"), std::string::npos) << fix;
    EXPECT_NE(fix.find(".support/screenshot.png"), std::string::npos) << fix;
    EXPECT_EQ(test::readFile(appFolder / "index.html"), "fixed");
    EXPECT_EQ(registry::appVersions(repository).front().description, "Fixed page");
    EXPECT_EQ(controller->run().fixAttempts, 1);
}

TEST_F(RunEndWorld, AChangeThatAlwaysFailsIsGivenUpAfterTwoFixes)
{
    plan({ .files = { { "index.html", "broken" }, { "extra.js", "x" } }, .texts = { "Done." } });
    test::writeFile(support / "keep.txt", "kept");
    send();
    runToTheEnd([](int) { return Strings { "ReferenceError: nope" }; });

    EXPECT_EQ(launches(), 3) << "the turn and two fixes";
    EXPECT_EQ(test::VersionsWorkspace::head(repository), base);
    EXPECT_EQ(test::readFile(appFolder / "index.html"), "first");
    EXPECT_FALSE(fs::exists(appFolder / "extra.js"));
    EXPECT_TRUE(fs::exists(support / "keep.txt"));
    EXPECT_EQ(test::readFile(support / "pending-note.txt"),
        "(Note from " + core::Identity::shared().appDisplayName()
            + ": your last attempt failed and was discarded; the files are back to the previous version.)");
    auto entry = lastEntry();
    EXPECT_EQ(entry["text"], "Claude couldn't make it work, so I went back to your previous version. Try asking in a different way.");
    EXPECT_EQ(entry["error"], true);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].error, "the change failed its check after the fixes allowed");
    EXPECT_EQ(finished[0].fixAttempts, 2);
}

TEST_F(RunEndWorld, EndingsWithoutACheck)
{
    auto name = core::Identity::shared().appDisplayName();
    std::string thousand;
    for (int index = 0; index < 1000; ++index)
        thousand += static_cast<char>('a' + index % 26);
    struct Case {
        std::string what;
        Turn turn;
        std::string reply;
        bool error;
        bool committed;
        std::optional<std::string> reason;
    };
    std::vector<Case> cases {
        { "clean without a reply", { .texts = {} }, "Nothing changed.", false, false, std::nullopt },
        { "clean with a reply", { .texts = { "It is already blue." } }, "It is already blue.", false, false, std::nullopt },
        { "a bare exit status", { .status = 3 }, "Claude stopped with an error. Nothing was changed.", true, false, "exit status 3" },
        { "a long error", { .files = { { "index.html", "half" } }, .errorOutput = thousand, .status = 1 },
            "Claude stopped with an error: " + thousand.substr(600) + ". Nothing was changed.", true, false, thousand },
        { "a result error with a secret", { .resultError = "bad key sk-ant-abc123" },
            "Claude stopped with an error: bad key [hidden]. Nothing was changed.", true, false, "bad key [hidden]" },
        { "credits without edits", { .errorOutput = "billing_error", .status = 1 },
            "Your " + name + " credits have run out, so I couldn't start. Upgrade or add credits, then Continue.", true, false,
            "credits_ran_out" },
        { "credits with edits", { .files = { { "index.html", "half" } }, .errorOutput = "API: credits have run out", .status = 1 },
            "Your " + name
                + " credits ran out partway, so I stopped here. What's done so far is saved. Upgrade or add credits, then Continue to finish it.",
            true, true, "credits_ran_out" },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        fs::remove_all(record);
        fs::create_directories(record);
        finished.clear();
        auto before = test::VersionsWorkspace::head(repository);
        base = before;
        plan(item.turn);
        send();
        runToTheEnd();

        auto entry = lastEntry();
        EXPECT_EQ(entry["text"], item.reply);
        EXPECT_EQ(entry.value("error", false), item.error);
        auto after = test::VersionsWorkspace::head(repository);
        EXPECT_EQ(after != before, item.committed);
        if (item.committed) {
            EXPECT_EQ(registry::appVersions(repository).front().description, std::string("Partly done: ") + kRequest);
            EXPECT_EQ(entry["version"], after);
            EXPECT_EQ(entry["undoable"], true);
            EXPECT_EQ((*lastCall("finish"))[0]["version"], after);
        }
        EXPECT_EQ(git({ "status", "--porcelain" }), "") << "nothing of the turn is left";
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].error, item.reason);
        EXPECT_EQ(finished[0].request.kind, mainwindow::UsageRequestKind::Question) << "no file was written through a tool";
    }
    EXPECT_TRUE(lastCall("creditsOut"));
}

TEST_F(RunEndWorld, ALostConversationIsRetriedOnceWithoutIt)
{
    builder::RunFiles(support).setSessionID("gone");
    plan({ .errorOutput = "No conversation found with session ID: gone", .status = 1 });
    send();
    runToTheEnd();

    ASSERT_EQ(launches(), 2);
    auto first = test::readFile(record / "argv-1");
    auto second = test::readFile(record / "argv-2");
    EXPECT_NE(first.find(std::string("--resume\0gone", 13)), std::string::npos);
    EXPECT_EQ(second.find("--resume"), std::string::npos);
    EXPECT_EQ(prompt(2), "Do it.");
    EXPECT_EQ(lastEntry()["text"], "Claude stopped with an error: No conversation found with session ID: gone. Nothing was changed.");
}

TEST_F(RunEndWorld, StopThrowsTheTurnAwayAndKeepsTheRequest)
{
    test::writeFile(agent, "#!/bin/bash\nif [ \"$1\" = --help ]; then exit 0; fi\necho edited > '" + (appFolder / "index.html").string() + "'\ntouch new.txt\nexec /bin/sleep 600\n");
    send();
    ASSERT_TRUE(env.loop.runUntil([&] { return fs::exists(repository / "new.txt"); }, 30s));
    controller->builderRun().stopAgent();
    runToTheEnd();

    EXPECT_EQ(git({ "status", "--porcelain" }), "");
    auto entry = lastEntry();
    EXPECT_EQ(entry, (json { { "type", "interrupted" }, { "text", kRequest }, { "version", base } }));
    auto interrupted = lastCall("interrupted");
    ASSERT_TRUE(interrupted);
    EXPECT_EQ((*interrupted)[0]["type"], "interrupted");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, UsageOutcome::Stopped);
}

TEST_F(RunEndWorld, WhileTheRequestRunsItsRecordNamesTheAgentsGroupAndTokenUntilItsTurnEnds)
{
    // The agent tells what marks it, then takes its time.
    test::writeFile(agent, "#!/bin/bash\nif [ \"$1\" = --help ]; then exit 0; fi\necho \"$ZELKAI_RUN\" > '" + (record / "token").string()
            + "'\nexec /bin/sleep 600\n");
    send();
    ASSERT_TRUE(env.loop.runUntil([&] { return fs::exists(record / "token") && test::readFile(record / "token").ends_with("\n"); }, 30s));
    auto kept = builder::RunFiles(support).readRunRecord();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->request, kRequest);
    EXPECT_EQ(kept->base, base);
    ASSERT_TRUE(controller->run().process);
    EXPECT_EQ(kept->group, controller->run().process->pid());
    EXPECT_EQ(kept->token.size(), 32u);
    EXPECT_EQ(test::readFile(record / "token"), kept->token + "\n");

    controller->builderRun().stopAgent();
    runToTheEnd();
    EXPECT_EQ(builder::RunFiles(support).readRunRecord(), std::nullopt);

    // A request that ends in a version leaves no record either.
    test::writeFile(agent, std::string("#!/bin/bash\nif [ \"$1\" = --help ]; then exit 0; fi\ncat > /dev/null\n")
            + "echo changed > '" + (appFolder / "index.html").string() + "'\n");
    send();
    runToTheEnd();
    EXPECT_NE(test::VersionsWorkspace::head(repository), base);
    EXPECT_EQ(builder::RunFiles(support).readRunRecord(), std::nullopt);
}

TEST_F(RunEndWorld, AVersionBuiltFromAPlansAnswerRecordsTheRequestThePlanAnswered)
{
    controller->appendChatEntry({ .type = "user", .text = "A tea timer with a bell" });
    controller->appendChatEntry({ .type = "zelk", .text = "Here it is:\n```plan\n{}\n```" });
    plan({ .files = { { "index.html", "a timer" } }, .texts = { "The timer rings." } });
    // The page loaded before this `claude` was there: the engine that builds is chosen again.
    env.defaults.set("ZelkAIMode", "subscription:claude");
    controller->sendBuildRequest("Build it. On for this app: Internet.", {});
    ASSERT_TRUE(env.loop.runUntil([&] { return controller->run().process != nullptr; }));
    runToTheEnd();

    auto newest = registry::appVersions(repository).front();
    EXPECT_NE(newest.hash, base);
    EXPECT_EQ(newest.request, "A tea timer with a bell");
    EXPECT_EQ(newest.description, "A tea timer with a bell");
    // The chat keeps the answer as it was sent.
    auto chat = json::parse(test::readFile(support / "chat.json"));
    EXPECT_EQ(chat[chat.size() - 2]["text"], "Build it. On for this app: Internet.");
}

TEST_F(RunEndWorld, APassedCheckReloadsTheAppsSurfacesAndSendsTheHistory)
{
    // An extra window of this app, and one of an app outside it.
    auto other = host::newAppOfKind("notes");
    ASSERT_TRUE(other);
    host::selectApp(appId);
    env.loop.runUntilIdle();
    auto* otherApp = host::AppControllers::shared().appController(*other);
    ASSERT_NE(otherApp, &app());
    auto surfaceOf = [](host::HTMLExperienceWindowController& owner) {
        using Controller = host::HTMLExperienceWindowController;
        auto surface = std::make_unique<bridge::AppSurface>("side", bridge::AppSurface::Kind::Panel, "Side", owner, 200, 100);
        surface->setView(owner.makeWebView(surface->window(), Controller::BecomesKey::No, Controller::Bridge::Yes,
            Controller::Throttling::Normal));
        auto* view = &fake(*surface->view());
        bridge::SurfaceRegistry::shared().add(owner, std::move(surface));
        return view;
    };
    auto* own = surfaceOf(app());
    auto* outside = surfaceOf(*otherApp);
    int ownBefore = own->reloadCount, outsideBefore = outside->reloadCount;
    size_t seen = page().evaluatedScripts.size();

    plan({ .files = { { "index.html", "bigger" } }, .texts = { "CHANGE: Bigger" } });
    send();
    runToTheEnd();

    auto head = test::VersionsWorkspace::head(repository);
    ASSERT_NE(head, base);
    EXPECT_EQ(own->reloadCount, ownBefore + 1);
    EXPECT_EQ(outside->reloadCount, outsideBefore);

    std::vector<std::string> methods;
    for (const auto& script : test::newChatScripts(page(), seen))
        methods.push_back(test::chatCall(script)->method);
    auto finish = std::find(methods.begin(), methods.end(), "finish");
    ASSERT_NE(finish, methods.end());
    EXPECT_NE(std::find(finish, methods.end(), "history"), methods.end()) << "the new version reaches the Versions tab";
}

TEST_F(RunEndWorld, ARequestThatWroteNoFileIsReportedAsAQuestionUnlessItMadeAVersion)
{
    using mainwindow::UsageRequestKind;
    struct Case {
        std::string what;
        Turn turn;
        UsageOutcome outcome;
        UsageRequestKind kind;
    };
    std::vector<Case> cases {
        { "an error after a write", { .status = 1, .tools = { "Write" } }, UsageOutcome::Error, UsageRequestKind::Change },
        { "an error after a read", { .status = 1, .tools = { "Read" } }, UsageOutcome::Error, UsageRequestKind::Question },
        { "an edit that left nothing changed", { .texts = { "It was so already." }, .tools = { "Edit" } }, UsageOutcome::NothingChanged,
            UsageRequestKind::Change },
        { "an answer", { .texts = { "It is blue." } }, UsageOutcome::NothingChanged, UsageRequestKind::Question },
        { "a version", { .files = { { "index.html", "blue" } }, .texts = { "CHANGE: Blue" } }, UsageOutcome::Success,
            UsageRequestKind::Change },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        fs::remove_all(record);
        fs::create_directories(record);
        finished.clear();
        base = test::VersionsWorkspace::head(repository);
        plan(item.turn);
        send();
        runToTheEnd();

        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].outcome, item.outcome);
        EXPECT_EQ(finished[0].request.kind, item.kind);
    }
}

TEST_F(RunEndWorld, AFixTurnThatCannotStartGivesTheChangeUp)
{
    auto script = test::readFile(agent);
    const std::string giveUp = "Claude couldn't make it work, so I went back to your previous version. Try asking in a different way.";
    struct Case {
        std::string what;
        std::string then; // what the first turn does to its own program
        std::string reply;
    };
    std::vector<Case> cases {
        { "claude is gone", "rm -f \"$0\"\n", giveUp },
        { "claude cannot be started", "printf '#!/nonexistent/interpreter\\n' > \"$0.new\"; chmod +x \"$0.new\"; mv -f \"$0.new\" \"$0\"\n",
            "Could not start Claude: " },
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        fs::remove_all(record);
        fs::create_directories(record);
        fs::remove(support / "pending-note.txt");
        test::writeFile(agent, script);
        fs::permissions(agent, fs::perms::owner_all);
        finished.clear();
        base = test::VersionsWorkspace::head(repository);
        plan({ .files = { { "index.html", "broken" }, { "extra.js", "x" } }, .texts = { "Done." }, .then = item.then });
        send();
        runToTheEnd([](int) { return Strings { "ReferenceError: nope" }; });

        EXPECT_EQ(launches(), 1);
        EXPECT_EQ(test::VersionsWorkspace::head(repository), base);
        EXPECT_EQ(test::readFile(appFolder / "index.html"), "first");
        EXPECT_FALSE(fs::exists(appFolder / "extra.js"));
        EXPECT_TRUE(fs::exists(support / "pending-note.txt"));
        auto entry = lastEntry();
        EXPECT_TRUE(entry["text"].get<std::string>().starts_with(item.reply)) << entry["text"];
        EXPECT_EQ(entry["error"], true);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].outcome, UsageOutcome::Error);
        EXPECT_FALSE(controller->run().working);
    }
}

} // namespace
