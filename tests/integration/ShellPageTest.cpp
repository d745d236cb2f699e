#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "system/ShellFamily.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct ShellOnly final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "shell"; }
};

// A real page runs commands in zsh through the page API.
struct ShellPageTest : testing::Test {
    ShellPageTest()
    {
        bridge::installBridge();
        sys::installShellFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<ShellOnly>());
        kind.id = "tools";
    }
    ~ShellPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    test::DesktopEnvironment desktop { "app.zelkai.ShellTest", R"({"CFBundleIdentifier":"app.zelkai.ShellTest","CFBundleDisplayName":"ZelkAI"})" };
    registry::ZelkAIApps::Kind kind;
};

TEST_F(ShellPageTest, APageGetsTheOutputAndARunawayCommandEnds)
{
    auto folder = desktop.home.path() / "apps" / "tools";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>zelk.ready();</script></body></html>";
    Controller controller(folder, Controller::Style::Window, kind, "tools");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << json(controller.jsErrors()).dump();

    auto answer = test::awaitedValueInPage(controller.webView().view(),
        R"(zelk.shell('printf "%s|" "$@"; read line; print -r -- "$line"; print -u2 warn; exit 3', {args: ['a b', 2, {k: '/'}], input: 'typed\n'}))");
    EXPECT_EQ(answer, json({ { "stdout", "a b|2|{\"k\":\"\\/\"}|typed\n" }, { "stderr", "warn" }, { "code", 3 } }));

    auto runaway = test::awaitedValueInPage(controller.webView().view(),
        "zelk.shell('sleep 30', {timeout: 1}).then(() => 'ran', (error) => error.message)");
    EXPECT_EQ(runaway, "command: took longer than 1 s");
}

} // namespace
