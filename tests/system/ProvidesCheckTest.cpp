#include "system/ProvidesCheck.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Sha256.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/AppLifecycleObserver.h"
#include "host/HostTestSupport.h"
#include "host/HostServices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <set>

using namespace std::chrono_literals;

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;
using sys::ProvidesCheck;

TEST(AsksRecordTest, ReadsAndWritesTheTextForm)
{
    struct Case {
        std::optional<std::string> text;
        std::map<std::string, std::string> asks;
    };
    const Case cases[] = {
        { std::nullopt, {} },
        { "", {} },
        { "a.b=x,,=y,c.d=z=w,e.f=", { { "a.b", "x" }, { "c.d", "z=w" } } },
        { "a.b=x,a.b=y", { { "a.b", "y" } } },
        { "a.b", {} },
        { "m.n=-,a.b=notes", { { "a.b", "notes" }, { "m.n", "-" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProvidesCheck::parseAsks(c.text), c.asks) << c.text.value_or("(nothing)");
    EXPECT_EQ(ProvidesCheck::formatAsks({ { "m.n", "-" }, { "a.b", "notes" } }), "a.b=notes,m.n=-");
    EXPECT_EQ(ProvidesCheck::formatAsks({}), "");
}

// What a shell prints for the command; empty when it can't run.
std::string shellOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t read = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

struct Answer {
    std::optional<std::string> text;
    bool passed = false;
};

// Two apps, "Meetings" and "Tasks". The background page of Meetings answers
// each service with what `answers` holds for its name (a page answer), else null;
// a name in `unregistered` is never provided.
struct ProvidesCheckTest : testing::Test {
    ProvidesCheckTest()
    {
        env.defaults.set("ZelkAICreatedApps", json::array());
        bridge::installBridge();
        bridge::installBackgroundRunner();
        meetingsId = *host::newAppOfKind("anything");
        tasksId = *host::newAppOfKind("anything");
        host::ExperienceSettings(meetingsId).setAppSetting("name", "Meetings");
        host::ExperienceSettings(tasksId).setAppSetting("name", "Tasks");
        app = host::AppControllers::shared().appController(meetingsId);
        test::writeFile(app->folder() / "background.js", "zelk.provide('meetings.recent', () => []);");
        env.loop.runUntilIdle();
    }

    void writeManifest(const json& provides) { test::writeFile(app->folder() / "app.json", json { { "provides", provides } }.dump()); }

    Answer check(const std::vector<std::string>& removing = {})
    {
        bridge::BackgroundRunner::shared().startBackgroundRunner(*app);
        env.loop.runUntilIdle();
        // The pages made for the check answer as the app's background.js would.
        env.platform.webViewFactory.onWebView = [this](platform::fake::FakeWebView& made) {
            made.scriptResult = [this, view = &made](const std::string&) {
                runnerPages.push_back(view->loadedPage);
                auto arguments = json::parse(view->asyncCalls.back().second);
                std::string name = arguments["name"];
                if (unregistered.count(name))
                    return core::Result<std::string>(json { { "missing", true } }.dump());
                if (arguments["run"] == 0)
                    return core::Result<std::string>(json { { "answer", "true" } }.dump());
                auto found = answers.find(name);
                return core::Result<std::string>(json { { "answer", found == answers.end() ? "null" : found->second } }.dump());
            };
        };
        Answer answer;
        ProvidesCheck::checkAppProvides(*app, removing, [&](std::string text, bool passed) {
            answer.text = std::move(text);
            answer.passed = passed;
            testingAtAnswer = app->isTesting();
        });
        env.loop.advanceBy(11s);
        env.platform.webViewFactory.onWebView = nullptr;
        return answer;
    }
    std::filesystem::path recordFile() const { return app->folder() / ".support" / "provides-check.txt"; }
    std::string fingerprint() const { return ProvidesCheck::providesFingerprint(app->folder()); }
    std::optional<std::string> setting(const std::string& appId, const char* key) const
    {
        return host::ExperienceSettings(appId).appSetting(key);
    }

    test::TestEnvironment env;
    std::string meetingsId, tasksId;
    Controller* app = nullptr;
    std::map<std::string, std::string> answers; // name to the answer's JSON text
    std::set<std::string> unregistered;
    bool testingAtAnswer = false;
    // The page each call of the check ran in; those pages go with the check.
    std::vector<std::string> runnerPages;
};

// The test sessions begun and ended, as the app's subsystems hear them.
struct SessionWatch final : host::AppLifecycleObserver {
    SessionWatch() { host::HostServices::shared().addObserver(*this); }
    ~SessionWatch() override { host::HostServices::shared().removeObserver(*this); }
    void testRunStarted(Controller& controller) override { started.push_back(&controller); }
    void testRunEnded(Controller& controller) override { ended.push_back(&controller); }
    std::vector<Controller*> started, ended;
};

TEST_F(ProvidesCheckTest, EveryDeclarationProblemIsReportedAndTheExamplesRun)
{
    auto example = [](json input, json output) { return json { { "input", std::move(input) }, { "output", std::move(output) } }; };
    writeManifest(json::array({
        "meetings.as_text",
        json { { "description", "no name" } },
        json { { "name", "Meetings.recent" } },
        json { { "name", 7 } },
        json { { "name", "a." + std::string(59, 'b') } },
        json { { "name", "meetings.blank" }, { "description", "" }, { "input", json::object() }, { "output", json::object() },
            { "example", example(json::object(), nullptr) } },
        json { { "name", "meetings.shapes" }, { "description", 5 }, { "input", "text" }, { "output", 5 },
            { "example", example(json::object(), 1) } },
        json { { "name", "meetings.none" }, { "description", "d" }, { "input", json::object() }, { "output", json::object() } },
        json { { "name", "meetings.half" }, { "description", "d" }, { "input", json::object() }, { "output", json::object() },
            { "example", json { { "input", "x" } } } },
        json { { "name", "meetings.misfit" }, { "description", "d" }, { "input", json { { "required", { "who" } } } },
            { "output", json { { "type", "array" } } }, { "example", example(json::object(), json::object()) } },
        json { { "name", "meetings.add" }, { "description", "d" }, { "input", json::object() }, { "output", json::object() },
            { "example", example(json::object(), true) }, { "changes", true } },
        json { { "name", "meetings.send" }, { "description", "d" }, { "input", json::object() }, { "output", json::object() },
            { "example", example(json::object(), true) }, { "changes", true } },
        json { { "name", "meetings.count" }, { "description", "d" }, { "input", json::object() },
            { "output", json { { "type", "integer" } } }, { "example", example(json::object(), 2) }, { "changes", "yes" } },
    }));
    answers = { { "meetings.misfit", "[1]" }, { "meetings.count", "\"many\"" }, { "meetings.half", json(std::string(400, 'x')).dump() } };
    unregistered = { "meetings.send" };
    host::ExperienceSettings(meetingsId).setAppSetting("provided", "meetings.blank");

    auto answer = check();
    const std::string expected = "Not passed:\n"
                                 "- (no name): the name must be like \"area.what\" (lowercase, dots)\n"
                                 "- (no name): the name must be like \"area.what\" (lowercase, dots)\n"
                                 "- Meetings.recent: the name must be like \"area.what\" (lowercase, dots)\n"
                                 "- 7: the name must be like \"area.what\" (lowercase, dots)\n"
                                 "- a." + std::string(59, 'b') + ": the name must be like \"area.what\" (lowercase, dots)\n"
                                 "- meetings.blank: no description (other apps' builders read it)\n"
                                 "- meetings.shapes: no description (other apps' builders read it)\n"
                                 "- meetings.shapes: no input shape\n"
                                 "- meetings.shapes: no output shape\n"
                                 "- meetings.none: no example {input, output} (tests answer it)\n"
                                 "- meetings.half: no example {input, output} (tests answer it)\n"
                                 "- meetings.misfit: example.input.who is missing\n"
                                 "- meetings.misfit: example.output: array, not an object\n"
                                 "- meetings.count: Meetings answered in the wrong shape: answer: integer, not a string\n"
                                 "- meetings.send: Meetings failed: no zelk.provide(\"meetings.send\") in background.js\n"
                                 "Passed:\n"
                                 "- meetings.blank: answered in 0 ms, the right shape: null\n"
                                 "- meetings.shapes: answered in 0 ms, the right shape: null\n"
                                 "- meetings.half: answered in 0 ms, the right shape: \"" + std::string(299, 'x') + "\n"
                                 "- meetings.misfit: answered in 0 ms, the right shape: [1]\n"
                                 "- meetings.add: its zelk.provide exists (changes something: not run)";
    ASSERT_TRUE(answer.text.has_value());
    EXPECT_EQ(*answer.text, expected);
    EXPECT_FALSE(answer.passed);
    EXPECT_EQ(test::readFile(recordFile()), "failed " + fingerprint() + "\n" + expected + "\n");
    EXPECT_EQ(setting(meetingsId, "provided"), "meetings.blank") << "only a passing check writes it";
}

TEST_F(ProvidesCheckTest, APassingCheckRemembersTheNamesAndAnAppOfferingNothingSaysSo)
{
    writeManifest(json::array({ json { { "name", "meetings.recent" }, { "description", "The last ones" }, { "input", json::object() },
        { "output", json { { "type", "array" } } }, { "example", json { { "input", json::object() }, { "output", json::array() } } } } }));
    answers = { { "meetings.recent", R"(["standup"])" } };
    auto answer = check();
    EXPECT_EQ(answer.text, "Passed:\n- meetings.recent: answered in 0 ms, the right shape: [\"standup\"]");
    EXPECT_TRUE(answer.passed);
    EXPECT_EQ(test::readFile(recordFile()), "ok " + fingerprint() + "\nPassed:\n- meetings.recent: answered in 0 ms, the right shape: [\"standup\"]\n");
    EXPECT_EQ(setting(meetingsId, "provided"), "meetings.recent");

    test::writeFile(app->folder() / "app.json", R"({"name": "Meetings"})");
    answer = check();
    EXPECT_EQ(answer.text, "Meetings offers nothing to other apps.");
    EXPECT_TRUE(answer.passed);
    EXPECT_EQ(test::readFile(recordFile()), "ok " + fingerprint() + "\n\n");
    EXPECT_EQ(setting(meetingsId, "provided"), std::nullopt);
}

TEST_F(ProvidesCheckTest, ARecordThatCantBeWrittenFailsTheCheckAndRemembersNothing)
{
    writeManifest(json::array({ json { { "name", "meetings.recent" }, { "description", "The last ones" }, { "input", json::object() },
        { "output", json { { "type", "array" } } }, { "example", json { { "input", json::object() }, { "output", json::array() } } } } }));
    answers = { { "meetings.recent", R"(["standup"])" } };
    // A folder where the record should be.
    std::filesystem::create_directories(recordFile() / "in the way");
    auto answer = check();
    EXPECT_FALSE(answer.passed);
    EXPECT_EQ(answer.text.value_or("").rfind("The check's record couldn't be written: ", 0), 0u) << answer.text.value_or("none");
    EXPECT_EQ(setting(meetingsId, "provided"), std::nullopt);
    EXPECT_FALSE(app->isTesting());
}

TEST_F(ProvidesCheckTest, ANameAnotherAppAsksCantGoUnlessItIsBeingRemoved)
{
    auto recent = json { { "name", "meetings.recent" }, { "description", "d" }, { "input", json::object() }, { "output", json::object() },
        { "example", json { { "input", json::object() }, { "output", nullptr } } } };
    writeManifest(json::array({ recent }));
    host::ExperienceSettings(meetingsId).setAppSetting("provided", "meetings.old,meetings.recent,meetings.unasked");
    host::ExperienceSettings(tasksId).setAppSetting("asks", "meetings.old=" + meetingsId + ",other.name=" + meetingsId);

    auto answer = check();
    EXPECT_FALSE(answer.passed);
    EXPECT_EQ(answer.text, "Not passed:\n- meetings.old is gone, and Tasks asks it: keep it, or pass removing: [\"meetings.old\"] if the "
                           "person asked to remove it\nPassed:\n- meetings.recent: answered in 0 ms, the right shape: null");
    EXPECT_EQ(setting(meetingsId, "provided"), "meetings.old,meetings.recent,meetings.unasked");

    answer = check({ "meetings.old" });
    EXPECT_TRUE(answer.passed);
    EXPECT_EQ(setting(meetingsId, "provided"), "meetings.recent");
    EXPECT_EQ(setting(tasksId, "asks"), "meetings.old=" + meetingsId + ",other.name=" + meetingsId);
}

TEST_F(ProvidesCheckTest, AnAppThatIsOffIsNotCheckedAndKeepsItsRecordAndNames)
{
    writeManifest(json::array({ "not an object" }));
    host::ExperienceSettings(meetingsId).setAppSetting("provided", "meetings.recent");
    host::ExperienceSettings(meetingsId).setAppSetting("on", "off");
    auto answer = check();
    EXPECT_EQ(answer.text, "Meetings is off: it can't answer anyone. Nothing checked.");
    EXPECT_FALSE(answer.passed);
    EXPECT_FALSE(std::filesystem::exists(recordFile()));
    EXPECT_EQ(setting(meetingsId, "provided"), "meetings.recent");
}

TEST_F(ProvidesCheckTest, ABuilderTestOfTheAppEndsFirst)
{
    writeManifest(json::array({ json { { "name", "meetings.recent" }, { "description", "d" }, { "input", json::object() },
        { "output", json::object() }, { "example", json { { "input", json::object() }, { "output", nullptr } } } } }));
    app->armTest(std::nullopt);
    app->appendTestLog("from the builder's test");
    auto answer = check();
    EXPECT_TRUE(answer.passed);
    EXPECT_FALSE(app->isTesting());
    EXPECT_TRUE(app->testLog().empty());
}

// The check used to run the examples in the person's own app, made a test
// for the while: its store, captures and background page went with it.
TEST_F(ProvidesCheckTest, TheExamplesRunBesideTheAppWhichGoesOnUntouched)
{
    writeManifest(json::array({ json { { "name", "meetings.recent" }, { "description", "d" }, { "input", json::object() },
        { "output", json::object() }, { "example", json { { "input", json::object() }, { "output", nullptr } } } } }));
    bridge::BackgroundRunner::shared().startBackgroundRunner(*app);
    env.loop.runUntilIdle();
    auto* live = app->backgroundWebView();
    ASSERT_NE(live, nullptr);
    auto liveLoads = test::fake(*live).loadCount;
    auto captureEnds = test::fake(app->webView()).endCaptureCount;
    auto views = env.platform.webViewFactory.created.size();
    SessionWatch sessions;

    auto answer = check();
    EXPECT_TRUE(answer.passed) << answer.text.value_or("none");
    EXPECT_EQ(runnerPages, std::vector<std::string> { ".support/background.html" });
    EXPECT_FALSE(testingAtAnswer) << "the app was made a test";
    EXPECT_EQ(app->backgroundWebView(), live) << "the app's background page was built anew";
    EXPECT_EQ(test::fake(*live).loadCount, liveLoads);
    EXPECT_TRUE(test::fake(*live).asyncCalls.empty()) << "an example ran in the app's own page";
    EXPECT_EQ(test::fake(app->webView()).endCaptureCount, captureEnds);

    // One session, of another controller of the same app, ended with the check.
    ASSERT_EQ(sessions.started.size(), 1u);
    EXPECT_NE(sessions.started[0], app);
    EXPECT_EQ(sessions.ended, sessions.started);
    EXPECT_GT(env.platform.webViewFactory.created.size(), views);

    // Without background.js there is no page to run in, as for the app itself.
    std::filesystem::remove(app->folder() / "background.js");
    answer = check();
    EXPECT_FALSE(answer.passed);
    EXPECT_EQ(answer.text, "Not passed:\n- meetings.recent: Meetings has no background.js running");
}

TEST_F(ProvidesCheckTest, TheFingerprintIsTheDigestOfTheManifestFollowedByTheScript)
{
    auto folder = app->folder();
    test::writeFile(folder / "app.json", R"({"provides": []})");
    auto digestOfFiles = [&](const std::string& files) {
        return shellOutput("cd '" + folder.string() + "' && cat " + files + " | sha256sum").substr(0, 64);
    };
    EXPECT_EQ(fingerprint(), digestOfFiles("app.json background.js"));
    std::filesystem::remove(folder / "background.js");
    EXPECT_EQ(fingerprint(), digestOfFiles("app.json"));
    EXPECT_EQ(fingerprint(), core::sha256Hex(R"({"provides": []})"));
}

} // namespace
