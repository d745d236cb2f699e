#include "system/AppsFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HostTestSupport.h"
#include "host/IconSet.h"
#include "platform/AlertSheets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

constexpr int kFirst = platform::kAlertFirstButton;
constexpr const char* kUsage = "refused: apps: list(), open(id), openNew(), ask(name, input) or offers()";
constexpr const char* kUnknownId = "refused: open(id): an id from zelk.apps.list()";

// The main window as the family sees it: what it was asked to do, and
// whether the builder is busy.
struct RecordingMainWindow final : sys::AppsMainWindow {
    RecordingMainWindow(std::vector<std::string>& calls, const bool& busy)
        : calls(calls)
        , busy(busy)
    {
    }
    void showMainWindow() override { calls.push_back("show"); }
    bool builderBusy() const override { return busy; }
    void showNewAppView() override { calls.push_back("new app view"); }

    std::vector<std::string>& calls;
    const bool& busy;
};

// The person's created apps, each named in its settings; "Notes" is the one
// whose page calls.
struct AppsFamilyTest : testing::Test {
    AppsFamilyTest()
    {
        env.defaults.set("ZelkAICreatedApps", json::array());
        bridge::installBridge();
        sys::installAppsFamily(bridge::BridgeDispatcher::shared(), std::make_unique<RecordingMainWindow>(mainWindowCalls, builderBusy));
        callerId = newApp("Notes");
        env.loop.runUntilIdle();
    }

    std::string newApp(const std::string& name, const std::string& kind = "anything")
    {
        auto id = *host::newAppOfKind(kind);
        if (!name.empty())
            host::ExperienceSettings(id).setAppSetting("name", name);
        return id;
    }
    Controller& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    Controller& caller() { return app(callerId); }
    void writeManifest(const std::string& id, const json& manifest) { test::writeFile(app(id).folder() / "app.json", manifest.dump()); }

    // What the caller's page gets: the value, or "refused: " and the sentence.
    json post(json body)
    {
        body["action"] = "apps";
        auto& view = caller().webView();
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&] { return reply->answered; }, 10s);
        if (!reply->answered)
            return "no answer";
        return reply->resolved ? json::parse(reply->value) : json("refused: " + reply->value);
    }
    platform::fake::FakeAlertSheets& alerts() { return env.platform.alerts; }

    test::TestEnvironment env;
    std::vector<std::string> mainWindowCalls;
    bool builderBusy = false;
    std::string callerId;
};

TEST_F(AppsFamilyTest, ListGivesEveryAppSortedByNameWithItsKindIconAndPicture)
{
    // App-list order: Notes (the caller), beta, Alpha, alpha, gamma, then an
    // app of the built-in notes kind.
    auto beta = newApp("beta");
    auto upperAlpha = newApp("Alpha");
    auto lowerAlpha = newApp("alpha");
    auto gamma = newApp("gamma");
    auto notesKind = newApp("", "notes");

    // beta: its own picture; Alpha: an icon the set doesn't know and a kind
    // in its manifest; alpha: a picture chosen whose file is missing; gamma:
    // a picture that links out of its folder; Notes: a kind that is no text.
    host::ExperienceSettings(beta).setAppSetting("icon", "image");
    test::writeFile(app(beta).folder() / ".support" / "icon.png", std::string("\x89PNG\r\n\x1a\n", 8));
    host::ExperienceSettings(upperAlpha).setAppSetting("icon", "no-such-icon");
    writeManifest(upperAlpha, { { "kind", "Timer" } });
    host::ExperienceSettings(lowerAlpha).setAppSetting("icon", "image");
    host::AppControllers::shared().setAppOn(lowerAlpha, false);
    host::ExperienceSettings(gamma).setAppSetting("icon", "image");
    test::writeFile(env.home.path() / "secret.png", "not the app's");
    fs::create_directories(app(gamma).folder() / ".support");
    fs::create_symlink(env.home.path() / "secret.png", app(gamma).folder() / ".support" / "icon.png");
    writeManifest(callerId, { { "kind", 5 } });

    auto drawings = host::IconSet::shared().iconSVG({ "wand-sparkles", "square-text" });
    ASSERT_EQ(drawings.size(), 2u) << "the icon set is embedded";
    auto svg = [&](const std::string& name) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
               "stroke-linecap=\"round\" stroke-linejoin=\"round\">"
            + drawings[name] + "</svg>";
    };
    auto entry = [](const std::string& id, const std::string& name, json kind, const std::string& icon, json image, json iconSvg, bool on,
                     bool me) {
        return json { { "id", id }, { "name", name }, { "kind", kind }, { "icon", icon }, { "image", image }, { "iconSvg", iconSvg },
            { "on", on }, { "me", me }, { "shortcut", nullptr } };
    };
    json expected = {
        entry(upperAlpha, "Alpha", "Timer", "no-such-icon", nullptr, nullptr, true, false),
        entry(lowerAlpha, "alpha", nullptr, "wand-sparkles", nullptr, svg("wand-sparkles"), false, false),
        entry(beta, "beta", nullptr, "wand-sparkles", "data:image/png;base64,iVBORw0KGgo=", svg("wand-sparkles"), true, false),
        entry(gamma, "gamma", nullptr, "wand-sparkles", nullptr, svg("wand-sparkles"), true, false),
        entry(callerId, "Notes", nullptr, "wand-sparkles", nullptr, svg("wand-sparkles"), true, true),
        entry(notesKind, "Notes", "Notes", "square-text", nullptr, svg("square-text"), true, false),
    };
    EXPECT_EQ(post({ { "op", "list" } }), expected);
}

