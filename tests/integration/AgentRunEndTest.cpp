// A person's requests on a real app, built by the real agent CLI against the
// scripted Messages server, checked in a real WebKitGTK window and committed
// with real git.
#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "builder/RunFiles.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/AppList.h"
#include "registry/Versions.h"
#include "support/AgentEnvironment.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;

struct AgentRunEndTest : testing::Test, test::DesktopEnvironment {
    AgentRunEndTest()
        : DesktopEnvironment("app.zelkai.AgentRunEndTest",
              R"({"CFBundleIdentifier":"app.zelkai.AgentRunEndTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        // Git's settings are the test's own.
        home.setVariable("GIT_CONFIG_NOSYSTEM", "1");
        home.setVariable("GIT_CONFIG_GLOBAL", (home.home() / ".gitconfig").string());
        bridge::installBridge();
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    }

    // Git run in the folder as a person would; what it printed.
    static std::string git(const fs::path& folder, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = { "/usr/bin/git", "-C", folder.string(), "-c", "user.name=Person", "-c",
            "user.email=person@example.com" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::outputOf(command);
    }

    // The shown reply of the chat page's last answer.
    std::string lastAnswer(PersonalizeWindowController& controller)
    {
        return test::evaluateInPage(controller.webView().view(), "[...document.querySelectorAll('#log .answer')].pop()?.textContent ?? ''");
    }
};

json writes(const std::string& id, const fs::path& page, const std::string& content, const fs::path& checks)
{
    return json { { "content", {
                                   { { "type", "tool_use" }, { "id", id }, { "name", "Write" },
                                       { "input", { { "file_path", page.string() }, { "content", content } } } },
                                   { { "type", "tool_use" }, { "id", id + "_checks" }, { "name", "Write" },
                                       { "input", { { "file_path", checks.string() }, { "content", "- [x] The page shows the weather\n" } } } },
                               } } };
}

json says(const std::string& text)
{
    return json { { "content", { { { "type", "text" }, { "text", text } } } } };
}

TEST_F(AgentRunEndTest, ARequestIsCheckedInItsWindowFixedWhenItThrowsAndCommitted)
{
    // An app past its first version, and the person's own claude.
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    ASSERT_TRUE(appId);
    host::selectApp(*appId);
    auto appFolder = host::AppControllers::shared().currentAppController().folder();
    auto folderName = host::AppControllers::shared().currentAppController().appFolderName();
    auto support = host::supportFolderURL();
    auto root = support.parent_path();
    auto index = appFolder / "index.html";
    test::writeFile(root / ".gitignore", ".support/\n.claude/\nCLAUDE.md\n");
    test::writeFile(index, "<!doctype html><p>Empty</p><script>zelk.ready()</script>\n");
    // What the app is, as a finished turn leaves it.
    auto manifest = json::parse(test::readFile(appFolder / "app.json"));
    manifest.update({ { "name", "Weather" }, { "summary", "Today's weather" }, { "primary", "forecast" } });
    test::writeFile(appFolder / "app.json", manifest.dump(2) + "\n");
    git(root, { "init", "-q" });
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "First" });
    test::writeFile(index, "<!doctype html><p>Hello</p><script>zelk.ready()</script>\n");
    git(root, { "commit", "-q", "-am", "Second" });
    ASSERT_EQ(registry::appVersions(root).size(), 2u);
    fs::create_directories(home.home() / ".local" / "bin");
    fs::create_symlink(kAgentCLI, home.home() / ".local" / "bin" / "claude");

    auto checks = support / "checks.md";
    // On the design system: the customised app keeps its design version, in the same version.
    const std::string weather = "<!doctype html><link rel=\"stylesheet\" href=\".support/system.css\"><p>Sunny</p>"
                                "<script>zelk.ready()</script>\n";
    const std::string throws = "<!doctype html><p>Sunny, rain</p><script>rain()</script><script>zelk.ready()</script>\n";
    const std::string fixed = "<!doctype html><p>Sunny, rain</p><script>zelk.ready()</script>\n";
    test::ScriptedMessagesServer server({
        writes("toolu_weather", index, weather, checks),
        says("Your window shows the weather.\nCHANGE: Weather"),
        writes("toolu_rain", index, throws, checks),
        says("Rain is in.\nCHANGE: Rain"),
        writes("toolu_fix", index, fixed, checks),
        says("Rain works now.\nCHANGE: Rain without errors"),
    });
    for (const auto& [name, value] : test::offlineAgentEnvironment(home, paths, server))
        home.setVariable(name, value);

    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    auto request = [&](const std::string& text) {
        controller.sendBuildRequest(text, {});
        EXPECT_TRUE(controller.run().working) << text;
        return test::runMainLoopUntil([&] { return !controller.run().working; }, 240s);
    };

    // A page that comes up clean is one version, titled by its CHANGE line.
    ASSERT_TRUE(request("Show the weather.")) << "the request never ended";
    auto versions = registry::appVersions(root);
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions.front().description, "Weather");
    EXPECT_EQ(versions.front().kind, registry::Version::Kind::Change);
    EXPECT_EQ(versions.front().request, "Show the weather.");
    EXPECT_FALSE(versions.front().parts.empty());
    auto reply = controller.entries().back();
    EXPECT_EQ(reply.type, "zelk");
    EXPECT_EQ(reply.text, "Your window shows the weather.");
    EXPECT_EQ(reply.version, versions.front().hash);
    EXPECT_EQ(reply.versionTitle, "Weather");
    EXPECT_EQ(reply.undoable, true);
    EXPECT_EQ(lastAnswer(controller), "\"Your window shows the weather.\"");
    EXPECT_EQ(git(root, { "status", "--porcelain" }), "");
    auto committedManifest = git(root, { "show", "HEAD:" + (appFolder / "app.json").lexically_relative(root).string() });
    EXPECT_NE(committedManifest.find("\"design\": 1"), std::string::npos) << committedManifest;
    EXPECT_TRUE(builder::RunFiles(support).readSessionID());
    auto& shown = host::AppControllers::shared().currentAppController();
    EXPECT_TRUE(shown.window().isVisible()) << "the check showed the app";
    EXPECT_EQ(test::evaluateInPage(shown.webView().view(), "document.querySelector('p').textContent"), "\"Sunny\"");

    // A page that throws goes back to the agent with its error and picture; the fix is the version.
    ASSERT_TRUE(request("Add rain.")) << "the request never ended";
    std::string fix;
    for (const auto& message : server.messageRequests()) {
        auto text = test::textOf(message["messages"]);
        if (fix.empty() && text.find("Fix it.") != std::string::npos)
            fix = text;
    }
    ASSERT_FALSE(fix.empty()) << "no fix turn";
    EXPECT_NE(fix.find("loaded your change and it failed."), std::string::npos) << fix;
    EXPECT_NE(fix.find("Can't find variable: rain"), std::string::npos) << fix;
    auto inRepository = folderName.empty() ? std::string() : folderName + "/";
    EXPECT_NE(fix.find("What the window looks like now: " + inRepository + ".support/screenshot.png"), std::string::npos) << fix;
    EXPECT_TRUE(fs::exists(appFolder / ".support" / "screenshot.png"));
    versions = registry::appVersions(root);
    ASSERT_EQ(versions.size(), 4u) << "one version for the request";
    EXPECT_EQ(versions.front().description, "Rain without errors");
    EXPECT_EQ(versions.front().request, "Add rain.");
    EXPECT_EQ(test::readFile(index), fixed);
    EXPECT_EQ(git(root, { "status", "--porcelain" }), "");
    EXPECT_EQ(controller.run().fixAttempts, 1);
    EXPECT_EQ(controller.entries().back().version, versions.front().hash);
    EXPECT_EQ(lastAnswer(controller), "\"Rain works now.\"");
    EXPECT_EQ(test::evaluateInPage(host::AppControllers::shared().currentAppController().webView().view(), "document.querySelector('p').textContent"),
        "\"Sunny, rain\"");
}

