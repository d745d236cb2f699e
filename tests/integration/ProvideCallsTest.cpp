#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "files/StoreFamily.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/HostServices.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "registry/ActivityJournal.h"
#include "support/TestFiles.h"
#include "system/ProvideCalls.h"
#include "system/ProvidesCheck.h"
#include "system/ShellFamily.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using json = nlohmann::json;
using sys::ProvideCalls;

// Access as the app's settings say.
struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

constexpr const char* kBackground = R"JS(
zelk.provide('meetings.recent', (input) => ({ got: input, list: [1, 2] }));
zelk.provide('meetings.echo', (input) => typeof input + ':' + input);
zelk.provide('meetings.nothing', () => { window.nothingCalled = true; });
zelk.provide('meetings.broken', () => { throw new Error('the feed is down'); });
zelk.provide('meetings.later', () => new Promise((resolve) => setTimeout(() => resolve({ late: true }), 300)));
)JS";

// The "notes" app, named "Meeting notes", answering from its background page
// in real WebKitGTK. Its window never opens.
struct ProvideCallsTest : testing::Test, test::DesktopEnvironment {
    ProvideCallsTest()
        : DesktopEnvironment("app.zelkai.ProvideCallsTest",
            R"({"CFBundleIdentifier":"app.zelkai.ProvideCallsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        sys::installShellFamily(bridge::BridgeDispatcher::shared());
        bridge::installBackgroundRunner();
        defaults.set("ZelkAICreatedApps", json::array({ "notes" }));
        host::ExperienceSettings("notes").setAppSetting("name", "Meeting notes");
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    Controller& app()
    {
        auto& controller = *host::AppControllers::shared().appController("notes");
        test::writeFile(controller.folder() / "index.html", "<!doctype html><p>notes</p>");
        test::writeFile(controller.folder() / "background.js", kBackground);
        return controller;
    }

    // Starts the background page and waits until it has loaded.
    bool runnerLoaded(Controller& controller)
    {
        controller.clearWebCache();
        return test::runMainLoopUntil([&] {
            auto* view = controller.backgroundWebView();
            return view && !view->view().documentURL().empty() && valueIn(*view, "document.readyState") == R"("complete")";
        });
    }

    // The call's answer (JSON), or "error: " and its sentence; "no answer" when none came.
    std::string call(Controller& controller, const std::string& name, const json& input, const json& outputShape = json::object(),
        ProvideCalls::Run run = ProvideCalls::Run::Call)
    {
        auto answer = std::make_shared<std::optional<std::string>>();
        ProvideCalls::shared().runProvide(controller, name, input, "tasks", "Tasks", outputShape, run,
            [answer](core::Result<json> result) {
                *answer = result.has_value() ? result.value().dump() : "error: " + result.error().message();
            });
        test::runMainLoopUntil([&] { return answer->has_value(); }, 15s);
        return answer->value_or("no answer");
    }

    std::vector<std::string> activityTexts(Controller& controller)
    {
        std::vector<std::string> texts;
        for (const auto& line : registry::ActivityJournal::shared().readActivity(controller, 10))
            texts.push_back(line.value("kind", "") + " " + line.value("by", "") + ": " + line.value("text", ""));
        return texts;
    }

    static std::string valueIn(host::ZelkWebView& view, const std::string& expression)
    {
        return test::evaluateInPage(view.view(), expression);
    }
};

TEST_F(ProvideCallsTest, AServiceAnswersItsValueEvenFromAPageStillLoading)
{
    auto& controller = app();
    ASSERT_TRUE(runnerLoaded(controller));
    // A changed script: the call itself builds the new page and waits for it.
    auto script = controller.folder() / "background.js";
    std::filesystem::last_write_time(script, std::filesystem::last_write_time(script) + 5s);
    EXPECT_EQ(call(controller, "meetings.recent", json { { "who", "Ann" } }), R"({"got":{"who":"Ann"},"list":[1,2]})");

    EXPECT_EQ(call(controller, "meetings.echo", "hello"), R"("string:hello")");
    EXPECT_EQ(call(controller, "meetings.later", 3, json { { "type", "object" }, { "required", { "late" } } }), R"({"late":true})");
    EXPECT_TRUE(activityTexts(controller).empty());
    EXPECT_TRUE(ProvideCalls::shared().asksInFlight().empty());
}

TEST_F(ProvideCallsTest, NothingReturnedIsNullAndFailsAnObjectShape)
{
    auto& controller = app();
    ASSERT_TRUE(runnerLoaded(controller));
    EXPECT_EQ(call(controller, "meetings.nothing", json::object()), "null");
    EXPECT_EQ(call(controller, "meetings.nothing", json::object(), json { { "type", "object" } }),
        "error: meetings.nothing: Meeting notes answered in the wrong shape: answer: object, not null");
    EXPECT_EQ(activityTexts(controller),
        (std::vector<std::string> { "error app: Answered meetings.nothing in the wrong shape (answer: object, not null): Tasks got nothing" }));
}

TEST_F(ProvideCallsTest, AThrowAndAMissingFunctionFailWithTheirMessages)
{
    auto& controller = app();
    ASSERT_TRUE(runnerLoaded(controller));
    EXPECT_EQ(call(controller, "meetings.broken", json::object()), "error: meetings.broken: Meeting notes failed: the feed is down");

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call(controller, "meetings.none", json::object()),
        R"(error: meetings.none: Meeting notes failed: no zelk.provide("meetings.none") in background.js)");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms) << "the page looks for about 3 s";
    EXPECT_EQ(activityTexts(controller),
        (std::vector<std::string> { R"(error app: Couldn't answer meetings.none for Tasks: no zelk.provide("meetings.none") in background.js)",
            "error app: Couldn't answer meetings.broken for Tasks: the feed is down" }));
}

