#include "core/Base64.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/SidebarSpaces.h"
#include "mainwindow/SidebarState.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using mainwindow::SidebarApp;
using mainwindow::SidebarInputs;
using mainwindow::SidebarProject;
using nlohmann::json;
using Strings = std::vector<std::string>;

SidebarApp app(std::string id, std::string name, std::string kind = "notes")
{
    SidebarApp made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.kind = std::move(kind);
    made.icon = "notebook";
    made.svg = "<path d=\"M1 1\"/>";
    return made;
}

Strings keysOf(const json& state)
{
    Strings keys;
    for (const auto& entry : state["projects"])
        keys.push_back(entry["key"]);
    return keys;
}

struct StateCase {
    const char* name;
    std::function<void(SidebarInputs&)> arrange;
    Strings keys;
    std::string selected;
    Strings subs; // the entries' `sub`, in order
};

TEST(SidebarStateTest, EntriesSelectionAndSubtitlesFollowTheRules)
{
    // Two apps of one project, one app of a second project, one loose app.
    auto base = [] {
        SidebarInputs inputs;
        inputs.apps = { app("notes", "Notes"), app("shop", "Shop", "anything"), app("timer", "Timer", "timer"),
            app("loose", "Loose", "clipboard") };
        inputs.projects = { { "project-1", "Kitchen", { "notes", "shop" } }, { "project-2", "Clock", { "timer" } } };
        inputs.layersSVG = "<path d=\"layers\"/>";
        inputs.currentAppId = "notes";
        return inputs;
    };
    const std::vector<StateCase> cases = {
        { "projects newest first, then loose apps newest first", [](SidebarInputs&) { },
            { "project-2", "project-1", "app:loose" }, "notes", { "timer", "2 pieces", "clipboard" } },
        { "a loose app keyed by its id; apps newest first",
            [](SidebarInputs& in) {
                in.projects.clear();
                in.apps.resize(2);
            },
            { "app:shop", "app:notes" }, "notes", { "anything", "notes" } },
        { "a project whose apps are gone is left out, an unknown piece skipped",
            [](SidebarInputs& in) { in.projects.push_back({ "project-3", "Gone", { "deleted", "removed" } }); },
            { "project-2", "project-1", "app:loose" }, "notes", { "timer", "2 pieces", "clipboard" } },
        { "a one-piece project keeps its id as key and shows its app",
            [](SidebarInputs& in) { in.projects[0].pieces = { "notes", "missing" }; },
            { "project-2", "project-1", "app:loose", "app:shop" }, "notes", { "timer", "notes", "clipboard", "anything" } },
        { "picking clears the selection even while viewing another app",
            [](SidebarInputs& in) {
                in.picking = true;
                in.viewing = "shop";
            },
            { "project-2", "project-1", "app:loose" }, "", { "timer", "2 pieces", "clipboard" } },
        { "an open page clears the selection even while viewing another app",
            [](SidebarInputs& in) {
                in.pageOpen = true;
                in.viewing = "shop";
            },
            { "project-2", "project-1", "app:loose" }, "", { "timer", "2 pieces", "clipboard" } },
        { "viewing selects the viewed app", [](SidebarInputs& in) { in.viewing = "shop"; },
            { "project-2", "project-1", "app:loose" }, "shop", { "timer", "2 pieces", "clipboard" } },
        { "a flow app's sub is Automation whatever its kind",
            [](SidebarInputs& in) { in.apps[2].flow = true; },
            { "project-2", "project-1", "app:loose" }, "notes", { "Automation", "2 pieces", "clipboard" } },
        { "a sub equal to the name is emptied",
            [](SidebarInputs& in) {
                in.apps[3].kind = "Loose";
                in.projects[1].name = "timer";
            },
            { "project-2", "project-1", "app:loose" }, "notes", { "", "2 pieces", "" } },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto inputs = base();
        testCase.arrange(inputs);
        auto made = mainwindow::makeSidebarState(inputs);
        EXPECT_EQ(keysOf(made.state), testCase.keys);
        EXPECT_EQ(made.state["selected"], testCase.selected);
        Strings subs, keys;
        for (const auto& entry : made.entries) {
            subs.push_back(entry.sub);
            keys.push_back(entry.key);
        }
        EXPECT_EQ(subs, testCase.subs);
        EXPECT_EQ(keys, testCase.keys);
        // Every key is loose, in the sidebar's order, while no spaces are kept.
        EXPECT_EQ(made.state["loose"], json(testCase.keys));
        EXPECT_EQ(made.state["spaces"], json::array());
    }
}

