// From an app's own window to its chat: the edit button in the window's
// corner, one click, and the chat's composer takes the keys at once.
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/AppList.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

struct EditButtonTest : testing::Test, test::DesktopEnvironment {
    EditButtonTest()
        : DesktopEnvironment("app.zelkai.EditButtonTest",
              R"({"CFBundleIdentifier":"app.zelkai.EditButtonTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        host::HostServices::shared().openAppChat = [](const std::string& appId) {
            PersonalizeWindowController::shared().openAppChat(appId);
        };
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
};

TEST_F(EditButtonTest, OneClickOnTheEditButtonOpensTheAppsChatReadyToType)
{
    // The person's own claude, so the composer is open for requests.
    std::filesystem::create_directories(home.home() / ".local" / "bin");
    std::filesystem::create_symlink(ZELKAI_AGENT_CLI, home.home() / ".local" / "bin" / "claude");
    // Two apps; the chat shows the other one until the button is pressed.
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    auto other = host::newAppOfKind("anything");
    ASSERT_TRUE(appId && other);
    host::selectApp(*other);
    auto& chat = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return chat.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    chat.window().hide();

    auto& app = *host::AppControllers::shared().appController(*appId);
    app.startApp();
    app.showApp({ 500, 400 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible(); }, 20s));
    ASSERT_TRUE(app.window().editButtonTip());
    EXPECT_EQ(*app.window().editButtonTip(), "Edit New app  Ctrl+K");

    // The button sits in the window's top-right corner, 28 points square, 6 from the edges.
    auto window = std::to_string(app.window().windowNumber());
    auto x = std::to_string(static_cast<int>(app.window().frame().width) - 6 - 14);
    ASSERT_TRUE(test::xdotool({ "mousemove", "--window", window, "40", "40", "sleep", "0.2", "mousemove", "--window", window, x,
        "20", "sleep", "0.3", "click", "1" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return chat.window().isVisible() && registry::currentAppId() == *appId; }, 20s))
        << "the click did not reach the app's chat";

    // The composer has the keys: what the person types lands there.
    auto& page = chat.webView().view();
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return chat.window().isKey() && test::evaluateInPage(page, "document.activeElement && document.activeElement.id") == "\"input\"";
    }, 20s)) << "the composer never took the focus: key " << chat.window().isKey() << ", active "
              << test::evaluateInPage(page, "document.activeElement && (document.activeElement.id || document.activeElement.tagName)");
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "30", "hello" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(page, "document.getElementById('input').value") == "\"hello\""; }, 20s))
        << test::evaluateInPage(page, "document.getElementById('input').value") << "; the keyboard is at X window "
        << test::outputOf({ "xdotool", "getwindowfocus" }) << ", the chat's is " << chat.window().windowNumber();
}

} // namespace