TEST_F(AgentRunEndTest, EachStepOfABuildStandsOverTheAppsWindowUntilTheTurnEnds)
{
    // An app past its first version, its window on screen.
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto appId = host::newAppOfKind("anything");
    ASSERT_TRUE(appId);
    host::selectApp(*appId);
    auto& app = host::AppControllers::shared().currentAppController();
    auto support = host::supportFolderURL();
    auto root = support.parent_path();
    auto index = app.folder() / "index.html";
    test::writeFile(root / ".gitignore", ".support/\n.claude/\nCLAUDE.md\n");
    test::writeFile(index, "<!doctype html><p>Empty</p><script>zelk.ready()</script>\n");
    auto manifest = json::parse(test::readFile(app.folder() / "app.json"));
    manifest.update({ { "name", "Weather" }, { "summary", "Today's weather" }, { "primary", "forecast" } });
    test::writeFile(app.folder() / "app.json", manifest.dump(2) + "\n");
    git(root, { "init", "-q" });
    git(root, { "add", "-A" });
    git(root, { "commit", "-q", "-m", "First" });
    test::writeFile(index, "<!doctype html><p>Hello</p><script>zelk.ready()</script>\n");
    git(root, { "commit", "-q", "-am", "Second" });
    fs::create_directories(home.home() / ".local" / "bin");
    fs::create_symlink(kAgentCLI, home.home() / ".local" / "bin" / "claude");
    app.showApp({ 600, 400 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible() && app.pageReady(); }, 30s));

    // The answer after the write waits until the overlay has been looked at.
    test::ScriptedMessagesServer server({
        writes("toolu_weather", index, "<!doctype html><p>Sunny</p><script>zelk.ready()</script>\n", support / "checks.md"),
        says("Your window shows the weather.\nCHANGE: Weather"),
    });
    server.holdTurn(1);
    for (const auto& [name, value] : test::offlineAgentEnvironment(home, paths, server))
        home.setVariable(name, value);
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    controller.sendBuildRequest("Show the weather.", {});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.isHoldingTurn(); }, 120s)) << "the agent never wrote";

    // The write's step label stands over the page, in the app's own window.
    ASSERT_FALSE(controller.run().turnSteps.empty());
    auto label = controller.run().turnSteps.back().at(1);
    EXPECT_EQ(app.workLabel(), label);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().workOverlay().has_value(); }, 20s)) << "no overlay over the page";
    EXPECT_EQ(app.window().workOverlay()->text, "Claude is still working on this app  \u00b7  " + label);

    // The turn's end takes it away.
    server.releaseHeldTurn();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.run().working; }, 240s)) << "the request never ended";
    EXPECT_EQ(app.workLabel(), std::nullopt);
    EXPECT_FALSE(app.window().workOverlay());
    EXPECT_EQ(controller.entries().back().text, "Your window shows the weather.");
}

