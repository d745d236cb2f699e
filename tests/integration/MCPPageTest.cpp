#include "app/ServiceWiring.h"
#include "bridge/AppSecrets.h"
#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/MCPClient.h"
#include "connections/MCPWebClient.h"
#include "core/HttpClient.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/AlertFixture.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/OrvanePage.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/AlertSheets.h"
#include "platform/WebView.h"
#include "support/ProcessGroup.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

// Last: the X headers' macros would rewrite the test framework's names.
#include <gdk/gdkx.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const std::string kFixture = std::string(ZELKAI_TESTS_DIR) + "/support/mcp-stdio-server.mjs";

// The program's services on the real desktop, with the coding agent's
// configuration naming the SDK's stdio server and a keyring of the test's own.
struct MCPPageTest : testing::Test, test::DesktopEnvironment {
    MCPPageTest()
        : DesktopEnvironment("app.zelkai.MCPPageTest", R"({"CFBundleIdentifier":"app.zelkai.MCPPageTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
        test::writeFile(home.home() / ".claude.json",
            json { { "mcpServers", { { "tools", { { "command", "node" }, { "args", { kFixture, ZELKAI_NPM_DIR } } } } } } }.dump());
    }

    // Starts the page's expression; its settled value lands in the answer given.
    void start(platform::WebView& page, const std::string& expression, std::shared_ptr<std::optional<json>> answer)
    {
        page.callAsyncFunction("return JSON.stringify(await (" + expression + ").catch((error) => ({error: error.message})));", "{}",
            [answer](core::Result<std::string> result) {
                *answer = result.has_value() ? json::parse(json::parse(result.value()).get<std::string>()) : json { { "failed", result.error().message() } };
            });
    }
    // Answers the first-use alert with its first button, Allow.
    void allowInAlert(const std::string& message, std::string* informative = nullptr)
    {
        GtkWidget* alert = nullptr;
        ASSERT_TRUE(test::runMainLoopUntil([&] { return (alert = test::alertSaying(message)) && gtk_widget_get_mapped(alert); }, 30s)) << "no alert";
        if (informative) {
            gchar* text = nullptr;
            g_object_get(alert, "secondary-text", &text, nullptr);
            *informative = text ? text : "";
            g_free(text);
        }
        // A click on the button, as the person would.
        GtkWidget* allow = gtk_dialog_get_widget_for_response(GTK_DIALOG(alert), platform::kAlertFirstButton);
        ASSERT_NE(allow, nullptr);
        int x = 0, y = 0;
        ASSERT_TRUE(gtk_widget_translate_coordinates(allow, alert, gtk_widget_get_allocated_width(allow) / 2,
            gtk_widget_get_allocated_height(allow) / 2, &x, &y));
        // Where the alert is on the screen once the window manager has
        // centred it (it maps it in the corner first).
        int left = 0, top = 0;
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            gdk_window_get_origin(gtk_widget_get_window(alert), &left, &top);
            int middle = left + gtk_widget_get_allocated_width(alert) / 2;
            return std::abs(middle - gdk_window_get_width(gdk_get_default_root_window()) / 2) <= 2;
        }, 10s)) << "the alert was never centred";
        ASSERT_TRUE(test::xdotool({ "mousemove", std::to_string(left + x), std::to_string(top + y), "click", "1" }));
        EXPECT_TRUE(test::runMainLoopUntil([&] { return test::alertSaying(message) == nullptr; }, 10s)) << "the click never reached the alert";
    }
    std::vector<int> servers() { return test::processesRunning("node " + kFixture + " " + ZELKAI_NPM_DIR); }

    test::TestKeyring keyring;
};