TEST_F(ProvideCallsTest, ACheckOnlyCallAnswersTrueWithoutCallingTheFunction)
{
    auto& controller = app();
    ASSERT_TRUE(runnerLoaded(controller));
    EXPECT_EQ(call(controller, "meetings.nothing", json::object(), json { { "type", "object" } }, ProvideCalls::Run::CheckOnly), "true");
    EXPECT_EQ(valueIn(*controller.backgroundWebView(), "window.nothingCalled === undefined"), "true");
}

TEST_F(ProvideCallsTest, WithoutBackgroundScriptTheSentenceComesAtOnce)
{
    auto& controller = app();
    std::filesystem::remove(controller.folder() / "background.js");
    auto answer = std::make_shared<std::optional<std::string>>();
    ProvideCalls::shared().runProvide(controller, "meetings.recent", json::object(), "tasks", "Tasks", json::object(),
        ProvideCalls::Run::Call, [answer](core::Result<json> result) { *answer = result.has_value() ? "answered" : result.error().message(); });
    EXPECT_EQ(answer->value_or("no answer yet"), "meetings.recent: Meeting notes has no background.js running");
}

// The check runs the examples beside the person's app: the app's background
// page goes on as it was, its store writes meanwhile are kept, and a
// read-only service's command runs nothing.
TEST_F(ProvideCallsTest, TheOffersCheckRunsAReadOnlyServiceBesideTheAppWhichGoesOnUntouched)
{
    paths.temporary = home.path() / "tmp";
    std::filesystem::create_directories(paths.temporary);
    files::installStoreFamily(bridge::BridgeDispatcher::shared());
    auto& controller = app();
    auto marker = home.path() / "touched";
    test::writeFile(controller.folder() / "app.json", R"({"provides": [{"name": "meetings.touch", "description": "Touches a file",
        "input": {}, "output": {"type": "object"}, "example": {"input": {}, "output": {"done": true}}}]})");
    test::writeFile(controller.folder() / "background.js",
        "zelk.provide('meetings.touch', async () => { await zelk.shell('touch " + marker.string() + "'); return { done: true }; });");
    host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
    host::ExperienceSettings("notes").setAccess("shell", true);
    ASSERT_TRUE(runnerLoaded(controller));
    auto* live = controller.backgroundWebView();
    ASSERT_TRUE(live);
    valueIn(*live, "window.mark = 'the live page'");

    std::optional<std::pair<std::string, bool>> answer;
    bool testingAtAnswer = true;
    sys::ProvidesCheck::checkAppProvides(controller, {}, [&](std::string text, bool passed) {
        answer.emplace(std::move(text), passed);
        testingAtAnswer = controller.isTesting();
    });
    EXPECT_FALSE(controller.isTesting()) << "the person's app was made a test";
    // The person's app writes while the check runs.
    auto id = test::awaitedValueInPage(live->view(), "zelk.store.put('notes', { text: 'written meanwhile' }).then((d) => d.id)");
    ASSERT_TRUE(id.is_string()) << id.dump();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, 20s));
    EXPECT_TRUE(answer->second) << answer->first;
    EXPECT_EQ(answer->first.rfind("Passed:\n- meetings.touch: answered in ", 0), 0u) << answer->first;
    EXPECT_NE(answer->first.find(" ms, the right shape: {\"done\":true}"), std::string::npos) << answer->first;
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(testingAtAnswer);
    EXPECT_TRUE(controller.testLog().empty());

    EXPECT_EQ(controller.backgroundWebView(), live);
    EXPECT_EQ(valueIn(*live, "window.mark"), R"("the live page")") << "the app's background page was built anew";
    auto kept = test::awaitedValueInPage(live->view(), "zelk.store.get('notes', " + id.dump() + ")");
    ASSERT_TRUE(kept.is_object()) << kept.dump();
    EXPECT_EQ(kept["data"]["text"], "written meanwhile");
}

} // namespace