TEST_F(AgentRunEndTest, AFirstBuildPlansInTheNewAppsOwnChatThenRecordsWhatThePersonAskedFor)
{
    // An app talked to already is current when the person makes a new one.
    defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    auto notes = host::newAppOfKind("anything");
    ASSERT_TRUE(notes);
    fs::create_directories(home.home() / ".local" / "bin");
    fs::create_symlink(kAgentCLI, home.home() / ".local" / "bin" / "claude");
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    controller.appendChatEntry({ .type = "user", .text = "A notes app" });
    controller.appendChatEntry({ .type = "zelk", .text = "Here is its plan.\n```plan\n{}\n```" });
    auto notesChat = host::supportFolderURL() / "chat.json";
    auto notesText = test::readFile(notesChat);

    // The first message of a new app: its plan comes back.
    auto plan = std::make_unique<test::ScriptedMessagesServer>(std::vector<json> { says("Here is the plan.\n```plan\n{}\n```") });
    for (const auto& [name, value] : test::offlineAgentEnvironment(home, paths, *plan))
        home.setVariable(name, value);
    controller.newAppFlow().createApp("A weather board", {}, std::nullopt);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.run().working; }, 240s)) << "the plan never came";
    ASSERT_NE(registry::currentAppId(), *notes);
    EXPECT_TRUE(controller.run().planOnly);
    ASSERT_FALSE(plan->messageRequests().empty());
    EXPECT_NE(test::textOf(plan->messageRequests().front()["messages"]).find("reply with its plan only"), std::string::npos);
    auto support = host::supportFolderURL();
    ASSERT_EQ(controller.entries().size(), 2u);
    EXPECT_EQ(controller.entries().front().text, "A weather board");
    EXPECT_NE(controller.entries().back().text.find("```plan"), std::string::npos);
    EXPECT_EQ(test::readFile(notesChat), notesText) << "the other app's chat took the message";
    // The page shows the new app's chat: the message and the plan.
    EXPECT_EQ(test::evaluateInPage(controller.webView().view(), "document.querySelectorAll('#log .msg.user').length"), "1");

    // "Build it": the version records the person's words.
    auto& app = host::AppControllers::shared().currentAppController();
    auto index = app.folder() / "index.html";
    const std::string board = "<!doctype html><p>Board</p><script>zelk.ready()</script>\n";
    test::ScriptedMessagesServer build({ writes("toolu_board", index, board, support / "checks.md"), says("The board is up.\nCHANGE: Weather board") });
    for (const auto& [name, value] : test::offlineAgentEnvironment(home, paths, build))
        home.setVariable(name, value);
    controller.sendBuildRequest("Build it", {});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.run().working; }, 240s)) << "the build never ended";
    auto root = support.parent_path();
    auto versions = registry::appVersions(root);
    ASSERT_GE(versions.size(), 2u);
    EXPECT_FALSE(versions.front().description.starts_with("Build it")) << versions.front().description;
    EXPECT_EQ(versions.front().request, "A weather board");
    EXPECT_EQ(git(root, { "status", "--porcelain" }), "");
    EXPECT_EQ(test::readFile(index), board);
    EXPECT_EQ(test::evaluateInPage(app.webView().view(), "document.querySelector('p')?.textContent"), "\"Board\"");
}

} // namespace
