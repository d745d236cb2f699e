#include "app/AppDelegate.h"
#include "files/FileHandles.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/PermissionCards.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/WindowEvents.h"
#include "platform/fake/FakeWebView.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

class RecordingRequests final : public mainwindow::BuilderRequests {
public:
    explicit RecordingRequests(Strings& sent) : m_sent(sent) { }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>&) override { m_sent.push_back(text); }

private:
    Strings& m_sent;
};

struct AccessAnswersTest : testing::Test {
    test::TestEnvironment env;
    test::LogCapture log;
};

// The whole road as the program is wired: Allow on an access card, the folder
// panel over the app, the grant, and the sentence to the builder.
TEST_F(AccessAnswersTest, AllowAsksForTheFolderGrantsItAndTellsTheBuilder)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto appId = *host::newAppOfKind("notes");
    host::selectApp(appId);
    env.loop.runUntilIdle();
    auto& window = mainwindow::PersonalizeWindowController::shared();
    Strings sent;
    window.setBuilderRequests(std::make_unique<RecordingRequests>(sent));
    auto& page = static_cast<platform::fake::FakeWebView&>(window.webView().view());
    page.postMessage("personalize", R"({"action":"loaded"})");
    env.loop.runUntilIdle();

    auto invoices = env.home.home() / "Documents" / "Invoices";
    std::filesystem::create_directories(invoices);
    page.postMessage("personalize",
        json { { "action", "access" }, { "kinds", { "clipboard", "files" } }, { "allow", true },
            { "items", json::array({ { { "kind", "clipboard" } }, { { "kind", "files" }, { "folder", "documents" } } }) } }
            .dump());
    auto& panels = env.platform.panels;
    ASSERT_TRUE(panels.isShowing());
    EXPECT_EQ(panels.showing().kind, platform::FilePanelKind::ChooseFolder);
    EXPECT_EQ(panels.showing().startFolder, env.home.home() / "Documents");
    EXPECT_TRUE(sent.empty());
    panels.choose({ invoices });
    env.loop.runUntilIdle();

    EXPECT_EQ(files::FileHandles(appId).allowedFolderPaths(), std::vector<std::filesystem::path> { invoices });
    EXPECT_EQ(host::ExperienceSettings(appId).appSetting("clipboard"), "on");
    EXPECT_EQ(sent, Strings { "Allow clipboard and files for this app. Allowed folder: Invoices." });

    // Back in the program after the camera was turned on in the settings: its card turns.
    env.platform.grants.states["camera"] = platform::PermissionState::Refused;
    window.permissionCards().noteMacBlocked("camera");
    env.platform.grants.states["camera"] = platform::PermissionState::Allowed;
    auto other = env.platform.createWindow();
    env.platform.app.key = nullptr;
    env.platform.windowEvents().post(*other, platform::WindowEvent::DidResignKey);
    env.loop.runUntilIdle();
    env.platform.app.key = other.get();
    env.platform.windowEvents().post(*other, platform::WindowEvent::DidBecomeKey);
    env.loop.runUntilIdle();
    EXPECT_TRUE(window.permissionCards().blockedOnMac().empty());
    // The card turns, then the Settings tab goes again.
    const auto& scripts = page.evaluatedScripts;
    ASSERT_GE(scripts.size(), 2u);
    auto turned = test::chatCall(scripts.end()[-2]);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->method, "macUnblocked");
    EXPECT_EQ(turned->arguments, json::array({ "camera" }));
    auto last = test::chatCall(scripts.back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->method, "settings");
}

} // namespace