TEST_F(AppsFamilyTest, OpenShowsAKnownAppAndRefusesAnyOtherId)
{
    auto calendar = newApp("Calendar");
    app(calendar).window().hide();
    caller().window().hide();

    for (const auto& id : { json("nobody"), json(""), json(5), json(nullptr) })
        EXPECT_EQ(post({ { "op", "open" }, { "id", id } }), kUnknownId) << id;
    EXPECT_EQ(post({ { "op", "open" } }), kUnknownId);
    EXPECT_EQ(post({ { "op", "open" }, { "id", calendar.substr(0, calendar.size() - 1) } }), kUnknownId) << "ids match exactly";
    EXPECT_FALSE(app(calendar).window().isVisible());

    EXPECT_EQ(post({ { "op", "open" }, { "id", calendar } }), true);
    EXPECT_TRUE(app(calendar).window().isVisible());
    EXPECT_EQ(post({ { "op", "open" }, { "id", callerId } }), true);
    EXPECT_TRUE(caller().window().isVisible()) << "the caller's own id shows the caller";
    EXPECT_TRUE(alerts().shown.empty()) << "apps that are on open without asking";
}

TEST_F(AppsFamilyTest, AnAppThatIsOffOpensOnlyWhenThePersonAgrees)
{
    auto calendar = newApp("Calendar");
    host::AppControllers::shared().setAppOn(calendar, false);
    app(calendar).window().hide();

    struct Case {
        const char* what;
        int response;
        json answer;
        bool onAfter;
    };
    for (const auto& c : std::vector<Case> {
             { "declined", kFirst + 1, false, false },
             { "closed", platform::fake::FakeAlertSheets::kClose, false, false },
             { "agreed", kFirst, true, true },
         }) {
        alerts().shown.clear();
        alerts().script = { c.response };
        EXPECT_EQ(post({ { "op", "open" }, { "id", calendar } }), c.answer) << c.what;
        ASSERT_EQ(alerts().shown.size(), 1u) << c.what;
        EXPECT_EQ(alerts().shown[0].message, "Turn on Calendar for Notes?");
        EXPECT_EQ(alerts().shown[0].buttons, (std::vector<std::string> { "Turn On", "Don't Allow" }));
        EXPECT_EQ(host::ExperienceSettings(calendar).isAppOn(), c.onAfter) << c.what;
        EXPECT_EQ(app(calendar).window().isVisible(), c.onAfter) << c.what;
    }
}

