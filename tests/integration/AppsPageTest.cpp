#include "app/ServiceWiring.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;

constexpr const char* kCalendarManifest = R"({"provides": [{"name": "meetings.recent", "description": "The last meetings",
    "input": {"type": "object", "required": ["who"]}, "output": {"type": "object", "required": ["from"]}}]})";
constexpr const char* kCalendarBackground = R"JS(
zelk.provide('meetings.recent', (input) => ({ from: 'Calendar', who: input.who }));
)JS";

// Two of the person's apps in real WebKitGTK, wired as the program wires
// them: "Notes" calls the apps interface, "Calendar" answers from its
// background page.
struct AppsPageTest : testing::Test, test::DesktopEnvironment {
    AppsPageTest()
        : DesktopEnvironment("app.zelkai.AppsPageTest",
              R"({"CFBundleIdentifier":"app.zelkai.AppsPageTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    std::string newApp(const std::string& name)
    {
        auto id = *host::newAppOfKind("anything");
        host::ExperienceSettings(id).setAppSetting("name", name);
        return id;
    }
    host::HTMLExperienceWindowController& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    // The app's page, once it has called ready().
    platform::WebView* readyPage(const std::string& id)
    {
        auto& controller = app(id);
        if (!test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s))
            return nullptr;
        return &controller.webView().view();
    }
};

TEST_F(AppsPageTest, APageListsTheAppsSeesTheirOffersAndAsksAnotherApp)
{
    app::installServices(environment);
    auto calendar = newApp("Calendar");
    test::writeFile(app(calendar).folder() / "app.json", kCalendarManifest);
    test::writeFile(app(calendar).folder() / "background.js", kCalendarBackground);
    auto notes = newApp("Notes");
    // The person let Notes ask Calendar before.
    host::ExperienceSettings(notes).setAppSetting("asks", "meetings.recent=" + calendar);
    auto* page = readyPage(notes);
    ASSERT_NE(page, nullptr) << "the page never became ready";

    auto list = test::awaitedValueInPage(*page, "zelk.apps.list()");
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0]["id"], calendar);
    EXPECT_EQ(list[0]["name"], "Calendar");
    EXPECT_EQ(list[0]["me"], false);
    EXPECT_EQ(list[1]["id"], notes);
    EXPECT_EQ(list[1]["name"], "Notes");
    EXPECT_EQ(list[1]["me"], true);
    EXPECT_EQ(list[1]["kind"], nullptr);
    EXPECT_EQ(list[1]["iconSvg"].get<std::string>().rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"", 0), 0u);

    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.apps.offers()"),
        json::parse(R"([{"name": "meetings.recent", "description": "The last meetings", "input": {"type": "object", "required": ["who"]},
            "output": {"type": "object", "required": ["from"]}, "changes": false, "app": "Calendar", "on": true}])"));

    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.apps.ask('meetings.recent', { who: 'Ann' })"), json({ { "from", "Calendar" }, { "who", "Ann" } }));
    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.apps.ask('meetings.recent').catch((error) => error.message)"),
        "meetings.recent: input.who is missing");
    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.apps.open().catch((error) => error.message)"), "open(id): an id from zelk.apps.list()");
}

} // namespace
