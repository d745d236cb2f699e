#include "connections/Connections.h"
#include "connections/MCPServers.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::MCPServers::Server;
using nlohmann::json;

struct MCPServersTest : testing::Test {
    test::TestEnvironment env;

    void SetUp() override { env.defaults.set("ZelkAICreatedApps", json { "notes", "anything", "notes-2" }); }

    void desktopFile(std::string_view text) { test::writeFile(env.paths.configHome / "Claude" / "claude_desktop_config.json", text); }
    void agentFile(std::string_view text) { test::writeFile(env.paths.home / ".claude.json", text); }
    static host::HTMLExperienceWindowController& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    static std::optional<std::string> setting(const std::string& id, const std::string& key)
    {
        return host::ExperienceSettings(id).appSetting(key);
    }
};

TEST_F(MCPServersTest, NoFilesAndNoOwnListGiveNoServers)
{
    EXPECT_TRUE(connections::mcpServerConfigs().empty());
    // Files that are no use are skipped, each on its own.
    desktopFile(R"({"mcpServers": [{"command": "x"}]})");
    agentFile("{ not json");
    EXPECT_TRUE(connections::mcpServerConfigs().empty());
}

TEST_F(MCPServersTest, EntriesAreReadByTheSameRulesInEverySource)
{
    agentFile(R"({"projects": {"/x": {}}, "mcpServers": {
        "plain": {"command": "npx", "args": ["-y", "server-files"], "env": {"TOKEN": "t"}},
        "typed": {"type": "stdio", "command": "uvx", "args": []},
        "web": {"type": "http", "url": "https://mcp.example.com/mcp", "command": "ignored"},
        "capitals": {"type": "STDIO", "command": "node"},
        "type-number": {"type": 3, "command": "node"},
        "no-command": {"args": ["a"]},
        "command-number": {"command": 5},
        "args-with-number": {"command": "node", "args": ["a", 1]},
        "args-string": {"command": "node", "args": "a b"},
        "env-with-number": {"command": "node", "env": {"A": "1", "B": 2}},
        "not-an-object": "node server.js"
    }})");
    struct Case {
        const char* name;
        std::optional<std::string> command;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        { "args-string", "node", {}, {} },
        { "args-with-number", "node", {}, {} },
        { "capitals", std::nullopt, {}, {} },
        { "command-number", std::nullopt, {}, {} },
        { "env-with-number", "node", {}, {} },
        { "no-command", std::nullopt, { "a" }, {} },
        { "plain", "npx", { "-y", "server-files" }, { { "TOKEN", "t" } } },
        { "type-number", "node", {}, {} },
        { "typed", "uvx", {}, {} },
        { "web", std::nullopt, {}, {} },
    };
    auto servers = connections::mcpServerConfigs();
    ASSERT_EQ(servers.size(), std::size(cases));
    for (size_t i = 0; i < servers.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(servers[i], (Server { c.name, "Claude Code", c.command, c.args, c.env })) << c.name;
    }
    EXPECT_TRUE(servers[6].isSupported());
    EXPECT_FALSE(servers[9].isSupported());
}

TEST_F(MCPServersTest, LaterSourcesReplaceEarlierEntriesWhole)
{
    desktopFile(R"({"mcpServers": {
        "both": {"command": "desktop", "args": ["d"], "env": {"D": "1"}},
        "all": {"command": "desktop"},
        "desktop-only": {"command": "d"}}})");
    agentFile(R"({"mcpServers": {"both": {"command": "agent"}, "all": {"command": "agent", "args": ["a"]}}})");
    env.defaults.set("ZelkAIMCPServers", json::parse(R"({"all": {"type": "http"}, "own": {"command": "o"}, "skipped": "x"})"));
    auto servers = connections::mcpServerConfigs();
    std::vector<Server> expected {
        { "all", "ZelkAI", std::nullopt, {}, {} },
        { "both", "Claude Code", "agent", {}, {} },
        { "desktop-only", "Claude", "d", {}, {} },
        { "own", "ZelkAI", "o", {}, {} },
    };
    EXPECT_EQ(servers, expected);

    // A trial run reads the own list's twin, and the files as they are.
    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    env.defaults.set("ZelkAIMCPServers.trial", json::parse(R"({"trial": {"command": "t"}})"));
    std::vector<std::string> names;
    for (const auto& server : connections::mcpServerConfigs())
        names.push_back(server.name);
    EXPECT_EQ(names, (std::vector<std::string> { "all", "both", "desktop-only", "trial" }));
}