TEST(SidebarStateTest, EntriesCarryTheirPiecesAndTheStateHasItsFifteenKeys)
{
    SidebarInputs inputs;
    inputs.apps = { app("notes", "Notes"), app("shop", "Shop", "anything"), app("loose", "Loose") };
    inputs.apps[2].image = "data:image/png;base64,AAAA";
    inputs.apps[2].on = false;
    inputs.apps[1].issues = 2;
    inputs.projects = { { "project-1", "Kitchen", { "shop", "notes" } } };
    inputs.layersSVG = "<path d=\"layers\"/>";
    inputs.working = "shop";
    inputs.projectView = true;
    auto made = mainwindow::makeSidebarState(inputs);
    const auto& state = made.state;

    Strings keys;
    for (const auto& [key, value] : state.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (Strings { "apps", "creditsOut", "feedback", "hasAccount", "loose", "message", "mode", "pace", "picking", "projects",
                         "selected", "settings", "spaces", "update", "view", "working" }));
    EXPECT_EQ(state["view"], "project");
    EXPECT_EQ(state["working"], "shop");
    EXPECT_EQ(state["mode"], "light");
    EXPECT_EQ(state["apps"][1], (json { { "id", "shop" }, { "name", "Shop" }, { "kind", "anything" }, { "icon", "notebook" },
                                    { "image", nullptr }, { "svg", "<path d=\"M1 1\"/>" }, { "on", true }, { "flow", false },
                                    { "issues", 2 } }));

    const auto& project = state["projects"][0];
    EXPECT_EQ(project["id"], "project-1");
    EXPECT_EQ(project["svg"], "<path d=\"layers\"/>");
    EXPECT_EQ(project["pieces"][0]["id"], "shop");
    EXPECT_EQ(project["pieces"][1]["id"], "notes");
    const auto& loose = state["projects"][1];
    EXPECT_EQ(loose["id"], "");
    EXPECT_EQ(loose["name"], "Loose");
    EXPECT_FALSE(loose.contains("svg"));

    EXPECT_EQ(made.entries[0], (mainwindow::SidebarEntry { "project-1", "Kitchen", "2 pieces", "<path d=\"layers\"/>", std::nullopt }));
    EXPECT_EQ(made.entries[1],
        (mainwindow::SidebarEntry { "app:loose", "Loose", "notes", "<path d=\"M1 1\"/>", "data:image/png;base64,AAAA" }));
}

TEST(SidebarStateTest, CreditsPaceAndUpdateNeedTheirConditions)
{
    struct Case {
        const char* name;
        bool session, ranOut, uses;
        std::optional<std::string> dismissed;
        bool creditsOut, pace;
    };
    const Case cases[] = {
        { "no session: no credits note whatever the flag", false, true, true, std::nullopt, false, true },
        { "all three", true, true, true, std::nullopt, true, true },
        { "credits not used", true, true, false, std::nullopt, false, false },
        { "flag not set", true, false, true, std::nullopt, false, true },
        { "warning dismissed", true, false, true, "pace-1", false, false },
        { "another warning dismissed", true, false, true, "pace-0", false, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SidebarInputs inputs;
        inputs.hasSession = testCase.session;
        inputs.creditsRanOut = testCase.ranOut;
        inputs.usesCredits = testCase.uses;
        inputs.pace = SidebarInputs::Pace { "pace-1", "Slow down" };
        inputs.dismissedPaceId = testCase.dismissed;
        auto state = mainwindow::makeSidebarState(inputs).state;
        EXPECT_EQ(state["creditsOut"], testCase.creditsOut);
        EXPECT_EQ(state["hasAccount"], testCase.session);
        EXPECT_EQ(state["pace"].is_null(), !testCase.pace);
    }
}

// The registry as the sidebar reads it: names, kinds, on and off, flow,
// issues and pictures.
struct SidebarGatherTest : testing::Test {
    SidebarGatherTest() { env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {}); }

    json stateNow(mainwindow::SidebarSelection selection = {})
    {
        return mainwindow::makeSidebarState(mainwindow::gatherSidebarInputs(selection, online)).state;
    }
    static const json* appIn(const json& state, const std::string& id)
    {
        for (const auto& app : state["apps"])
            if (app["id"] == id)
                return &app;
        return nullptr;
    }

    test::TestEnvironment env;
    mainwindow::NoOnlineServices online;
};

