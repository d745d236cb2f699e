#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/MCPClient.h"
#include "connections/MCPFamily.h"
#include "connections/MCPWebClient.h"
#include "core/HttpClient.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "support/TestCertificates.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>

using namespace std::chrono_literals;

namespace {

using connections::Connections;
using Controller = host::HTMLExperienceWindowController;
using platform::fake::FakeAlertSheets;
using nlohmann::json;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";
constexpr int kFirst = platform::kAlertFirstButton;

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

std::optional<std::string> setting(const std::string& appId, const std::string& key)
{
    return host::ExperienceSettings(appId).appSetting(key);
}

void set(const std::string& appId, const std::string& key, const std::string& value)
{
    host::ExperienceSettings(appId).setAppSetting(key, value);
}

// A web MCP server over https that answers every request with its method's
// name, and counts the calls it was sent.
struct WebServer {
    explicit WebServer(const test::TestCertificates& certificates)
        : tls(certificates)
    {
        tls.server().Post("/mcp", [this](const httplib::Request& request, httplib::Response& response) {
            auto message = json::parse(request.body, nullptr, false);
            auto method = message.value("method", std::string());
            if (!message.contains("id")) {
                response.status = 202;
                return;
            }
            ++requests;
            json result = method == "initialize" ? json { { "protocolVersion", "2025-06-18" } }
                : method == "tools/list"         ? json { { "tools", { { { "name", "web-tool" } } } } }
                                                 : json { { "content", { { { "type", "text" }, { "text", "from the web" } } } } };
            response.set_content(json { { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", result } }.dump(), "application/json");
        });
        tls.start();
    }
    std::string url() const { return tls.address() + "/mcp"; }
    std::atomic<int> requests { 0 };
    test::TlsLoopbackServer tls;
};

// Stands for the address of the fixture's web server in a message.
const std::string kWebServer = "(the web server)";

const char* kInitialized = R"({"jsonrpc":"2.0","id":{id},"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}}}})";

// Three apps whose pages post "mcp" messages; a local server of the
// program's own list run by node, a web server on the loopback address.
struct MCPPages {
    MCPPages()
    {
        env.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
        env.defaults.set("ZelkAICreatedApps", json { "notes", "anything", "notes-2" });
        set("notes", "name", "Groceries");
        json script { { "initialize", { { { "write", std::string(kInitialized) + "\n" } } } },
            { "tools/list", { { { "write", R"({"jsonrpc":"2.0","id":{id},"result":{"tools":[{"name":"echo"}]}})" "\n" } } } },
            { "tools/call", { { { "write", R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":"from the process"}]}})" "\n" } } } } };
        env.defaults.set("ZelkAIMCPServers",
            json { { "fake", { { "command", "node" }, { "args", { std::string(ZELKAI_TESTS_DIR) + "/support/mcp-scripted-server.mjs", script.dump() } } } },
                { "remote", { { "type", "http" }, { "url", "https://remote.example/mcp" } } } });
        bridge::installBridge();
        connections::installMCPFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
    }
    ~MCPPages() { host::HostServices::shared().setAccessPolicy(nullptr); }

    Controller& app(const std::string& id)
    {
        auto* controller = host::AppControllers::shared().appController(id);
        if (!std::filesystem::exists(controller->folder() / "index.html")) {
            test::writeFile(controller->folder() / "index.html", "<p>app</p>");
            controller->clearWebCache();
            env.loop.runUntilIdle();
            // Its page says it is ready, as a running page does: the next app's load gets its turn.
            controller->setPageReady(true);
        }
        return *controller;
    }
    std::shared_ptr<platform::fake::RecordedReply> post(const std::string& appId, json body)
    {
        body["action"] = "mcp";
        auto& view = app(appId).webView();
        return test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
    }
    json settled(const std::shared_ptr<platform::fake::RecordedReply>& reply)
    {
        env.loop.runUntil([&] { return reply->answered; }, 20s);
        if (!reply->answered)
            return "no answer";
        return reply->resolved ? json::parse(reply->value) : json("refused: " + reply->value);
    }
    json call(const std::string& appId, json body) { return settled(post(appId, std::move(body))); }