TEST_F(MCPPageTest, ALocalServerRunsOnceAllowedStopsWithTheAccessAndLeavesWithTheApp)
{
    app::installServices(environment);
    auto appId = *host::newAppOfKind("anything");
    auto* controller = host::AppControllers::shared().cachedController(appId);
    ASSERT_TRUE(controller && test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << "the page never became ready";
    auto& page = controller->webView().view();

    EXPECT_EQ(test::awaitedValueInPage(page, "zelk.mcp.servers()"),
        json::parse(R"([{"name":"tools","from":"Claude Code","supported":true,"allowed":false}])"));
    EXPECT_EQ(test::awaitedValueInPage(page, "zelk.secrets.set('token', 'abc')"), true);

    auto called = std::make_shared<std::optional<json>>();
    start(page, "zelk.mcp.call('tools', 'echo', {text: 'hello'})", called);
    std::string informative;
    ASSERT_NO_FATAL_FAILURE(allowInAlert("Let New app use tools?", &informative));
    EXPECT_EQ(informative, "It's one of your MCP servers (from Claude Code). New app will run it on this computer and use its tools directly, "
                           "like Claude does:\n\nnode " + kFixture + " " + ZELKAI_NPM_DIR);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return called->has_value(); }, 60s)) << "the call never settled";
    EXPECT_EQ((**called)["text"], "hello") << **called;
    EXPECT_EQ(host::ExperienceSettings(appId).appSetting("mcpServers"), "tools");
    auto running = servers();
    ASSERT_EQ(running.size(), 1u);

    // Switching the app's MCP tools off ends the server's process group.
    host::ExperienceSettings(appId).setAccess("mcp", false);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::livingMembers(running[0]) == 0; }, 20s));

    // Asked again, allowed again: a new process answers.
    called->reset();
    start(page, "zelk.mcp.call('tools', 'add', {a: 2, b: 3})", called);
    ASSERT_NO_FATAL_FAILURE(allowInAlert("Let New app use tools?"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return called->has_value(); }, 60s)) << "the call never settled";
    EXPECT_EQ((**called)["text"], "5") << **called;
    running = servers();
    ASSERT_EQ(running.size(), 1u);

    // Removing the app leaves no grant, secret or process of it.
    auto secrets = bridge::appSecretsService(appId);
    host::deleteApp(appId);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::livingMembers(running[0]) == 0; }, 20s));
    EXPECT_TRUE(servers().empty());
    EXPECT_TRUE(test::TestKeyring::itemPaths({ "service", secrets }).empty());
    auto grants = host::ExperienceSettings(appId).appSetting("connections");
    EXPECT_TRUE(!grants || *grants == "{}") << *grants;
}