TEST_F(SidebarGatherTest, AppsAndProjectsComeFromTheRegistry)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto shop = *host::addNewApp(project, "shop");
    auto other = *host::newAppOfKind("anything");
    auto& controllers = host::AppControllers::shared();
    host::ExperienceSettings(notes).setAppSetting("name", "<b>Kitchen</b> notes");
    controllers.setAppOn(shop, false);
    test::writeFile(controllers.appController(other)->folder() / "app.json", R"({"name":"Flow","window":"flow"})");
    controllers.reloadAppIfStyleChanged(other);
    auto* notesController = controllers.appController(notes);
    for (int i = 0; i < 3; ++i)
        registry::ActivityJournal::shared().appendActivity(*notesController, "error", "Couldn't reach \"x\" " + std::to_string(i), "app");
    env.loop.runUntilIdle();

    auto state = stateNow({ .picking = false, .pageOpen = false, .viewing = std::nullopt, .working = shop });
    EXPECT_EQ(keysOf(state), (Strings { *registry::projectOfApp(other), project }));
    EXPECT_EQ(state["selected"], other);
    EXPECT_EQ(state["working"], shop);
    EXPECT_EQ(state["hasAccount"], false);
    EXPECT_EQ(state["feedback"], false) << "no backend to send it to";
    EXPECT_EQ(state["creditsOut"], false);
    EXPECT_TRUE(state["message"].is_null() && state["pace"].is_null() && state["update"].is_null());

    const auto* notesApp = appIn(state, notes);
    ASSERT_NE(notesApp, nullptr);
    EXPECT_EQ((*notesApp)["name"], "<b>Kitchen</b> notes");
    EXPECT_EQ((*notesApp)["kind"], "Notes");
    EXPECT_EQ((*notesApp)["issues"], 1);
    EXPECT_NE((*notesApp)["svg"], "");
    EXPECT_EQ((*appIn(state, shop))["on"], false);
    EXPECT_EQ((*appIn(state, other))["flow"], true);
    EXPECT_EQ((*appIn(state, other))["name"], "Flow");
    EXPECT_EQ(state["projects"][1]["name"], "<b>Kitchen</b> notes");
}

TEST_F(SidebarGatherTest, TheStoredSpacesArrangeTheEntries)
{
    auto notes = *host::newAppOfKind("notes");
    auto other = *host::newAppOfKind("anything");
    auto project = *registry::projectOfApp(notes);
    mainwindow::SidebarSpaces(env.defaults).saveSpaces({ { "W", "Work", true, { "gone", project } } }, {});
    auto state = stateNow();
    EXPECT_EQ(state["loose"], json({ *registry::projectOfApp(other) }));
    EXPECT_EQ(state["spaces"], json::array({ { { "id", "W" }, { "name", "Work" }, { "folded", true }, { "items", { project } } } }));
}

