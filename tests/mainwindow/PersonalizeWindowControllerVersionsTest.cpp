#include "builder/RunFiles.h"
#include "builder/VersionsTestSupport.h"
#include "core/Process.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/VersionActions.h"
#include "registry/Projects.h"
#include "online/BuilderUsage.h"
#include "registry/Versions.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace fs = std::filesystem;

namespace {

using mainwindow::PersonalizeWindowController;
using mainwindow::VersionActions;
using nlohmann::json;
using registry::Version;
using Calls = std::vector<std::string>;

constexpr int kFirstButton = 1000;
constexpr int kSecondButton = 1001;

// The main window over the current app, whose project repository holds three
// versions: "Start", "Tags" and "Dark mode" (the newest), each with its own
// index.html.
struct VersionsWorld {
    explicit VersionsWorld(const std::string& kind = "notes")
    {
        test::isolateGit(env.home);
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        appId = *host::newAppOfKind(kind);
        host::selectApp(appId);
        env.loop.runUntilIdle();
        controller = &PersonalizeWindowController::shared();
        page().postMessage("personalize", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
        newCalls();

        auto& app = host::AppControllers::shared().currentAppController();
        appFolder = app.folder();
        repository = host::supportFolderURL().parent_path();
        if (!fs::exists(repository / ".git"))
            test::VersionsWorkspace::startRepository(repository);
        for (const auto& [title, text] : { std::pair { "Start", "start" }, { "Tags", "tags" }, { "Dark mode", "dark" } }) {
            test::writeFile(appFolder / "index.html", text);
            Version::Info info;
            info.description = title;
            test::personGit(repository, { "add", "-A" });
            test::personGit(repository, { "commit", "-q", "-m", registry::versionMessage(info) });
        }
        online::BuilderUsage::shared().versionRestored = [this](host::HTMLExperienceWindowController& app, const std::string& kind) {
            usage.push_back(app.appId() + " " + kind);
        };
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    host::HTMLExperienceWindowController& app() { return host::AppControllers::shared().currentAppController(); }
    std::vector<Version> versions() { return registry::appVersions(repository); }
    Version newest(const std::string& title)
    {
        for (const auto& version : versions())
            if (version.description == title)
                return version;
        ADD_FAILURE() << "no version " << title;
        return {};
    }
    std::string titleOf(const std::string& hash)
    {
        for (const auto& version : versions())
            if (version.hash == hash)
                return version.description;
        return "unknown " + hash;
    }
    // The app's page now and in a version; "none" where there is none.
    std::string index() { return fs::exists(appFolder / "index.html") ? test::readFile(appFolder / "index.html") : "none"; }
    std::string indexAt(const std::string& hash)
    {
        core::ProcessOptions options;
        options.arguments = { "/usr/bin/git", "show", hash + ":" + (appFolder / "index.html").lexically_relative(repository).string() };
        options.workingDirectory = repository;
        auto shown = core::runProcess(options);
        if (!shown.has_value() || shown.value().exitCode != 0)
            return "none";
        return shown.value().standardOutput;
    }
    std::optional<std::string> note()
    {
        auto file = host::supportFolderURL() / "pending-note.txt";
        if (!fs::exists(file))
            return std::nullopt;
        return test::readFile(file);
    }

    // The chat calls since the last look but the version list, in short: "event <kind> <text>",
    // "undone <title of the hash>", "redone", "add <role> <text>", "mode".
    Calls newCalls()
    {
        Calls calls;
        const auto& ran = page().evaluatedScripts;
        for (; m_seen < ran.size(); ++m_seen) {
            const auto& script = ran[m_seen];
            auto call = test::chatCall(script);
            if (!call || script == "chat.topInset(...[0])")
                continue;
            const auto& method = call->method;
            // The version list sent after each change has tests of its own.
            if (method == "history")
                continue;
            const auto& arguments = call->arguments;
            if (method == "event") {
                const auto& entry = arguments[0];
                EXPECT_EQ(entry.value("version", ""), test::VersionsWorkspace::head(repository)) << "the new version";
                calls.push_back("event " + entry.value("kind", "") + " " + entry.value("text", ""));
            } else if (method == "undone") {
                calls.push_back("undone " + titleOf(arguments[0].get<std::string>()));
            } else if (method == "add") {
                calls.push_back("add " + arguments[0].get<std::string>() + " " + arguments[1].get<std::string>());
            } else if (method == "mode") {
                // The composer's state has tests of its own: here only when it is sent.
                calls.push_back("mode");
            } else {
                calls.push_back(method + arguments.dump());
            }
        }
        return calls;
    }

    // The page's way back, as its prompts and buttons ask for it.
    void undo()
    {
        auto latest = versions().front();
        ASSERT_TRUE(latest.parent);
        VersionActions::confirmUndo(kFirstButton, controller->versions().makeWeakPtr(), *latest.parent, latest);
        env.loop.runUntilIdle();
        undone = latest;
    }
    void redo()
    {
        ASSERT_TRUE(undone);
        controller->versions().redoVersion(*undone);
        env.loop.runUntilIdle();
    }
    void restore(const std::string& title)
    {
        auto version = newest(title);
        VersionActions::confirmRestore(kFirstButton, controller->versions().makeWeakPtr(), version.hash, version);
        env.loop.runUntilIdle();
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    std::string appId;
    fs::path appFolder;
    fs::path repository;
    std::optional<Version> undone;
    std::vector<std::string> usage;

private:
    size_t m_seen = 0;
};

std::string noteFor(const std::string& title)
{
    return "(Note from " + core::Identity::shared().appDisplayName() + ": the person went back to an earlier version (" + title
        + "); the files are as they were then.)";
}

TEST(PersonalizeWindowControllerVersionsTest, UndoRedoAndRestoreAreNewVersionsOnTop)
{
    enum class Way { Undo, Redo, Restore };
    struct Step {
        Way way;
        std::string restored; // the title gone back to, for a restore
        std::optional<std::string> title; // of the new version; none when nothing was committed
        std::string index;
        Calls calls;
        std::vector<std::string> usage;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string already = "add zelk It's already like that.";
    const Case cases[] = {
        { "undo, redo, then back to a version",
            { { Way::Undo, "", "Undid: Dark mode", "tags", { "event undo Undid: Dark mode", "mode", "undone Dark mode" }, { "undo" } },
                { Way::Redo, "", "Redid: Dark mode", "dark", { "event redo Redid: Dark mode", "mode", "redone[]" }, {} },
                { Way::Restore, "Tags", "Restored: Tags", "tags", { "event restore Restored: Tags", "mode" }, { "restore" } } } },
        { "redo after undo after redo",
            { { Way::Undo, "", "Undid: Dark mode", "tags", { "event undo Undid: Dark mode", "mode", "undone Dark mode" }, { "undo" } },
                { Way::Redo, "", "Redid: Dark mode", "dark", { "event redo Redid: Dark mode", "mode", "redone[]" }, {} },
                { Way::Undo, "", "Undid: Dark mode", "tags", { "event undo Undid: Dark mode", "mode", "undone Redid: Dark mode" }, { "undo" } },
                { Way::Redo, "", "Redid: Dark mode", "dark", { "event redo Redid: Dark mode", "mode", "redone[]" }, {} } } },
        { "an undo of an undo",
            { { Way::Undo, "", "Undid: Dark mode", "tags", { "event undo Undid: Dark mode", "mode", "undone Dark mode" }, { "undo" } },
                { Way::Undo, "", "Undid: Dark mode", "dark", { "event undo Undid: Dark mode", "mode", "undone Undid: Dark mode" }, { "undo" } } } },
        { "the version already there, then back to the start and undone",
            { { Way::Restore, "Dark mode", std::nullopt, "dark", { already }, {} },
                { Way::Restore, "Start", "Restored: Start", "start", { "event restore Restored: Start", "mode" }, { "restore" } },
                { Way::Undo, "", "Undid: Start", "dark", { "event undo Undid: Start", "mode", "undone Restored: Start" }, { "undo" } },
                { Way::Restore, "Dark mode", std::nullopt, "dark", { already }, {} } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorld world;
        std::optional<std::string> lastNote;
        auto entries = world.controller->entries().size();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const auto& step = c.steps[i];
            auto before = world.versions();
            world.usage.clear();
            if (step.way == Way::Undo)
                world.undo();
            else if (step.way == Way::Redo)
                world.redo();
            else
                world.restore(step.restored);
            auto after = world.versions();

            EXPECT_EQ(world.newCalls(), step.calls);
            Calls usage;
            for (const auto& kind : step.usage)
                usage.push_back(world.appId + " " + kind);
            EXPECT_EQ(world.usage, usage);
            EXPECT_EQ(world.index(), step.index);
            EXPECT_EQ(world.controller->entries().size(), entries + 1) << "one line kept per step";
            entries = world.controller->entries().size();
            if (!step.title) {
                EXPECT_EQ(after, before);
                EXPECT_EQ(world.note(), lastNote);
                continue;
            }
            // One version more, with the older ones unchanged beneath it.
            ASSERT_EQ(after.size(), before.size() + 1);
            EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin() + 1));
            const auto& made = after.front();
            EXPECT_EQ(made.description, *step.title);
            EXPECT_EQ(made.kind, step.way == Way::Undo ? Version::Kind::Undo : step.way == Way::Redo ? Version::Kind::Redo : Version::Kind::Restore);
            EXPECT_EQ(made.undoes, step.way == Way::Undo ? std::optional(before.front().hash) : std::nullopt);
            auto entry = world.controller->entries().back();
            EXPECT_EQ(entry, (mainwindow::ChatEntry { .type = "event", .text = *step.title, .version = made.hash,
                                 .kind = std::string(Version::rawValue(made.kind)) }));
            lastNote = noteFor(*step.title);
            EXPECT_EQ(world.note(), lastNote);
        }
    }
}

TEST(PersonalizeWindowControllerVersionsTest, ARandomRunOnlyEverAddsVersionsAndLeavesTheRepositorySound)
{
    VersionsWorld world;
    std::mt19937 random(41);
    auto count = test::commitCount(world.repository);
    for (int step = 0; step < 50; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        auto list = world.versions();
        std::string expected = world.index();
        switch (random() % 3) {
        case 0:
            expected = world.indexAt(*list.front().parent);
            world.undo();
            break;
        case 1:
            if (world.undone) {
                expected = world.indexAt(world.undone->hash);
                world.redo();
            }
            break;
        default: {
            const auto& target = list[random() % list.size()];
            expected = world.indexAt(target.hash);
            VersionActions::confirmRestore(kFirstButton, world.controller->versions().makeWeakPtr(), target.hash, target);
            world.env.loop.runUntilIdle();
        }
        }
        EXPECT_EQ(world.index(), expected);
        auto now = test::commitCount(world.repository);
        auto calls = world.newCalls();
        if (now == count)
            EXPECT_TRUE(calls.empty() || calls == Calls { "add zelk It's already like that." }) << testing::PrintToString(calls);
        else
            EXPECT_EQ(now, count + 1);
        count = now;
    }
    EXPECT_EQ(test::personGit(world.repository, { "fsck", "--no-progress" }), "");
}

TEST(PersonalizeWindowControllerVersionsTest, NothingHappensWhileTheBuilderIsBusyOrForAHashThatIsNoVersionHere)
{
    VersionsWorld world;
    auto other = world.env.home.path() / "other";
    test::writeFile(other / "index.html", "other");
    test::VersionsWorkspace::startRepository(other);
    auto tags = world.newest("Tags");

    struct Case {
        const char* name;
        std::string hash;
        std::function<void(mainwindow::BuilderRunState&)> busy;
    };
    const Case cases[] = {
        { "working", tags.hash, [](mainwindow::BuilderRunState& run) { run.working = true; } },
        { "a scripted build", tags.hash, [](mainwindow::BuilderRunState& run) { run.builtInRunning = true; } },
        { "HEAD~1", "HEAD~1", nullptr },
        { "a short hash", tags.hash.substr(0, 10), nullptr },
        { "a hash of another repository", test::VersionsWorkspace::head(other), nullptr },
    };
    auto before = world.versions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.busy)
            c.busy(world.controller->run());
        auto version = tags;
        version.hash = c.hash;
        VersionActions::confirmRestore(kFirstButton, world.controller->versions().makeWeakPtr(), c.hash, version);
        VersionActions::confirmUndo(kFirstButton, world.controller->versions().makeWeakPtr(), c.hash, before.front());
        world.controller->versions().redoVersion(version);
        world.env.loop.runUntilIdle();
        world.controller->run() = {};
        EXPECT_EQ(world.versions(), before);
        EXPECT_EQ(world.index(), "dark");
        EXPECT_EQ(world.newCalls(), Calls {});
        EXPECT_EQ(world.note(), std::nullopt);
        EXPECT_TRUE(world.controller->entries().empty());
        EXPECT_TRUE(world.usage.empty());
    }

    // The prompts' other buttons and a window that is gone do nothing either.
    VersionActions::confirmRestore(kSecondButton, world.controller->versions().makeWeakPtr(), tags.hash, tags);
    VersionActions::confirmUndo(kSecondButton, world.controller->versions().makeWeakPtr(), tags.hash, before.front());
    VersionActions::confirmRestore(kFirstButton, {}, tags.hash, tags);
    VersionActions::confirmUndo(kFirstButton, {}, tags.hash, before.front());
    EXPECT_EQ(world.versions(), before);
}

TEST(PersonalizeWindowControllerVersionsTest, AVersionStepIsCountedForTheAppInViewAndKeptEvenWhenThePageMayNotShowIt)
{
    VersionsWorld world;
    auto other = *host::newAppOfKind("notes");
    ASSERT_NE(other, world.appId);
    host::selectApp(world.appId);
    world.env.loop.runUntilIdle();
    world.newCalls();
    auto head = test::VersionsWorkspace::head(world.repository);

    struct Case {
        const char* name;
        std::optional<std::string> viewing;
        Version::Kind kind;
        std::vector<std::string> usage;
        bool shown;
    };
    const Case cases[] = {
        { "start over, nothing else in view", std::nullopt, Version::Kind::StartOver, { world.appId + " start_over" }, true },
        { "another app in view", other, Version::Kind::StartOver, { other + " start_over" }, false },
        { "an id of no app in view", "gone", Version::Kind::Undo, { world.appId + " undo" }, false },
        { "a redo", std::nullopt, Version::Kind::Redo, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world.usage.clear();
        world.controller->setViewing(c.viewing);
        Version::Info info;
        info.kind = c.kind;
        info.description = c.name;
        world.controller->versions().noteVersionChange(info, head);
        EXPECT_EQ(world.usage, c.usage);
        std::string kind(Version::rawValue(c.kind));
        EXPECT_EQ(world.newCalls(), c.shown ? Calls { "event " + kind + " " + c.name } : Calls {});
        EXPECT_EQ(world.controller->entries().back(),
            (mainwindow::ChatEntry { .type = "event", .text = c.name, .version = head, .kind = kind }));
    }
}

TEST(PersonalizeWindowControllerVersionsTest, TheCheckAfterARestoreReportsABrokenVersionOnce)
{
    VersionsWorld world;
    auto& app = world.app();
    // Only a restore that committed checks the page.
    app.setPageReady(false);
    world.restore("Dark mode");
    app.appendJSError("TypeError: boom");
    app.setPageReady(true);
    app.flushReadyWaiters();
    world.env.loop.runUntilIdle();
    EXPECT_EQ(world.newCalls(), Calls { "add zelk It's already like that." });

    world.restore("Tags");
    EXPECT_EQ(world.newCalls(), (Calls { "event restore Restored: Tags", "mode" })) << "the check waits for the page";
    app.appendJSError("TypeError: boom");
    app.appendJSError("ReferenceError: x");
    app.setPageReady(true);
    app.flushReadyWaiters();
    world.env.loop.runUntilIdle();
    EXPECT_EQ(world.newCalls(),
        Calls { "add error That version doesn't work as it is now: TypeError: boom. Tell me and I'll fix it, or go back to another version." });
    EXPECT_EQ(world.controller->entries().back().type, "error");

    struct Case {
        const char* name;
        host::CheckResult result;
        bool windowThere;
        Calls calls;
    };
    const Case cases[] = {
        { "loaded without errors", { true, {}, std::nullopt }, true, {} },
        { "fell back silently", { false, {}, std::nullopt }, true,
            { "add error That version doesn't work as it is now: the window didn't load. Tell me and I'll fix it, or go back to another version." } },
        { "fell back with errors", { false, { "SyntaxError: x" }, std::nullopt }, true,
            { "add error That version doesn't work as it is now: SyntaxError: x. Tell me and I'll fix it, or go back to another version." } },
        { "an error that ends its sentence", { false, { "It could not load. Showing the default instead." }, std::nullopt }, true,
            { "add error That version doesn't work as it is now: It could not load. Showing the default instead. Tell me and I'll fix it, or go back to another version." } },
        { "the window is gone", { false, { "SyntaxError: x" }, std::nullopt }, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionActions::reportBrokenVersion(c.result, c.windowThere ? world.controller->versions().makeWeakPtr() : core::WeakPtr<VersionActions> {});
        EXPECT_EQ(world.newCalls(), c.calls);
    }
}

} // namespace

namespace {

// The requests the chat hands on, kept.
struct KeptRequests final : mainwindow::BuilderRequests {
    explicit KeptRequests(std::vector<std::string>& sent)
        : sent(sent)
    {
    }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>&) override { sent.push_back(text); }
    std::vector<std::string>& sent;
};

void post(VersionsWorld& world, const json& body)
{
    world.page().postMessage("personalize", body.dump());
    world.env.loop.runUntilIdle();
}

// The last chat.history call's argument; null when there was none.
json lastHistory(VersionsWorld& world)
{
    json found;
    for (const auto& script : world.page().evaluatedScripts)
        if (script.rfind("chat.history(...", 0) == 0)
            found = json::parse(script.substr(16, script.size() - 17))[0];
    return found;
}

TEST(PersonalizeWindowControllerVersionsTest, VersionActionsAskFirstAndActOnlyOnTheFirstButton)
{
    const std::string nothing = "add zelk There is nothing to undo.";
    struct Case {
        const char* name;
        std::function<json(VersionsWorld&)> body; // the page's message
        std::optional<int> answer; // the scripted alert's; none: no alert expected
        bool agentRunning = false;
        Calls calls;
        std::string index;
    };
    auto undo = [](VersionsWorld&) { return json { { "action", "undo" } }; };
    const Case cases[] = {
        { "undo", undo, kFirstButton, false, { "event undo Undid: Dark mode", "mode", "undone Dark mode" }, "tags" },
        { "undo cancelled", undo, kSecondButton, false, {}, "dark" },
        { "undo during a run", undo, std::nullopt, true, { nothing }, "dark" },
        { "go back", [](VersionsWorld& w) { return json { { "action", "restore" }, { "hash", w.newest("Start").hash } }; },
            kFirstButton, false, { "event restore Restored: Start", "mode" }, "start" },
        { "go back cancelled", [](VersionsWorld& w) { return json { { "action", "restore" }, { "hash", w.newest("Start").hash } }; },
            kSecondButton, false, {}, "dark" },
        { "go back to no version", [](VersionsWorld&) { return json { { "action", "restore" }, { "hash", std::string(40, 'a') } }; },
            std::nullopt, false, {}, "dark" },
        { "go back during a run", [](VersionsWorld& w) { return json { { "action", "restore" }, { "hash", w.newest("Start").hash } }; },
            std::nullopt, true, {}, "dark" },
        { "redo of a hash that is no version", [](VersionsWorld&) { return json { { "action", "redo" }, { "hash", std::string(40, 'b') } }; },
            std::nullopt, false, {}, "dark" },
        { "redo during a run", [](VersionsWorld& w) { return json { { "action", "redo" }, { "hash", w.newest("Tags").hash } }; },
            std::nullopt, true, {}, "dark" },
        { "redo", [](VersionsWorld& w) { return json { { "action", "redo" }, { "hash", w.newest("Tags").hash } }; }, std::nullopt,
            false, { "event redo Redid: Tags", "mode", "redone[]" }, "tags" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorld world;
        auto& alerts = world.env.platform.alerts;
        if (c.answer)
            alerts.script.push_back(*c.answer);
        if (c.agentRunning)
            world.controller->run().process = std::make_unique<core::ChildProcess>(world.env.loop);
        auto before = world.versions();
        post(world, c.body(world));
        world.controller->run().process.reset();

        EXPECT_EQ(alerts.shown.size(), c.answer ? 1u : 0u);
        EXPECT_TRUE(alerts.script.empty());
        EXPECT_EQ(world.newCalls(), c.calls);
        EXPECT_EQ(world.index(), c.index);
        if (c.calls.empty() || c.calls == Calls { nothing }) {
            EXPECT_EQ(world.versions(), before);
        }
    }
}

TEST(PersonalizeWindowControllerVersionsTest, OnlyTheClipboardAppsGoBackQuestionSpeaksOfCopiedItems)
{
    const std::string kept = "\u201CTags\u201D. The app will look and work as it did then. Nothing is lost: what you have now stays in "
                             "the history.";
    for (const auto& [kind, informative] : { std::pair<std::string, std::string> { "notes", kept },
             { "anything", kept }, { "clipboard", kept + " Your copied items aren't touched." } }) {
        SCOPED_TRACE(kind);
        VersionsWorld world(kind);
        post(world, { { "action", "restore" }, { "hash", world.newest("Tags").hash } });
        ASSERT_EQ(world.env.platform.alerts.shown.size(), 1u);
        EXPECT_EQ(world.env.platform.alerts.shown[0].informative, informative);
    }
}

TEST(PersonalizeWindowControllerVersionsTest, TheQuestionsNameTheVersionAndAreLaidOverTheMainWindow)
{
    VersionsWorld world;
    auto& alerts = world.env.platform.alerts;
    post(world, { { "action", "undo" } });
    post(world, { { "action", "restore" }, { "hash", world.newest("Tags").hash } });
    post(world, { { "action", "reset" } });
    ASSERT_EQ(alerts.shown.size(), 3u);
    EXPECT_EQ(alerts.shown[0].message, "Undo the last change?");
    EXPECT_EQ(alerts.shown[0].informative, "\u201CDark mode\u201D. You can redo it after.");
    EXPECT_EQ(alerts.shown[0].buttons, (std::vector<std::string> { "Undo", "Cancel" }));
    EXPECT_EQ(alerts.shown[1].message, "Go back to this version?");
    EXPECT_EQ(alerts.shown[1].informative,
        "\u201CTags\u201D. The app will look and work as it did then. Nothing is lost: what you have now stays in the history.");
    EXPECT_EQ(alerts.shown[1].buttons, (std::vector<std::string> { "Go back", "Cancel" }));
    EXPECT_EQ(alerts.shown[2].message, "Go back to the starting point?");
    EXPECT_EQ(alerts.shown[2].informative, "This also starts a new conversation. Your earlier versions stay saved.");
    EXPECT_TRUE(alerts.shown[2].destructive);
    EXPECT_FALSE(alerts.shown[0].destructive);
    for (const auto& alert : alerts.shown)
        EXPECT_EQ(alert.parent, &world.controller->window());

    // Each waits for its answer.
    EXPECT_TRUE(alerts.isWaiting());
    alerts.answer(kFirstButton);
    world.env.loop.runUntilIdle();
    EXPECT_EQ(world.index(), "tags") << "the undo, answered while the window is there";
}

TEST(PersonalizeWindowControllerVersionsTest, UndoWithOnlyTheFirstVersionAndAnUndoThatChangesNothing)
{
    VersionsWorld world;
    auto& alerts = world.env.platform.alerts;
    // Dark mode's content made again as a version of its own: undoing it changes nothing.
    Version::Info again;
    again.description = "Same again";
    test::personGit(world.repository, { "commit", "-q", "--allow-empty", "-m", registry::versionMessage(again) });
    alerts.script.push_back(kFirstButton);
    post(world, { { "action", "undo" } });
    EXPECT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(world.newCalls(), Calls { "add zelk It's already like that." }) << "no chat.undone";

    // A repository with its first version only.
    test::personGit(world.repository, { "checkout", "-q", "--orphan", "fresh" });
    test::personGit(world.repository, { "commit", "-q", "-m", "Starting point" });
    post(world, { { "action", "undo" } });
    EXPECT_EQ(alerts.shown.size(), 1u) << "no question";
    EXPECT_EQ(world.newCalls(), Calls { "add zelk There is nothing to undo." });
}

TEST(PersonalizeWindowControllerVersionsTest, AnEditedMessageGoesBackToItsVersionOnlyWhenThatIsAnotherKnownVersion)
{
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(VersionsWorld&)> base;
        bool agentRunning = false;
        Calls calls;
        std::vector<std::string> sent;
        std::string index;
    };
    const Case cases[] = {
        { "an earlier version", [](VersionsWorld& w) { return w.newest("Tags").hash; }, false, { "event restore Restored: Tags", "mode" },
            { "make it blue" }, "tags" },
        { "the head", [](VersionsWorld& w) { return test::VersionsWorkspace::head(w.repository); }, false, {}, { "make it blue" }, "dark" },
        { "no base", [](VersionsWorld&) { return std::nullopt; }, false, {}, { "make it blue" }, "dark" },
        { "an empty base", [](VersionsWorld&) { return std::string(); }, false, {}, { "make it blue" }, "dark" },
        { "a version no longer in the history", [](VersionsWorld&) { return std::string(40, 'c'); }, false, {}, { "make it blue" }, "dark" },
        { "during a run", [](VersionsWorld& w) { return w.newest("Tags").hash; }, true, {}, {}, "dark" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorld world;
        std::vector<std::string> sent;
        world.controller->setBuilderRequests(std::make_unique<KeptRequests>(sent));
        if (c.agentRunning)
            world.controller->run().process = std::make_unique<core::ChildProcess>(world.env.loop);
        json body { { "action", "edit" }, { "text", "make it blue" } };
        if (auto base = c.base(world))
            body["base"] = *base;
        post(world, body);
        world.controller->run().process.reset();
        EXPECT_EQ(world.newCalls(), c.calls);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(world.index(), c.index);
    }
}

TEST(PersonalizeWindowControllerVersionsTest, TheHistoryGoesToThePageAfterEveryChangeAndAsAPlainListWithoutARepository)
{
    VersionsWorld world;
    post(world, { { "action", "history" } });
    auto history = lastHistory(world);
    ASSERT_TRUE(history.is_object());
    ASSERT_EQ(history["versions"].size(), world.versions().size());
    EXPECT_EQ(history["versions"][0]["description"], "Dark mode");

    world.restore("Tags");
    EXPECT_EQ(lastHistory(world)["versions"][0]["description"], "Restored: Tags") << "pushed again after a restore";
    EXPECT_EQ(lastHistory(world)["now"]["kind"], "restore");

    std::filesystem::remove_all(world.repository / ".git");
    post(world, { { "action", "history" } });
    EXPECT_EQ(lastHistory(world), json::array());
}

TEST(PersonalizeWindowControllerVersionsTest, StartingOverEmptiesEveryPieceKeepsWhatWasThereAndStartsANewConversation)
{
    VersionsWorld world;
    auto project = *registry::projectOfApp(world.appId);
    auto projectFolder = registry::projectFolderURL(project);
    std::vector<fs::path> pieces { world.appFolder };
    for (const char* name : { "timer", "tasks" }) {
        test::writeFile(projectFolder / name / "index.html", name);
        ASSERT_TRUE(host::addNewApp(project, name)) << name;
        pieces.push_back(projectFolder / name);
    }
    world.env.loop.runUntilIdle();
    for (const auto& folder : pieces) {
        test::writeFile(folder / "extra" / "data.txt", "made by the agent");
        test::writeFile(folder / "CLAUDE.md", "kept");
        test::writeFile(folder / ".support" / "kept.txt", "kept");
    }
    // Left uncommitted: kept in a version before anything goes.
    test::writeFile(world.appFolder / "index.html", "edited by hand");
    auto files = builder::RunFiles::current();
    files.setSessionID("session-1");
    files.setPendingNote("a note");
    auto commits = test::commitCount(world.repository);
    world.newCalls();

    world.env.platform.alerts.script.push_back(kFirstButton);
    post(world, { { "action", "reset" } });

    auto versions = world.versions();
    ASSERT_GE(versions.size(), 2u);
    EXPECT_EQ(versions[0].description, "Back to the starting point");
    EXPECT_EQ(versions[0].kind, Version::Kind::StartOver);
    EXPECT_EQ(versions[1].description, "Before starting over");
    EXPECT_EQ(test::commitCount(world.repository), commits + 2);
    EXPECT_EQ(world.indexAt(versions[1].hash), "edited by hand") << "the state before is still in the history";
    for (const auto& folder : pieces) {
        SCOPED_TRACE(folder.string());
        EXPECT_FALSE(fs::exists(folder / "extra"));
        EXPECT_EQ(test::readFile(folder / "CLAUDE.md"), "kept");
        EXPECT_EQ(test::readFile(folder / ".support" / "kept.txt"), "kept");
    }
    EXPECT_FALSE(files.readSessionID());
    EXPECT_FALSE(files.takePendingNote());
    auto calls = world.newCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "event start-over Started over: the starting point"), 1);
    EXPECT_EQ(world.controller->entries().back().text, "Started over: the starting point");
    EXPECT_EQ(lastHistory(world)["now"]["kind"], "start-over");
}

TEST(PersonalizeWindowControllerVersionsTest, StartingOverWithoutARepositoryDeletesNothing)
{
    VersionsWorld world;
    std::filesystem::remove_all(world.repository / ".git");
    test::writeFile(world.appFolder / "extra.txt", "mine");
    world.env.platform.alerts.script.push_back(kFirstButton);
    post(world, { { "action", "reset" } });
    EXPECT_EQ(test::readFile(world.appFolder / "extra.txt"), "mine");
    EXPECT_EQ(world.index(), "dark");
}

} // namespace
