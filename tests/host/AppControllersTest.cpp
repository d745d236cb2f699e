#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct AppControllersTest : testing::Test {
    test::TestEnvironment env;
    host::AppControllers& controllers = host::AppControllers::shared();

    void list(std::vector<std::string> ids) { env.defaults.set("ZelkAICreatedApps", ids); }
};

TEST_F(AppControllersTest, OneControllerPerIdOfAKnownKind)
{
    auto* first = controllers.appController("notes-3");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controllers.appController("notes-3"), first);
    EXPECT_EQ(first->appId(), "notes-3");
    for (const char* noKind : { "notes3", "Notes", "", "other" })
        EXPECT_EQ(controllers.appController(noKind), nullptr) << noKind;
    EXPECT_EQ(controllers.cachedController("notes3"), nullptr);
}

TEST_F(AppControllersTest, AllControllersFollowTheListAndSkipIdsOfNoKind)
{
    list({ "notes-2", "weird", "clipboard", "anything" });
    std::vector<std::string> ids;
    for (auto* controller : controllers.allAppControllers())
        ids.push_back(controller->appId());
    EXPECT_EQ(ids, (std::vector<std::string> { "notes-2", "clipboard", "anything" }));
}

TEST_F(AppControllersTest, CurrentAppFallsBackToTheFirstListedThenToClipboard)
{
    list({ "notes", "anything" });
    env.defaults.set("ZelkAICurrentApp", "anything");
    EXPECT_EQ(controllers.currentAppController().appId(), "anything");
    env.defaults.set("ZelkAICurrentApp", "gone-2");
    EXPECT_EQ(controllers.currentAppController().appId(), "notes");
    list({});
    EXPECT_EQ(controllers.currentAppController().appId(), "clipboard");
}

TEST_F(AppControllersTest, DroppedControllerIsMadeAnewOnTheNextRequest)
{
    auto* old = controllers.appController("notes");
    auto dropped = controllers.dropController("notes");
    EXPECT_EQ(dropped.get(), old);
    EXPECT_EQ(controllers.cachedController("notes"), nullptr);
    auto* fresh = controllers.appController("notes");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(controllers.cachedController("notes"), fresh);
}

} // namespace

namespace {

struct AppControllersLifecycleTest : AppControllersTest {
    void writeManifest(const std::string& appId, const std::string& window)
    {
        auto* controller = controllers.appController(appId);
        ASSERT_NE(controller, nullptr);
        std::filesystem::create_directories(controller->folder());
        test::writeFile(controller->folder() / "app.json", nlohmann::json({ { "window", window } }).dump());
    }
};

TEST_F(AppControllersLifecycleTest, SetAppOnPostsOnlyForAnIdOfAKnownKind)
{
    int posts = 0;
    env.notifications.addObserver("ZelkAIAppOnOffChanged", nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { ++posts; });
    controllers.setAppOn("notes3", true);
    EXPECT_EQ(posts, 0);
    controllers.setAppOn("notes", false);
    EXPECT_EQ(posts, 1);
}

TEST_F(AppControllersLifecycleTest, AStyleChangeMakesANewControllerAndAnUnchangedOneKeepsIt)
{
    list({ "anything" });
    auto* first = controllers.appController("anything");
    writeManifest("anything", "window");
    first = controllers.appController("anything");
    controllers.reloadAppIfStyleChanged("anything");
    EXPECT_EQ(controllers.cachedController("anything"), first);

    writeManifest("anything", "widget");
    controllers.reloadAppIfStyleChanged("anything");
    auto* fresh = controllers.cachedController("anything");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->style(), registry::WindowStyle::Widget);

    // Without a cached controller there is nothing to refresh.
    controllers.reloadAppIfStyleChanged("notes-9");
    EXPECT_EQ(controllers.cachedController("notes-9"), nullptr);
}

} // namespace
