#include "bridge/BridgeDispatcher.h"
#include "builder/AIFamily.h"
#include "builder/AppAIEngines.h"
#include "builder/OrvaneAIAccount.h"
#include "core/UserDefaults.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/CreditsSetup.h"
#include "online/OrvaneAccount.h"
#include "online/OrvaneCredits.h"
#include "online/RemoteConfig.h"
#include "platform/WebView.h"
#include "support/BackendStub.h"
#include "support/CatalogSigner.h"
#include "support/TestKeyring.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct AIOnly final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "ai"; }
};

std::string information(const std::string& host, const std::string& signingKey)
{
    return json { { "CFBundleIdentifier", "app.zelkai.CreditsTest" }, { "CFBundleDisplayName", "ZelkAI" },
        { "CFBundleShortVersionString", "0.1.0" }, { "BackendHost", host }, { "BackendPublishableKey", "sb_publishable_test" },
        { "CatalogSigningKey", signingKey } }
        .dump();
}

// The maker's backend serves a signed configuration offering credits; the
// credits set-up makes the anonymous account, and a real page's question is
// paid with it.
struct CreditsAIPageTest : testing::Test {
    CreditsAIPageTest()
    {
        bridge::installBridge();
        builder::installAIFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<AIOnly>());
        online::installRemoteConfig(desktop.environment);
        builder::AppAIEngines::shared().setAccount(std::make_shared<builder::OrvaneAIAccount>(online::OrvaneAccount::shared()));
        kind.id = "notes";
    }
    ~CreditsAIPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    }

    test::CatalogSigner signer;
    test::BackendStub backend;
    test::DesktopEnvironment desktop { "app.zelkai.CreditsTest", information(backend.host(), signer.publicKey) };
    test::TestKeyring keyring;
    registry::ZelkAIApps::Kind kind;
};

TEST_F(CreditsAIPageTest, APagesQuestionIsPaidWithTheAccountTheCreditsSetUpMade)
{
    const std::string configuration = R"({"flags":{"credits":true}})";
    backend.serveFile("catalog/release/config.json", configuration);
    backend.serveFile("catalog/release/config.json.sig", signer.sign(configuration));
    backend.reply("/auth/v1/signup", { 200, json { { "access_token", "access-1" }, { "refresh_token", "refresh-1" },
                                                  { "user", { { "id", "user-1" } } }, { "expires_in", 3600 } }
                                                  .dump() });
    backend.reply("/functions/v1/ai/v1/messages", { 200, R"({"content":[{"type":"text","text":"Paid with credits."}]})" });

    bool refreshed = false;
    online::RemoteConfig::shared().refreshRemoteConfig([&] { refreshed = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return refreshed; }, 30s));
    auto& engines = builder::AppAIEngines::shared();
    EXPECT_FALSE(engines.creditsEngineAvailable()) << "no account yet";

    auto setup = mainwindow::agentKitCreditsSetup(desktop.loop);
    EXPECT_FALSE(setup->hasSession());
    std::optional<bool> session;
    setup->requestSession([&](bool made) { session = made; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return session.has_value(); }, 30s));
    EXPECT_EQ(session, true);
    EXPECT_TRUE(setup->hasSession());
    desktop.defaults.set(desktop.defaults.profileKey(online::OrvaneCredits::kCreditsBoughtKey), true);
    ASSERT_TRUE(engines.creditsEngineAvailable());

    auto folder = desktop.home.path() / "apps" / "notes";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>zelk.ready();</script></body></html>";
    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << json(controller.jsErrors()).dump();

    auto answer = test::awaitedValueInPage(controller.webView().view(), "zelk.ai('Who pays?')");
    EXPECT_EQ(answer, json("Paid with credits."));

    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/auth/v1/signup");
    const auto& ai = requests[1];
    EXPECT_EQ(ai.path, "/functions/v1/ai/v1/messages");
    EXPECT_EQ(ai.headers.at("Authorization"), "Bearer access-1");
    EXPECT_EQ(ai.headers.at("apikey"), "sb_publishable_test");
    EXPECT_TRUE(std::regex_match(ai.headers.at("X-Orvane-Source"), std::regex("app:[0-9a-f]{16}"))) << ai.headers.at("X-Orvane-Source");
    EXPECT_EQ(json::parse(ai.body)["messages"][0]["content"], "Who pays?") << ai.body;
}

} // namespace