    // A stored connection to the web server named `name`, granted to the app when given.
    void signIn(const std::string& name, const std::string& connectionId, std::optional<std::string> appId = "notes")
    {
        connections::AccountProvider provider;
        provider.id = "mcp-" + name;
        provider.name = name;
        provider.hosts = { "127.0.0.1" };
        provider.header = "Authorization";
        provider.prefix = "Bearer ";
        provider.mcp = web.url();
        env.platform.secrets.set(connectionId,
            json { { "provider", connections::providerDictionary(provider) }, { "token", "tok" }, { "since", 1.0 } }.dump(), kService);
        if (appId)
            Connections::grantConnection("mcp-" + name, connectionId, app(*appId));
    }
    FakeAlertSheets& alerts() { return env.platform.alerts; }

    test::TestEnvironment env;
    test::TestCertificates certificates { env.home.path() / "tls" };
    WebServer web { certificates };
};

// The value with the web server's address in place of kWebServer.
json withServer(json value, const std::string& url)
{
    if (value == kWebServer)
        return url;
    if (value.is_structured())
        for (auto& item : value)
            item = withServer(item, url);
    return value;
}

json text(const std::string& value)
{
    return { { "text", value }, { "content", { { { "type", "text" }, { "text", value } } } } };
}

TEST(MCPFamilyTest, EachCallReachesTheRightServerOnceThePersonAllowedIt)
{
    const json callFake = { { "op", "call" }, { "server", "fake" }, { "tool", "echo" }, { "args", { { "a", 1 } } } };
    struct Case {
        const char* what;
        std::function<void(MCPPages&)> before;
        json body;
        json expected;
        std::function<void(MCPPages&)> after;
    };
    const std::vector<Case> cases {
        { "servers with nothing of the app's", [](MCPPages& p) { p.env.defaults.remove("ZelkAIMCPServers"); }, { { "op", "servers" } },
            json::array(), {} },
        { "servers: local ones, then the web ones",
            [](MCPPages& p) {
                set("notes", "mcpServers", "fake");
                p.signIn("docs", "mcp-docs");
            },
            { { "op", "servers" } },
            json::array({ { { "name", "fake" }, { "from", "ZelkAI" }, { "supported", true }, { "allowed", true } },
                { { "name", "remote" }, { "from", "ZelkAI" }, { "supported", false }, { "allowed", false } },
                { { "name", "docs" }, { "from", "docs (signed in)" }, { "supported", true }, { "allowed", true }, { "url", kWebServer } } }),
            {} },
        { "a web server hides a local one of its name and takes its calls", [](MCPPages& p) { p.signIn("fake", "mcp-fake"); },
            { { "op", "tools" }, { "server", "fake" } }, json::array({ { { "name", "web-tool" } } }),
            [](MCPPages& p) {
                auto listed = p.call("notes", { { "op", "servers" } });
                ASSERT_EQ(listed.size(), 2u) << listed;
                EXPECT_EQ(listed[0]["name"], "remote");
                EXPECT_EQ(listed[1]["from"], "fake (signed in)");
                EXPECT_TRUE(p.alerts().shown.empty());
            } },
        { "a web entry of another client", {}, { { "op", "call" }, { "server", "remote" }, { "tool", "t" } },
            "refused: remote is a web MCP server: connect it with zelk.mcp.connect(its address) behind a button",
            [](MCPPages& p) { EXPECT_TRUE(p.alerts().shown.empty()); } },
        { "a web server with the access off",
            [](MCPPages& p) {
                p.signIn("docs", "mcp-docs");
                host::ExperienceSettings("notes").setAccess("mcp", false);
            },
            { { "op", "tools" }, { "server", "docs" } }, "refused: MCP tools are off for this app (Settings › Access)",
            [](MCPPages& p) { EXPECT_TRUE(p.alerts().shown.empty()); } },
        { "an unknown server", {}, { { "op", "tools" }, { "server", "nothing" } },
            "refused: no MCP server called nothing: zelk.mcp.servers() lists them", {} },
        { "no server", {}, { { "op", "tools" } }, "refused: no MCP server called ?: zelk.mcp.servers() lists them", {} },
        { "first use: allowed, then called",
            [](MCPPages& p) { p.alerts().script = { kFirst }; }, callFake, text("from the process"),
            [](MCPPages& p) {
                ASSERT_EQ(p.alerts().shown.size(), 1u);
                const auto& alert = p.alerts().shown[0];
                EXPECT_EQ(alert.message, "Let Groceries use fake?");
                EXPECT_EQ(alert.informative, "It's one of your MCP servers (from ZelkAI). Groceries will run it on this computer and use its tools "
                                             "directly, like Claude does:\n\nnode "
                        + std::string(ZELKAI_TESTS_DIR) + "/support/mcp-scripted-server.mjs " + alert.informative.substr(alert.informative.find('{')));
                EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Allow", "Don't Allow" }));
                EXPECT_EQ(setting("notes", "mcpServers"), "fake");
                EXPECT_EQ(setting("notes", "mcp"), "on");
            } },
        { "first use refused, or closed", [](MCPPages& p) { p.alerts().script = { FakeAlertSheets::kClose }; }, callFake,
            "refused: the person didn't allow fake",
            [](MCPPages& p) {
                EXPECT_EQ(setting("notes", "mcpServers"), std::nullopt);
                p.alerts().script = { kFirst + 1 };
                EXPECT_EQ(p.call("notes", { { "op", "tools" }, { "server", "fake" } }), "refused: the person didn't allow fake");
            } },
        { "allowed but the access is off: asked again",
            [](MCPPages& p) {
                set("notes", "mcpServers", "fake");
                p.alerts().script = { kFirst };
            },
            { { "op", "tools" }, { "server", "fake" } }, json::array({ { { "name", "echo" } } }),
            [](MCPPages& p) {
                EXPECT_EQ(p.alerts().shown.size(), 1u);
                EXPECT_EQ(setting("notes", "mcp"), "on");
                EXPECT_EQ(setting("notes", "mcpServers"), "fake");
            } },
        { "an unknown op to a local server starts it", [](MCPPages& p) { set("notes", "mcpServers", "fake"); set("notes", "mcp", "on"); },
            { { "op", "run" }, { "server", "fake" } }, "refused: mcp: servers, tools or call",
            [](MCPPages& p) { EXPECT_NE(connections::MCPClient::mcpClientFor(connections::mcpServerConfigs()[0], "notes").processId(), -1); } },
        { "an unknown op to a web server", [](MCPPages& p) { p.signIn("docs", "mcp-docs"); }, { { "op", "run" }, { "server", "docs" } },
            "refused: mcp: connect, servers, tools or call", {} },
        { "a call without a tool", [](MCPPages& p) { p.signIn("docs", "mcp-docs"); }, { { "op", "call" }, { "server", "docs" } },
            "refused: call(server, tool, args)", {} },
        { "a web call", [](MCPPages& p) { p.signIn("docs", "mcp-docs"); }, { { "op", "call" }, { "server", "docs" }, { "tool", "t" } },
            text("from the web"), {} },
        { "a web server disconnected in Settings is gone, and so is its client",
            [](MCPPages& p) {
                p.signIn("docs", "mcp-docs");
                EXPECT_EQ(p.call("notes", { { "op", "tools" }, { "server", "docs" } }), json::array({ { { "name", "web-tool" } } }));
                EXPECT_NE(connections::MCPWebClient::cachedWebClient("notes", "docs"), nullptr);
                Connections::disconnectConnection("mcp-docs");
            },
            { { "op", "tools" }, { "server", "docs" } }, "refused: no MCP server called docs: zelk.mcp.servers() lists them",
            [](MCPPages&) { EXPECT_EQ(connections::MCPWebClient::cachedWebClient("notes", "docs"), nullptr); } },
        { "connect over http", {}, { { "op", "connect" }, { "url", "http://mcp.example.com/mcp" } },
            "refused: connect(url): the server's https address, e.g. https://mcp.example.com/mcp", {} },
        { "connect without a host", {}, { { "op", "connect" }, { "url", "https:///mcp" } },
            "refused: connect(url): the server's https address, e.g. https://mcp.example.com/mcp", {} },
        { "connect in a test run: a name with a space gives way to the address's",
            [](MCPPages& p) { p.app("notes").setTesting(true); },
            { { "op", "connect" }, { "url", "https://mcp.linear.app/sse" }, { "options", { { "name", "my docs" } } } }, nullptr,
            [](MCPPages& p) {
                EXPECT_EQ(p.call("notes", { { "op", "connect" }, { "url", "https://mcp.linear.app/sse" }, { "options", { { "name", "My-Docs" } } } }),
                    nullptr);
                EXPECT_EQ(p.app("notes").testLog(),
                    (std::vector<std::string> { "sign in to linear MCP (the person signs in in their browser)",
                        "sign in to my-docs MCP (the person signs in in their browser)" }));
                EXPECT_TRUE(p.alerts().shown.empty());
            } },
        { "connect twice", [](MCPPages& p) { p.signIn("docs", "mcp-docs"); },
            { { "op", "connect" }, { "url", "https://127.0.0.1/mcp" }, { "options", { { "name", "docs" } } } }, json { { "name", "docs" } },
            [](MCPPages& p) {
                p.app("notes").setTesting(true);
                EXPECT_EQ(p.call("notes", { { "op", "connect" }, { "url", "https://127.0.0.1/mcp" }, { "options", { { "name", "docs" }, { "again", true } } } }),
                    nullptr);
                EXPECT_EQ(p.app("notes").testLog(), std::vector<std::string> { "sign in to docs MCP (the person signs in in their browser)" });
            } },
        { "test run: an allowed server's tool is logged and still called",
            [](MCPPages& p) {
                set("notes", "mcpServers", "fake");
                set("notes", "mcp", "on");
                p.app("notes").setTesting(true);
            },
            callFake, text("from the process"),
            [](MCPPages& p) { EXPECT_EQ(p.app("notes").testLog(), std::vector<std::string> { "MCP fake.echo" }); } },
        { "test run: a server not yet allowed", [](MCPPages& p) { p.app("notes").setTesting(true); }, callFake,
            "refused: in a test fake isn't allowed yet: the person allows it the first time",
            [](MCPPages& p) {
                EXPECT_EQ(p.app("notes").testLog(), std::vector<std::string> { "MCP fake (the person allows it)" });
                EXPECT_TRUE(p.alerts().shown.empty());
            } },
        { "test run: a web call is logged and made",
            [](MCPPages& p) {
                p.signIn("docs", "mcp-docs");
                p.app("notes").setTesting(true);
            },
            { { "op", "call" }, { "server", "docs" }, { "tool", "t" } }, text("from the web"),
            [](MCPPages& p) { EXPECT_EQ(p.app("notes").testLog(), std::vector<std::string> { "MCP docs.t" }); } },
        { "without asking: another app's connection is lent",
            [](MCPPages& p) {
                p.signIn("docs", "mcp-docs", "anything");
                Connections::setConnectionsWithoutAsking(true);
            },
            { { "op", "connect" }, { "url", kWebServer }, { "options", { { "name", "docs" } } } }, json { { "name", "docs" } },
            [](MCPPages& p) {
                EXPECT_TRUE(p.alerts().shown.empty());
                EXPECT_EQ(setting("notes", "connections"), R"({"mcp-docs":"mcp-docs"})");
                EXPECT_EQ(setting("notes", "mcp"), "on");
            } },
        { "the connection alert names the apps using it; closing refuses",
            [](MCPPages& p) {
                p.signIn("docs", "mcp-docs", "anything");
                Connections::grantConnection("mcp-docs", "mcp-docs", p.app("notes-2"));
                p.alerts().script = { FakeAlertSheets::kClose };
            },
            { { "op", "connect" }, { "url", kWebServer }, { "options", { { "name", "docs" } } } },
            "refused: the person didn't let this app use their docs connection",
            [](MCPPages& p) {
                ASSERT_EQ(p.alerts().shown.size(), 1u);
                EXPECT_EQ(p.alerts().shown[0].message, "Let Groceries use your docs connection?");
                EXPECT_NE(p.alerts().shown[0].informative.find(" before (New app, Notes 2 use it). Groceries will"), std::string::npos)
                    << p.alerts().shown[0].informative;
                EXPECT_EQ(setting("notes", "connections"), std::nullopt);
            } },
        { "another account signs in anew",
            [](MCPPages& p) {
                p.signIn("docs", "mcp-docs", "anything");
                p.alerts().script = { kFirst + 2 };
            },
            { { "op", "connect" }, { "url", kWebServer }, { "options", { { "name", "docs" } } } }, json { { "name", "docs" } },
            [](MCPPages& p) {
                EXPECT_EQ(p.alerts().shown.size(), 1u);
                EXPECT_EQ(setting("notes", "connections"), R"({"mcp-docs":"mcp-docs#2"})");
                EXPECT_EQ(setting("anything", "connections"), R"({"mcp-docs":"mcp-docs"})");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MCPPages pages;
        if (c.before)
            c.before(pages);
        EXPECT_EQ(pages.call("notes", withServer(c.body, pages.web.url())), withServer(c.expected, pages.web.url()));
        if (c.after)
            c.after(pages);
    }
}

TEST(MCPFamilyTest, AnAlertAnsweredAfterTheAppClosedSaysSo)
{
    struct Case {
        const char* what;
        bool web;
        int response;
    };
    for (const auto& c : std::vector<Case> { { "another account", true, kFirst + 2 }, { "allowed first use", false, kFirst } }) {
        SCOPED_TRACE(c.what);
        MCPPages pages;
        json body = { { "op", "tools" }, { "server", "fake" } };
        if (c.web) {
            pages.signIn("docs", "mcp-docs", "anything");
            body = { { "op", "connect" }, { "url", pages.web.url() }, { "options", { { "name", "docs" } } } };
        }
        auto reply = pages.post("notes", body);
        ASSERT_TRUE(pages.alerts().isWaiting());
        host::AppControllers::shared().dropController("notes").reset();
        pages.alerts().answer(c.response);
        EXPECT_EQ(pages.settled(reply), "refused: the app closed");
        EXPECT_EQ(setting("notes", "mcpServers"), std::nullopt);
    }
}

TEST(MCPFamilyTest, AnAlertIsASheetOnlyOnAVisibleWindowOfWindowStyle)
{
    MCPPages pages;
    test::fake(pages.app("notes").window()).show();
    pages.alerts().script = { kFirst + 1, kFirst + 1 };
    EXPECT_EQ(pages.call("notes", { { "op", "tools" }, { "server", "fake" } }), "refused: the person didn't allow fake");
    EXPECT_EQ(pages.call("anything", { { "op", "tools" }, { "server", "fake" } }), "refused: the person didn't allow fake");
    ASSERT_EQ(pages.alerts().shown.size(), 2u);
    EXPECT_EQ(pages.alerts().shown[0].parent, &pages.app("notes").window());
    EXPECT_EQ(pages.alerts().shown[1].parent, nullptr);
}

} // namespace