TEST_F(MCPServersTest, NamesSortByUnicodeScalarsOnceComposed)
{
    // "é" written as e and a combining accent sorts as the one scalar U+00E9.
    agentFile(R"({"mcpServers": {"b": {}, "Zed": {}, "a": {}, "e\u0301t\u00e9": {}, "f": {}, "\u00e9a": {}, "_x": {}, "10": {}, "9": {}}})");
    std::vector<std::string> names;
    for (const auto& server : connections::mcpServerConfigs())
        names.push_back(server.name);
    EXPECT_EQ(names, (std::vector<std::string> { "10", "9", "Zed", "_x", "a", "b", "f", "\u00e9a", "e\u0301t\u00e9" }));
}

TEST_F(MCPServersTest, TheAllowedListSplitsAtCommasOnly)
{
    struct Case {
        const char* stored;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "", {} },
        { "files", { "files" } },
        { "files,,docs,", { "files", "docs" } },
        { "files, docs", { "files", " docs" } },
        { "files,files", { "files", "files" } },
    };
    for (const auto& c : cases) {
        // Stored as written: the setter would trim the ends.
        env.defaults.set("ZelkAIApp.notes", json { { "mcpServers", c.stored } });
        EXPECT_EQ(connections::appMCPServerNames(app("notes")), c.names) << c.stored;
    }
}

TEST_F(MCPServersTest, AllowingAddsTheNameOnceAndTurnsMCPAccessOn)
{
    int accessPosts = 0;
    env.notifications.addObserver(host::ExperienceSettings::kAccessDidChange, nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { ++accessPosts; });
    std::vector<std::string> applied;
    host::AccessSwitches::shared().setAccessChangeApplier(
        [&](const std::string& appId, const std::string& kind, bool on) { applied.push_back(appId + " " + kind + (on ? " on" : " off")); });

    ASSERT_TRUE(connections::allowMCPServer("files", app("notes")).has_value());
    EXPECT_EQ(setting("notes", "mcpServers"), "files");
    EXPECT_EQ(setting("notes", "mcp"), "on");
    EXPECT_EQ(applied, std::vector<std::string> { "notes mcp on" });
    EXPECT_EQ(accessPosts, 1);

    ASSERT_TRUE(connections::allowMCPServer("docs", app("notes")).has_value());
    ASSERT_TRUE(connections::allowMCPServer("files", app("notes")).has_value());
    EXPECT_EQ(setting("notes", "mcpServers"), "files,docs");
    EXPECT_EQ(accessPosts, 1) << "access was already on";

    // Already allowed, access switched off since: the list stays, the access comes back.
    host::ExperienceSettings("notes").setAccess("mcp", false);
    accessPosts = 0;
    ASSERT_TRUE(connections::allowMCPServer("docs", app("notes")).has_value());
    EXPECT_EQ(setting("notes", "mcpServers"), "files,docs");
    EXPECT_EQ(setting("notes", "mcp"), "on");
    EXPECT_EQ(accessPosts, 1);
}

TEST_F(MCPServersTest, AllowingWhileMCPIsOffForEveryAppClearsThatSwitch)
{
    auto& switches = host::AccessSwitches::shared();
    host::ExperienceSettings("anything").setAccess("mcp", true);
    switches.setAccessOffForAll("mcp", true);
    ASSERT_FALSE(host::ExperienceSettings("anything").hasAccess("mcp"));
    ASSERT_TRUE(connections::allowMCPServer("files", app("notes")).has_value());
    EXPECT_FALSE(switches.accessOffForAll("mcp"));
    EXPECT_TRUE(host::ExperienceSettings("notes").hasAccess("mcp"));
    EXPECT_TRUE(host::ExperienceSettings("anything").hasAccess("mcp"));
}

