#include "app/ServiceWiring.h"
#include "bridge/AppSecrets.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;

// The program's services on the real desktop, with a keyring of the test's own.
struct AppRemovalTest : testing::Test, test::DesktopEnvironment {
    AppRemovalTest()
        : DesktopEnvironment("app.zelkai.RemovalTest",
              R"({"CFBundleIdentifier":"app.zelkai.RemovalTest","CFBundleDisplayName":"ZelkAI","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}]})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The app's page, once it has called ready().
    platform::WebView* readyPage(const std::string& appId)
    {
        auto* controller = host::AppControllers::shared().cachedController(appId);
        if (!controller || !test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s))
            return nullptr;
        return &controller->webView().view();
    }
};

TEST_F(AppRemovalTest, ADeletedAppsSecretsLeaveTheKeyringAndReachNoLaterAppWithItsId)
{
    test::TestKeyring keyring;
    ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    app::installServices(environment);

    auto appId = *host::newAppOfKind("anything");
    auto* page = readyPage(appId);
    ASSERT_NE(page, nullptr) << "the page never became ready";
    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.secrets.set('token', 'abc')"), true);
    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.every('daily', 60)"), true);
    auto service = bridge::appSecretsService(appId);
    EXPECT_EQ(test::TestKeyring::itemPaths({ "service", service }).size(), 1u);

    host::deleteApp(appId);
    EXPECT_TRUE(test::TestKeyring::itemPaths({ "service", service }).empty());

    ASSERT_EQ(host::newAppOfKind("anything"), appId);
    page = readyPage(appId);
    ASSERT_NE(page, nullptr) << "the new page never became ready";
    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.secrets.get('token')"), nullptr);
    EXPECT_EQ(test::awaitedValueInPage(*page, "zelk.schedules()"), json::array());
}

} // namespace
