#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "system/AppleScriptFamily.h"
#include "host/AutomationTools.h"
#include "system/ShortcutsFamily.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct AutomationOnly final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "automation" || kind == "shortcuts"; }
};

void writeTool(const fs::path& path, const std::string& zsh)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/usr/bin/zsh\n" << zsh;
    fs::permissions(path, fs::perms::owner_all);
}

// A real page drives stand-ins of the script runner and the shortcuts tool
// through the page API.
struct AutomationPageTest : testing::Test {
    AutomationPageTest()
    {
        bridge::installBridge();
        sys::installAppleScriptFamily(bridge::BridgeDispatcher::shared());
        sys::installShortcutsFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<AutomationOnly>());
        kind.id = "tools";
        auto tools = desktop.home.path() / "tools";
        // Both answer with the arguments they were given.
        writeTool(tools / "osascript", "cat > /dev/null; print -r -- \"${(j:|:)@}\"\n");
        writeTool(tools / "shortcuts", "[[ $1 == list ]] && { print Echo; exit }\nprint -r -- \"${(j:|:)${@:5}}\" > $4\n");
        auto& table = desktop.environment.shared<host::AutomationTools>();
        table.scriptRunner = (tools / "osascript").string();
        table.shortcutsTool = (tools / "shortcuts").string();
    }
    ~AutomationPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    test::DesktopEnvironment desktop { "app.zelkai.AutomationTest", R"({"CFBundleIdentifier":"app.zelkai.AutomationTest","CFBundleDisplayName":"ZelkAI"})" };
    registry::ZelkAIApps::Kind kind;
};

TEST_F(AutomationPageTest, ThePageSendsArgumentsAsAListAndNoInputAsNull)
{
    auto folder = desktop.home.path() / "apps" / "tools";
    fs::create_directories(folder);
    std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>zelk.ready();</script></body></html>";
    Controller controller(folder, Controller::Style::Window, kind, "tools");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << json(controller.jsErrors()).dump();

    auto answers = test::awaitedValueInPage(controller.webView().view(), R"(Promise.all([
        zelk.applescript('get name', 'Hello'),
        zelk.applescript('get name', ['a', 2]),
        zelk.applescript('get name'),
        zelk.applescript().catch((error) => error.message),
        zelk.shortcuts.run('Echo'),
        zelk.shortcuts.run('Echo', {n: 1}),
        zelk.shortcuts.list(),
    ]))");
    auto path = answers.size() > 5 && answers[5].is_string() ? answers[5].get<std::string>() : "";
    EXPECT_EQ(answers, json({ "-|Hello", "-|a|2", "-", "applescript(source, args)", nullptr, path, json({ "Echo" }) }));
    EXPECT_EQ(path.substr(0, 3), "-i|");
}

} // namespace
