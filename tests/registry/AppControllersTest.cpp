#include "host/HTMLExperienceWindowController.h"
#include "registry/AppControllers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct AppControllersTest : testing::Test {
    test::TestEnvironment env;
    registry::AppControllers& controllers = registry::AppControllers::shared();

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
