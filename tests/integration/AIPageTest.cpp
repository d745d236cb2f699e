#include "bridge/BridgeDispatcher.h"
#include "builder/AIFamily.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestKeyring.h"
#include "support/TestPictures.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct AIOnly final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "ai"; }
};

std::string informationWith(const std::string& messagesHost)
{
    return json { { "CFBundleIdentifier", "app.zelkai.AITest" }, { "CFBundleDisplayName", "ZelkAI" },
        { "AnthropicAPIHost", messagesHost } }
        .dump();
}

// A real page asks through the Messages API engine, with the person's key in
// the desktop keyring, of a scripted Messages API on the loopback.
struct AIPageTest : testing::Test {
    AIPageTest()
    {
        bridge::installBridge();
        builder::installAIFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<AIOnly>());
        kind.id = "notes";
    }
    ~AIPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    test::ScriptedMessagesServer server { { json::parse(R"({"content": [{"type": "text", "text": "Here it is: {\"a\": 42}"}]})") } };
    test::DesktopEnvironment desktop { "app.zelkai.AITest", informationWith(server.baseURL()) };
    registry::ZelkAIApps::Kind kind;
};

TEST_F(AIPageTest, APageGetsTheObjectOfTheShapeItAskedFor)
{
    test::TestKeyring keyring;
    ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    ASSERT_TRUE(test::TestKeyring::secretTool(
        { "store", "--label=Anthropic API key", "service", "app.zelkai.AITest.anthropic-api-key", "account", "default" },
        "sk-ant-test"));
    auto folder = desktop.home.path() / "apps" / "notes";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "shot.png") << test::encodedPicture(3000, 600, 0x336699ff);
    std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>zelk.ready();</script></body></html>";

    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << json(controller.jsErrors()).dump();

    auto answer = test::awaitedValueInPage(controller.webView().view(),
        "zelk.ai('How many?', {json: {a: 'number'}, images: ['shot.png']})");
    EXPECT_EQ(answer, json({ { "a", 42 } }));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/messages");
    const auto& content = requests[0].body["messages"][0]["content"];
    ASSERT_EQ(content.size(), 2u) << requests[0].body;
    EXPECT_EQ(content[0]["source"]["media_type"], "image/jpeg");
    EXPECT_EQ(content[1]["text"], "How many?\n\nAnswer with only valid JSON, no other text. Its shape: {\"a\":\"number\"}");
}

} // namespace
