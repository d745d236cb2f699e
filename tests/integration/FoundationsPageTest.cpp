#include "bridge/AppSecrets.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "support/TestKeyring.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// A tenth of a second of silence as 8-bit mono PCM at 8 kHz.
void writeWave(const std::filesystem::path& file)
{
    auto u32 = [](std::uint32_t v) { return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; };
    auto u16 = [](std::uint16_t v) { return std::string { char(v), char(v >> 8) }; };
    const std::uint32_t samples = 800;
    std::string wave = "RIFF" + u32(36 + samples) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(8000) + u16(1)
        + u16(8) + "data" + u32(samples) + std::string(samples, char(128));
    std::ofstream(file, std::ios::binary) << wave;
}

// A real page in WebKitGTK calling the foundations actions, with the desktop
// keyring of a gnome-keyring daemon on the test session's bus.
struct FoundationsPageTest : testing::Test, test::DesktopEnvironment {
    FoundationsPageTest()
        : DesktopEnvironment("app.zelkai.FoundationsTest", R"({"CFBundleIdentifier":"app.zelkai.FoundationsTest","CFBundleDisplayName":"ZelkAI","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}]})")
    {
        kind.id = "notes";
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // Runs the page's async function `name` and answers its JSON result.
    std::string run(host::ZelkWebView& view, const std::string& name)
    {
        auto result = test::answerOf([&](test::Completion done) {
            view.view().callAsyncFunction("return JSON.stringify(await window." + name + "());", "{}", std::move(done));
        });
        std::optional<std::string> answer;
        if (result)
            answer = result->has_value() ? result->value() : "failed: " + result->error().message();
        return answer ? nlohmann::json::parse(*answer, nullptr, false).get<std::string>() : "no answer";
    }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(FoundationsPageTest, APageKeepsASecretInTheKeyringAndPlaysASoundOfItsFolder)
{

    auto folder = home.path() / "apps" / "notes";
    std::filesystem::create_directories(folder);
    writeWave(folder / "chime.wav");
    writeWave(home.path() / "apps" / "outside.wav");
    std::ofstream(folder / "index.html") << R"HTML(<!doctype html><html><body><script>
window.store = async () => ({
  set: await zelk.secrets.set('token', 'abc'),
  get: await zelk.secrets.get('token'),
  missing: await zelk.secrets.get('never'),
});
window.tryOut = async () => ({
  set: await zelk.secrets.set('token', 'test value'),
  get: await zelk.secrets.get('token'),
});
window.play = async () => ({
  own: await zelk.sound('chime.wav'),
  outside: await zelk.sound('../outside.wav').catch(error => error.message),
  link: await zelk.link('/notes/1/'),
  confirmed: await zelk.confirm(''),
});
zelk.ready();
</script></body></html>)HTML";

    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << "the page never became ready: " << nlohmann::json(controller.jsErrors()).dump();
    auto& page = controller.webView();
    test::TestKeyring keyring;
    ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";

    EXPECT_EQ(nlohmann::json::parse(run(page, "store")), nlohmann::json::parse(R"({"set":true,"get":"abc","missing":null})"));
    const std::string service = "app.zelkai.FoundationsTest.secrets.notes";
    EXPECT_EQ(bridge::appSecretsService(controller), service);
    EXPECT_EQ(test::TestKeyring::secretTool({ "lookup", "service", service, "account", "token" }), "abc");

    auto played = nlohmann::json::parse(run(page, "play"));
    EXPECT_EQ(played["own"], true);
    EXPECT_EQ(played["outside"].get<std::string>().rfind("no sound ../outside.wav: use a system one (Basso, ", 0), 0u) << played;
    EXPECT_EQ(played["link"], "zelkai://notes/notes/1");
    // No polkit agent runs here to ask anyone.
    EXPECT_EQ(played["confirmed"], false);

    // The builder's test run: its secrets stay in memory, the keyring is untouched.
    controller.setTesting(true);
    EXPECT_EQ(nlohmann::json::parse(run(page, "tryOut")), nlohmann::json::parse(R"({"set":true,"get":"test value"})"));
    EXPECT_EQ(test::TestKeyring::secretTool({ "lookup", "service", service, "account", "token" }), "abc");
    EXPECT_EQ(controller.testLog(), (std::vector<std::string> { "secrets.set token (kept for this test run only)" }));
}

} // namespace