TEST_F(MCPPageTest, AWebServerConnectedFromAPageWorksUntilSettingsDisconnectsIt)
{
    // The SDK's Streamable HTTP server on https, answering without a token.
    test::TestCertificates certificates { home.home() / "tls" };
    home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
    core::ChildProcess server { loop };
    int port = 0;
    std::string serverErrors;
    core::ProcessOptions options;
    options.arguments = { "node", std::string(ZELKAI_TESTS_DIR) + "/support/mcp-web-server.mjs", ZELKAI_NPM_DIR,
        certificates.certificateFile.string(), certificates.keyFile.string(), "open" };
    options.endsWithParent = true;
    core::ChildProcess::Handlers handlers;
    handlers.standardOutputLine = [&port](const std::string& line) {
        auto said = json::parse(line, nullptr, false);
        if (said.is_object() && said.contains("port"))
            port = said["port"].get<int>();
    };
    handlers.standardErrorLine = [&serverErrors](const std::string& line) { serverErrors += line + "\n"; };
    ASSERT_TRUE(server.start(options, handlers).has_value());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return port != 0; }, 30s)) << serverErrors;
    const auto address = "https://127.0.0.1:" + std::to_string(port) + "/mcp";

    app::installServices(environment);
    auto appId = *host::newAppOfKind("anything");
    auto* controller = host::AppControllers::shared().cachedController(appId);
    ASSERT_TRUE(controller && test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << "the page never became ready";
    auto& page = controller->webView().view();
    auto inPage = [&](const std::string& expression) {
        auto answer = std::make_shared<std::optional<json>>();
        start(page, expression, answer);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer->has_value(); }, 60s)) << expression << " never settled";
        return answer->value_or(json());
    };

    EXPECT_EQ(inPage("zelk.mcp.connect('" + address + "', {name: 'Docs'})"), json::parse(R"({"name":"docs"})")) << serverErrors;
    auto servers = inPage("zelk.mcp.servers()");
    ASSERT_EQ(servers.size(), 2u) << servers;
    EXPECT_EQ(servers[1], (json { { "name", "docs" }, { "from", "docs (signed in)" }, { "supported", true }, { "allowed", true }, { "url", address } }));
    auto tools = inPage("zelk.mcp.tools('docs')");
    ASSERT_TRUE(tools.is_array()) << tools;
    EXPECT_NE(tools.dump().find("\"echo\""), std::string::npos) << tools;
    EXPECT_EQ(inPage("zelk.mcp.call('docs', 'echo', {text: 'over https'})")["text"], "over https");
    const auto appKey = connections::MCPClient::appKey(appId);
    EXPECT_NE(connections::MCPWebClient::cachedWebClient(appKey, "docs"), nullptr);

    // A second connection the app holds, of a service with a key.
    auto github = connections::builtInProviders().at("github");
    ASSERT_EQ(connections::Connections::saveConnection(github, "first"), "github");
    ASSERT_EQ(connections::Connections::saveConnection(github, "second"), "github#2");
    connections::Connections::grantConnection("github", "github#2", *controller);
    host::ExperienceSettings(appId).setAccess("accounts", true);

    // Disconnects both from the Settings page, as the person would.
    auto& window = mainwindow::PersonalizeWindowController::shared();
    mainwindow::PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
    mainwindow::showSettingsPage(window);
    auto& settings = mainwindow::OrvaneSettings::shared();
    using mainwindow::OrvaneDialog;
    for (const std::string key : { "mcp-docs", "github#2" }) {
        const auto button = "document.querySelector('[data-disconnect=\"" + key + "\"]')";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(settings.webView(), button + " !== null") == "true"; }, 30s))
            << "no Disconnect button for " << key;
        test::evaluateInPage(settings.webView(), button + ".click(), true");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() != nullptr; }, 10s)) << "no confirmation for " << key;
        auto& sheet = *OrvaneDialog::current()->cover();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(sheet, "document.querySelector('.btn.go') !== null") == "true"; }, 20s));
        EXPECT_NE(test::evaluateInPage(sheet, "document.body.textContent").find("New app"), std::string::npos) << key;
        // Clicked after the script returns: the click closes the sheet's own page.
        test::evaluateInPage(sheet, "setTimeout(() => document.querySelector('.btn.go').click()), true");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() == nullptr; }, 10s)) << "the confirmation stayed";
    }

    EXPECT_EQ(inPage("zelk.mcp.call('docs', 'echo', {text: 'again'})"),
        (json { { "error", "no MCP server called docs: zelk.mcp.servers() lists them" } }));
    EXPECT_EQ(connections::MCPWebClient::cachedWebClient(appKey, "docs"), nullptr);
    EXPECT_EQ(inPage("zelk.accounts.fetch('github', 'https://api.github.com/user')"),
        (json { { "error", "github isn't connected: zelk.accounts.connect('github') first (behind a button)" } }));
    const std::string service = "app.zelkai.MCPPageTest.connections";
    for (const std::string gone : { "mcp-docs", "github#2" })
        EXPECT_TRUE(test::TestKeyring::itemPaths({ "service", service, "account", gone }).empty()) << gone;
    EXPECT_FALSE(test::TestKeyring::itemPaths({ "service", service, "account", "github" }).empty());
    auto grants = json::parse(host::ExperienceSettings(appId).appSetting("connections").value_or("{}"));
    EXPECT_FALSE(grants.contains("mcp-docs")) << grants;
    EXPECT_FALSE(grants.contains("github")) << grants;
}

} // namespace
