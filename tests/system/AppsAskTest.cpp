#include "system/AppsAsk.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HostTestSupport.h"
#include "platform/AlertSheets.h"
#include "system/ProvideCalls.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;
using sys::AppsAsk;

constexpr int kFirst = platform::kAlertFirstButton;

json offer(const std::string& name)
{
    return json { { "provides",
        json::array({ json { { "name", name }, { "description", "The last meetings" }, { "input", json { { "required", { "who" } } } },
            { "output", json { { "type", "object" } } },
            { "example", json { { "input", json { { "who", "Ann" } } }, { "output", json { { "example", true } } } } } } }) } };
}

// "Notes" asks; "Calendar", "Mail", "Tasks" and "Diary" offer meetings.recent
// and answer {"from": <their name>} from their background pages.
struct AppsAskTest : testing::Test {
    AppsAskTest()
    {
        env.defaults.set("ZelkAICreatedApps", json::array());
        bridge::installBridge();
        bridge::installBackgroundRunner();
        askerId = newApp("Notes", json::object());
        for (const char* name : { "Calendar", "Mail", "Tasks", "Diary" })
            ids[name] = newApp(name, offer("meetings.recent"));
        env.loop.runUntilIdle();
    }

    std::string newApp(const std::string& name, const json& manifest)
    {
        auto id = *host::newAppOfKind("anything");
        host::ExperienceSettings(id).setAppSetting("name", name);
        auto* controller = host::AppControllers::shared().appController(id);
        test::writeFile(controller->folder() / "app.json", manifest.dump());
        test::writeFile(controller->folder() / "background.js", "zelk.provide('meetings.recent', () => ({}));");
        return id;
    }
    Controller& controller(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    Controller& asker() { return controller(askerId); }
    void dropOffer(const char* name) { test::writeFile(controller(ids[name]).folder() / "app.json", "{}"); }

    // The answer's JSON, "error: " and the sentence, or "no answer".
    std::string ask(const std::string& name, const json& input = json { { "who", "Ann" } })
    {
        for (const auto& [appName, id] : ids) {
            auto& app = controller(id);
            bridge::BackgroundRunner::shared().startBackgroundRunner(app);
            if (auto* view = app.backgroundWebView())
                test::fake(*view).scriptResult = [appName](const std::string&) {
                    return core::Result<std::string>(json { { "answer", json { { "from", appName } }.dump() } }.dump());
                };
        }
        std::optional<std::string> answer;
        AppsAsk::askApp(asker(), name, input, [&](core::Result<json> result) {
            answer = result.has_value() ? result.value().dump() : "error: " + result.error().message();
        });
        env.loop.runUntilIdle();
        return answer.value_or("no answer");
    }
    platform::fake::FakeAlertSheets& alerts() { return env.platform.alerts; }
    std::optional<std::string> asks() { return host::ExperienceSettings(askerId).appSetting("asks"); }

    test::TestEnvironment env;
    std::string askerId;
    std::map<std::string, std::string> ids;
};

TEST_F(AppsAskTest, ANameThatIsNoServiceNameIsRefusedWithoutADialog)
{
    for (const auto& name : { std::string("meetings"), std::string("Meetings.with_person"), "a." + std::string(59, 'b') })
        EXPECT_EQ(ask(name), R"(error: ask(name, input): a name like "meetings.with_person" (see zelk.apps.offers()))") << name;
    asker().armTest(std::nullopt);
    EXPECT_EQ(ask("meetings"), R"(error: ask(name, input): a name like "meetings.with_person" (see zelk.apps.offers()))");
    EXPECT_TRUE(asker().testLog().empty());
    EXPECT_TRUE(alerts().shown.empty());
}

TEST_F(AppsAskTest, NobodyElseOffersTheNameAnswersNullAtOnce)
{
    test::writeFile(asker().folder() / "app.json", offer("notes.own").dump());
    EXPECT_EQ(ask("notes.own"), "null");
    EXPECT_EQ(ask("other.thing"), "null");
    EXPECT_TRUE(alerts().shown.empty());
}

TEST_F(AppsAskTest, OneOfferingAppIsAllowedOnceAndThenAnswersWithoutADialog)
{
    dropOffer("Mail");
    dropOffer("Tasks");
    dropOffer("Diary");
    alerts().script = { kFirst };
    EXPECT_EQ(ask("meetings.recent"), R"({"from":"Calendar"})");
    ASSERT_EQ(alerts().shown.size(), 1u);
    const auto& alert = alerts().shown[0];
    EXPECT_EQ(alert.message, "Let Notes ask Calendar?");
    EXPECT_EQ(alert.informative, "Notes wants to ask \u201cmeetings.recent\u201d: The last meetings. It's asked here, on this computer.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Allow", "Don't Allow" }));
    EXPECT_EQ(alert.parent, nullptr) << "the app's window isn't on screen";
    EXPECT_EQ(env.platform.app.activateCount, 1);
    EXPECT_EQ(asks(), "meetings.recent=" + ids["Calendar"]);

    EXPECT_EQ(ask("meetings.recent"), R"({"from":"Calendar"})");
    EXPECT_EQ(alerts().shown.size(), 1u);
}