TEST_F(SidebarGatherTest, IssueCountsAreTakenAnewForTheAppThatChangedOrForAllAndNotForAnotherAppList)
{
    auto notes = *host::newAppOfKind("notes");
    auto other = *host::newAppOfKind("anything");
    auto& controllers = host::AppControllers::shared();
    auto* notesController = controllers.appController(notes);
    auto* otherController = controllers.appController(other);
    auto inputs = mainwindow::gatherSidebarInputs({}, online);
    auto count = [&inputs](const std::string& id) {
        for (const auto& app : inputs.apps)
            if (app.id == id)
                return app.issues;
        return -1;
    };
    auto fail = [](host::HTMLExperienceWindowController& app, const std::string& text) {
        registry::ActivityJournal::shared().appendActivity(app, "error", text, "app");
    };
    fail(*notesController, "Couldn't save the list");
    fail(*otherController, "Couldn't open the file");

    // The other app's change leaves the notes' count as gathered.
    ASSERT_TRUE(mainwindow::refreshIssueCounts(inputs, { .working = notes }, otherController->notificationObject()));
    EXPECT_EQ(count(notes), 0);
    EXPECT_EQ(count(other), 1);
    EXPECT_EQ(inputs.working, notes);
    ASSERT_TRUE(mainwindow::refreshIssueCounts(inputs, {}, notesController->notificationObject()));
    EXPECT_EQ(count(notes), 1);
    EXPECT_EQ(inputs.working, std::nullopt);

    // Resolving rewrites the issue state: read again though the journal is as it was.
    registry::Issues::shared().resolveIssues(*notesController, std::nullopt);
    fail(*otherController, "Couldn't load the picture");
    ASSERT_TRUE(mainwindow::refreshIssueCounts(inputs, {}, nullptr));
    EXPECT_EQ(count(notes), 0);
    EXPECT_EQ(count(other), 2);

    (void)*host::newAppOfKind("notes");
    EXPECT_FALSE(mainwindow::refreshIssueCounts(inputs, {}, nullptr));
}

TEST_F(SidebarGatherTest, TheAccountIsTheSessionStoredInTheKeyringWhateverItsExpiry)
{
    mainwindow::OrvaneSidebarServices account;
    const std::string service = "app.zelkai.ZelkAI.account";
    const std::string session = R"({"access":"a","refresh":"r","user":"u","expires":1})";
    struct Case {
        const char* name;
        std::string account;
        std::optional<std::string> stored;
        bool hasAccount;
    } cases[] = {
        { "none", "session", std::nullopt, false },
        { "expired long ago", "session", session, true },
        { "without its expiry", "session", R"({"access":"a","refresh":"r","user":"u"})", false },
        { "under another account", "default", session, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.platform.secrets.items.clear();
        if (c.stored)
            env.platform.secrets.set(c.account, *c.stored, service);
        EXPECT_EQ(mainwindow::makeSidebarState(mainwindow::gatherSidebarInputs({}, account)).state["hasAccount"], c.hasAccount);
    }
}

TEST_F(SidebarGatherTest, APictureIsSentOnlyWhenChosenAndARegularFileInsideTheFolderUnderTheCap)
{
    auto notes = *host::newAppOfKind("notes");
    auto folder = host::AppControllers::shared().appController(notes)->folder();
    auto picture = folder / ".support" / "icon.png";
    auto outside = env.home.path() / "secret.png";
    test::writeFile(outside, "outside");
    host::ExperienceSettings settings(notes);

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        { "chosen and there", [&] {
             settings.setAppSetting("icon", "image");
             test::writeFile(picture, "png bytes");
         },
            "png bytes" },
        { "a symbol chosen", [&] { settings.setAppSetting("icon", "star"); }, std::nullopt },
        { "missing", [&] {
             settings.setAppSetting("icon", "image");
             std::filesystem::remove(picture);
         },
            std::nullopt },
        { "a link out of the folder", [&] { std::filesystem::create_symlink(outside, picture); }, std::nullopt },
        { "a folder", [&] {
             std::filesystem::remove(picture);
             std::filesystem::create_directory(picture);
         },
            std::nullopt },
        { "over the cap", [&] {
             std::filesystem::remove(picture);
             test::writeFile(picture, std::string(mainwindow::kSidebarPictureLimit + 1, 'x'));
         },
            std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testCase.arrange();
        auto image = (*appIn(stateNow(), notes))["image"];
        if (testCase.bytes)
            EXPECT_EQ(image, "data:image/png;base64," + core::encodeBase64(*testCase.bytes));
        else
            EXPECT_TRUE(image.is_null());
    }
}

} // namespace