TEST_F(AppsFamilyTest, InATestOpenAndOpenNewOnlyLogWhatTheyWouldHaveDone)
{
    auto calendar = newApp("Calendar");
    host::AppControllers::shared().setAppOn(calendar, false);
    app(calendar).window().hide();
    caller().armTest(std::nullopt);

    EXPECT_EQ(post({ { "op", "open" }, { "id", calendar } }), true);
    EXPECT_EQ(post({ { "op", "open" }, { "id", "nobody" } }), kUnknownId);
    EXPECT_EQ(post({ { "op", "openNew" } }), true);
    EXPECT_EQ(caller().testLog(), (std::vector<std::string> { "opened Calendar (not in a test)", "opened ZelkAI's New app (not in a test)" }));
    EXPECT_FALSE(app(calendar).window().isVisible());
    EXPECT_FALSE(host::ExperienceSettings(calendar).isAppOn());
    EXPECT_TRUE(alerts().shown.empty());
    EXPECT_TRUE(mainWindowCalls.empty());
}

TEST_F(AppsFamilyTest, OpenNewOpensTheNewAppViewUnlessTheBuilderIsBusy)
{
    EXPECT_EQ(post({ { "op", "openNew" } }), true);
    EXPECT_EQ(mainWindowCalls, (std::vector<std::string> { "show", "new app view" }));

    mainWindowCalls.clear();
    builderBusy = true;
    EXPECT_EQ(post({ { "op", "openNew" } }), false);
    EXPECT_EQ(mainWindowCalls, (std::vector<std::string> { "show" })) << "the window stays on what the builder does";
}

TEST_F(AppsFamilyTest, OffersListTheOtherAppsServicesWithTheirDefaults)
{
    writeManifest(callerId, { { "provides", { { { "name", "notes.own" }, { "description", "Mine" } } } } });
    auto calendar = newApp("Calendar");
    writeManifest(calendar, { { "provides",
                                  {
                                      { { "name", "meetings.recent" }, { "description", "The last meetings" },
                                          { "input", { { "required", { "who" } } } }, { "output", { { "type", "array" } } }, { "changes", false } },
                                      { { "name", "not a service name" } },
                                      { { "name", "meetings.add" }, { "changes", true } },
                                      { { "name", "meetings.clear" }, { "changes", "yes" } },
                                  } } });
    newApp("Plain");
    auto diary = newApp("Diary");
    writeManifest(diary, { { "provides", { { { "name", "diary.today" } } } } });
    host::AppControllers::shared().setAppOn(diary, false);

    auto offer = [](const std::string& name, json description, json input, json output, bool changes, const std::string& app, bool on) {
        return json { { "name", name }, { "description", description }, { "input", input }, { "output", output }, { "changes", changes },
            { "app", app }, { "on", on } };
    };
    json expected = {
        offer("meetings.recent", "The last meetings", { { "required", { "who" } } }, { { "type", "array" } }, false, "Calendar", true),
        offer("meetings.add", "", json::object(), json::object(), true, "Calendar", true),
        offer("meetings.clear", "", json::object(), json::object(), false, "Calendar", true),
        offer("diary.today", "", json::object(), json::object(), false, "Diary", false),
    };
    EXPECT_EQ(post({ { "op", "offers" } }), expected);
}

TEST_F(AppsFamilyTest, AnOpOtherThanTheFiveGetsTheUsageSentence)
{
    for (const auto& op : { json("List"), json("opennew"), json(""), json(5), json(nullptr) })
        EXPECT_EQ(post({ { "op", op } }), kUsage) << op;
    EXPECT_EQ(post(json::object()), kUsage);
}

TEST_F(AppsFamilyTest, AskHandsTheNameAndInputToTheAsk)
{
    auto calendar = newApp("Calendar");
    writeManifest(calendar, { { "provides",
                                  { { { "name", "meetings.recent" }, { "input", { { "type", "object" }, { "required", { "who" } } } },
                                      { "example", { { "input", { { "who", "Ann" } } }, { "output", { { "from", "the example" } } } } } } } } });
    caller().armTest(std::nullopt);

    EXPECT_EQ(post({ { "op", "ask" }, { "name", "meetings.recent" }, { "input", { { "who", "Ann" } } } }), json({ { "from", "the example" } }));
    EXPECT_EQ(post({ { "op", "ask" }, { "name", "meetings.recent" } }), "refused: meetings.recent: input.who is missing")
        << "a missing input is an empty object";
    EXPECT_EQ(post({ { "op", "ask" }, { "name", 5 } }),
        R"(refused: ask(name, input): a name like "meetings.with_person" (see zelk.apps.offers()))");
}

} // namespace