TEST_F(AppsAskTest, ARefusalIsRememberedAndAnswersNull)
{
    alerts().script = { platform::fake::FakeAlertSheets::kClose };
    EXPECT_EQ(ask("meetings.recent"), "null");
    EXPECT_EQ(asks(), "meetings.recent=-");
    EXPECT_EQ(ask("meetings.recent"), "null");
    EXPECT_EQ(alerts().shown.size(), 1u);
}

TEST_F(AppsAskTest, FourOfferingAppsGiveTheFirstThreeAndTheRefusal)
{
    asker().window().show();
    alerts().script = { kFirst + 1 };
    EXPECT_EQ(ask("meetings.recent"), R"({"from":"Mail"})");
    ASSERT_EQ(alerts().shown.size(), 1u);
    EXPECT_EQ(alerts().shown[0].parent, &asker().window()) << "over the asking app's window on screen";
    EXPECT_EQ(alerts().shown[0].message, "Which app answers Notes?");
    EXPECT_EQ(alerts().shown[0].buttons, (std::vector<std::string> { "Calendar", "Mail", "Tasks", "Don't Allow" }));
    EXPECT_EQ(asks(), "meetings.recent=" + ids["Mail"]);
}

TEST_F(AppsAskTest, TheRememberedAppOffOrNoLongerOffering)
{
    host::ExperienceSettings(askerId).setAppSetting("asks", "meetings.recent=" + ids["Tasks"]);
    host::ExperienceSettings(ids["Tasks"]).setAppSetting("on", "off");
    EXPECT_EQ(ask("meetings.recent"), "null");
    host::ExperienceSettings(ids["Tasks"]).setAppSetting("on", "on");
    EXPECT_EQ(ask("meetings.recent"), R"({"from":"Tasks"})");
    EXPECT_TRUE(alerts().shown.empty());

    dropOffer("Tasks");
    alerts().script = { kFirst + 2 };
    EXPECT_EQ(ask("meetings.recent"), R"({"from":"Diary"})");
    EXPECT_EQ(alerts().shown.size(), 1u);
    EXPECT_EQ(asks(), "meetings.recent=" + ids["Diary"]);
}

TEST_F(AppsAskTest, TheInputIsCheckedAndACallThatWouldWaitOnItselfIsRefused)
{
    host::ExperienceSettings(askerId).setAppSetting("asks", "meetings.recent=" + ids["Mail"]);
    EXPECT_EQ(ask("meetings.recent", json::object()), "error: meetings.recent: input.who is missing");

    // Mail is waiting, through Tasks, for an answer of Notes.
    auto& calls = sys::ProvideCalls::shared();
    calls.registerAsk(ids["Mail"], ids["Tasks"]);
    calls.registerAsk(ids["Tasks"], askerId);
    EXPECT_EQ(ask("meetings.recent"), "error: meetings.recent: a loop (Mail is waiting for Notes)");
}

TEST_F(AppsAskTest, InATestTheFirstOfferingAppsExampleAnswersAndNothingRuns)
{
    asker().armTest(std::nullopt);
    EXPECT_EQ(ask("meetings.recent"), R"({"example":true})");
    EXPECT_EQ(ask("meetings.recent", json { { "who", nullptr } }), "error: meetings.recent: input.who is missing");
    EXPECT_EQ(ask("nobody.offers"), "null");
    asker().setTestAlone(true);
    EXPECT_EQ(ask("meetings.recent"), "null");
    EXPECT_EQ(asker().testLog(), (std::vector<std::string> { "asked meetings.recent → Calendar (its example answer; nothing ran)",
                                     "asked nobody.offers: no app answers (none offers it) → null",
                                     "asked meetings.recent: no app answers (alone) → null" }));
    EXPECT_TRUE(alerts().shown.empty());
    EXPECT_EQ(asks(), std::nullopt);
}

TEST_F(AppsAskTest, AnAskerGoneWhileTheDialogIsOpenGetsNothingAndRecordsNothing)
{
    std::optional<std::string> answer;
    AppsAsk::askApp(asker(), "meetings.recent", json { { "who", "Ann" } }, [&](core::Result<json>) { answer = "answered"; });
    ASSERT_TRUE(alerts().isWaiting());
    asker().tearDown();
    host::AppControllers::shared().dropController(askerId).reset();
    alerts().answer(kFirst);
    env.loop.runUntilIdle();
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(asks(), std::nullopt);
}

} // namespace