TEST_F(MCPServersTest, ANameHoldingACommaIsNeverAllowed)
{
    host::ExperienceSettings("notes").setAppSetting("mcpServers", std::string("docs"));
    auto refused = connections::allowMCPServer("a,b", app("notes"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "a,b can't be allowed: its name holds a comma");
    EXPECT_EQ(setting("notes", "mcpServers"), "docs");
    EXPECT_EQ(setting("notes", "mcp"), std::nullopt);
    EXPECT_EQ(connections::appMCPServerNames(app("notes")), std::vector<std::string> { "docs" });
}

TEST_F(MCPServersTest, SignedInServersComeFromMCPGrantsWithAnAddress)
{
    auto store = [&](const std::string& id, const json& provider) {
        json record { { "token", "t" }, { "since", 1.0 } };
        if (!provider.is_null())
            record["provider"] = provider;
        env.platform.secrets.set(id, record.dump(), connections::Connections::connectionsKeychainService());
    };
    store("mcp-linear", { { "id", "mcp-linear" }, { "mcp", "https://mcp.linear.app/mcp" } });
    store("mcp-notion#2", { { "id", "mcp-notion" }, { "mcp", "https://mcp.notion.com/mcp" } });
    store("mcp-bare", nullptr);
    store("mcp-word", { { "mcp", "not an address" } });
    store("mcp-number", { { "mcp", 5 } });
    store("github", { { "id", "github" }, { "mcp", "https://api.github.com" } });
    env.platform.secrets.set("mcp-text", "not json", connections::Connections::connectionsKeychainService());
    host::ExperienceSettings("notes").setAppSetting("connections", json {
        { "mcp-linear", "mcp-linear" }, { "mcp-notion", "mcp-notion#2" }, { "mcp-bare", "mcp-bare" }, { "mcp-word", "mcp-word" },
        { "mcp-number", "mcp-number" }, { "mcp-gone", "mcp-gone" }, { "mcp-text", "mcp-text" }, { "github", "github" } }.dump());
    EXPECT_EQ(connections::signedInMCPServers(app("notes")),
        (std::map<std::string, std::string> { { "linear", "https://mcp.linear.app/mcp" }, { "notion", "https://mcp.notion.com/mcp" } }));
    EXPECT_TRUE(connections::signedInMCPServers(app("anything")).empty());
}

TEST_F(MCPServersTest, AReusedParseNeverOutlivesAChangeOfTheFile)
{
    using connections::MCPServers::Parse;
    auto file = env.paths.home / ".claude.json";
    auto names = [] {
        std::vector<std::string> found;
        for (const auto& server : connections::mcpServerConfigs(Parse::ReuseWhileUnchanged))
            found.push_back(server.name);
        return found;
    };
    auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    auto write = [&](const char* name, bool old) {
        agentFile(std::string(R"({"mcpServers": {")") + name + R"(": {}}})");
        if (old)
            std::filesystem::last_write_time(file, hourAgo);
    };

    // Written just now, then again in place with the same size.
    write("aaa", false);
    EXPECT_EQ(names(), std::vector<std::string> { "aaa" });
    write("bbb", false);
    EXPECT_EQ(names(), std::vector<std::string> { "bbb" });
    // An old file, then written in place with its time set back as it was.
    write("ccc", true);
    EXPECT_EQ(names(), std::vector<std::string> { "ccc" });
    EXPECT_EQ(names(), std::vector<std::string> { "ccc" });
    write("ddd", true);
    EXPECT_EQ(names(), std::vector<std::string> { "ddd" });
    // Another file of the same size and time put in its place.
    auto other = env.paths.home / "other.json";
    test::writeFile(other, R"({"mcpServers": {"eee": {}}})");
    std::filesystem::last_write_time(other, hourAgo);
    std::filesystem::rename(other, file);
    EXPECT_EQ(names(), std::vector<std::string> { "eee" });
    std::filesystem::remove(file);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(connections::mcpServerConfigs(Parse::Fresh), connections::mcpServerConfigs(Parse::ReuseWhileUnchanged));
}

TEST(MCPServerId, TheHostsFirstUncommonPieceInSafeCharacters)
{
    struct Case {
        const char* address;
        const char* id;
    };
    const Case cases[] = {
        { "https://mcp.linear.app/sse", "linear" },
        { "https://api.githubcopilot.com/mcp/", "githubcopilot" },
        { "https://www.Notion.so", "notion" },
        { "https://mcp.api.dev.io", "server" },
        { "https://ai..so", "server" },
        { "not an address", "server" },
        { "mailto:someone@example.com", "server" },
        { "file:///tmp/x", "server" },
        { "http://127.0.0.1:8080/mcp", "127" },
        { "https://my_tools.example.com", "mytools" },
        { "https://xn--bcher-kva.example/mcp", "xn--bcher-kva" },
        { "wss://stream.example.org", "stream" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(connections::mcpServerId(c.address), c.id) << c.address;
}

} // namespace
