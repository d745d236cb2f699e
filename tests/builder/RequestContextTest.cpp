#include "builder/RequestContext.h"

#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AccessSwitches.h"
#include "host/AppAccessPolicy.h"
#include "host/AutomationTools.h"
#include "host/HostServices.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/AccessKinds.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using builder::RequestContext;
using nlohmann::json;

// Connections, servers and offers as the stores that are not here yet would give them.
struct Sources : builder::RequestContextSources {
    std::optional<std::string> connectionsKeychainService() const override { return "app.zelkai.ZelkAI.connections"; }
    std::optional<json> loadConnectionRecord(const std::string& id) const override
    {
        auto record = records.find(id);
        return record == records.end() ? std::nullopt : std::optional(record->second);
    }
    std::string connectionServiceName(const std::string& id) const override { return id.substr(id.find('#') + 1); }
    std::vector<builder::McpServerConfig> mcpServerConfigs() const override { return servers; }
    std::vector<json> readProvidedServices(const host::HTMLExperienceWindowController& app) const override
    {
        auto found = offers.find(app.appId());
        return found == offers.end() ? std::vector<json> {} : found->second;
    }

    std::map<std::string, json> records;
    std::vector<builder::McpServerConfig> servers;
    std::map<std::string, std::vector<json>> offers;
};

// Access as the app's settings and the all-apps switches say, as the program has it.
struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const host::HTMLExperienceWindowController& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

struct RequestContextTest : testing::Test {
    RequestContextTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        // A computer with the desktop's script runner and shortcuts program.
        tools().scriptRunner = "/bin/sh";
        tools().shortcutsTool = "/bin/sh";
    }
    host::AutomationTools& tools() { return env.environment.shared<host::AutomationTools>(); }

    test::TestEnvironment env;
    Sources sources;
};

TEST_F(RequestContextTest, TheBlockOfAPieceOfATwoPieceProject)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto& controllers = host::AppControllers::shared();
    auto projectFolder = registry::projectFolderURL(project);
    test::writeFile(projectFolder / "digest" / "app.json", R"({"name":"Morning digest","window":"flow"})");
    auto digest = *host::addNewApp(project, "digest");
    controllers.setAppOn(digest, false);
    // Another app, off, that offers something with a long shape.
    auto helper = *host::newAppOfKind("anything");
    host::ExperienceSettings(helper).setAppSetting("name", "Helper for {{api}}");
    controllers.setAppOn(helper, false);
    host::selectApp(notes);
    env.loop.runUntilIdle();

    host::ExperienceSettings settings(notes);
    settings.setAccess("internet", true);
    settings.setAccess("files", true);
    settings.setAccess("screenshots", true);
    host::AccessSwitches::shared().setAccessOffForAll("screenshots", true);
    settings.setAppSetting("connections", R"({"mail": "gmail#Work"})");

    json longInput = json::object();
    for (int index = 0; index < 30; ++index)
        longInput["field" + std::to_string(100 + index)] = "text";
    sources.offers[helper] = {
        { { "name", "notes.find" }, { "description", "Finds notes for {{brand}}" }, { "input", longInput },
            { "output", { { "notes", json::array() } } }, { "changes", true } },
        { { "name", "notes.count" }, { "description", 5 }, { "output", "number" } },
    };
    for (const auto* account : { "mcp-linear#Linear", "gmail#Work", "mcp-notion#Notion" })
        env.platform.secrets.set(account, "secret", "app.zelkai.ZelkAI.connections");
    sources.records["mcp-linear#Linear"] = { { "provider", { { "mcp", "https://mcp.linear.app/sse" } } } };
    sources.servers = { { "files", "Claude Code", "npx" }, { "web", "Claude", std::nullopt } };
    env.defaults.set("MailAccounts", std::vector<std::string> { "me@example.com", "work@example.com" });
    env.platform.app.accessibilityTrusted = false;

    std::string shape = longInput.dump();
    const std::string expected = std::string("**Orvane now** (for this request; it replaces anything earlier in this conversation):\n")
        + "- Internet: on. Screenshots: off.\n"
        + "- Access on: `internet`, `files`. Off: `screenshots`, `notifications`, `ai`, `clipboard`, `typing`, `accounts`, `mcp`, "
          "`shortcuts`, `automation`, `shell`, `microphone`, `camera`, `screen`, `calendar`, `reminders`, `contacts`, `location`.\n"
        + "- This project's pieces (the one open now is `notes/`):\n"
        + "  | Folder | Name | What it is | Opens as | On |\n"
        + "  |---|---|---|---|---|\n"
        + "  | `notes/` | Notes | Notes | window | on |\n"
        + "  | `digest/` | Morning digest | New app | automation | off |\n"
        + "- What other apps on this computer offer: \n"
        + "- `notes.find` — Helper for zelk (off): Finds notes for ZelkAI. Input `" + shape.substr(0, 240) + "…` → `{\"notes\":[]}`"
          " (changes something)\n"
        + "- `notes.count` — Helper for zelk (off): . Input `{}` → `\"number\"`\n"
        + "- What the person already has: \n"
        + "- Connected to ZelkAI: Work (`accounts` `gmail`), this app uses it; Linear (web MCP `https://mcp.linear.app/sse`, name "
          "`linear`); Notion (`accounts` `mcp-notion`).\n"
        + "- This computer's Mail: accounts me@example.com, work@example.com.\n"
        + "- What this computer lets ZelkAI do: microphone allowed, camera allowed, calendar allowed, reminders allowed, contacts allowed, "
          "location allowed, screen allowed, accessibility not allowed.\n"
        + "- MCP servers on this computer: `files` (Claude Code), `web` (Claude, web: not usable yet).\n"
        + "- The person writes in Spanish: reply in Spanish.";
    EXPECT_EQ(RequestContext::buildRequestContext("Spanish", sources), expected);
}

TEST_F(RequestContextTest, EmptySourcesGiveTheFallbackWordsAndNoLanguageLine)
{
    auto notes = *host::newAppOfKind("notes");
    env.loop.runUntilIdle();
    for (const auto& entry : registry::AccessKinds::all())
        host::ExperienceSettings(notes).setAccess(entry.kind, true);
    auto block = RequestContext::buildRequestContext(std::nullopt, builder::RequestContextSources());
    const std::string tail = "- What other apps on this computer offer: nothing offered yet.\n"
                             "- What the person already has: \n"
                             "- Connected to ZelkAI: nothing connected yet.\n"
                             "- This computer's Mail: not checked (Settings › Your computer › Mail says which accounts it has).\n"
                             "- What this computer lets ZelkAI do: microphone allowed, camera allowed, calendar allowed, reminders allowed, "
                             "contacts allowed, location allowed, screen allowed, accessibility allowed.\n"
                             "- MCP servers on this computer: none.";
    ASSERT_GT(block.size(), tail.size());
    EXPECT_EQ(block.substr(block.size() - tail.size()), tail);
    EXPECT_NE(block.find(". Off: none.\n"), std::string::npos);
    EXPECT_NE(block.find("  | `notes/` | Notes | Notes | window | on |\n- What other"), std::string::npos);

    env.defaults.set("MailAccounts", json::array());
    block = RequestContext::buildRequestContext(std::nullopt, builder::RequestContextSources());
    EXPECT_NE(block.find("\n- This computer's Mail: no accounts.\n"), std::string::npos);

    // Without the desktop's tools, neither the person's shortcuts nor Mail's accounts are named.
    host::ExperienceSettings(notes).setAccess("shortcuts", false);
    tools().scriptRunner = (env.home.path() / "no-osascript").string();
    tools().shortcutsTool = (env.home.path() / "no-shortcuts").string();
    block = RequestContext::buildRequestContext(std::nullopt, builder::RequestContextSources());
    EXPECT_EQ(block.find("shortcuts"), std::string::npos) << block;
    EXPECT_EQ(block.find("Mail"), std::string::npos) << block;
    EXPECT_NE(block.find(". Off: none.\n"), std::string::npos) << "the kind this computer can't give is not listed as off";
}

TEST_F(RequestContextTest, TheProgramsSourcesReadTheOtherAppsManifests)
{
    auto notes = *host::newAppOfKind("notes");
    auto helper = *host::newAppOfKind("anything");
    host::selectApp(notes);
    env.loop.runUntilIdle();
    auto& controllers = host::AppControllers::shared();
    test::writeFile(controllers.appController(helper)->folder() / "app.json", R"({"name": "Helper", "provides": [
        "notes.text", {"name": "Notes.find"},
        {"name": "notes.count", "description": "How many", "output": {"type": "integer"}, "changes": false}]})");
    test::writeFile(controllers.appController(notes)->folder() / "app.json", R"({"provides": [{"name": "notes.own"}]})");

    EXPECT_EQ(RequestContext::otherAppsOffers(*controllers.appController(notes), builder::RequestContextSources()),
        (std::vector<std::string> { "- `notes.count` — Helper: How many. Input `{}` → `{\"type\":\"integer\"}`" }));
}

TEST_F(RequestContextTest, ThePiecesSectionNeedsAFolderNameAndStandsWithoutRows)
{
    const std::vector<std::pair<std::string, bool>> access = { { "internet", false } };
    auto withFolder = RequestContext::formatRequestContext("main", {}, false, false, access, {}, { "- x" }, std::nullopt);
    EXPECT_NE(withFolder.find("open now is `main/`):\n  | Folder | Name | What it is | Opens as | On |\n  |---|---|---|---|---|\n- What"),
        std::string::npos);
    auto without = RequestContext::formatRequestContext("", {}, false, false, access, {}, { "- x" }, std::nullopt);
    EXPECT_EQ(without.find("pieces"), std::string::npos);
    EXPECT_NE(without.find("- Access on: none. Off: `internet`.\n"), std::string::npos);

    EXPECT_EQ(RequestContext::piecesTableRow({ { "folder", "a" }, { "on", "on" } }), "  | `a/` |  |  |  | on |");
}

TEST_F(RequestContextTest, ShapeTextCutsAtTwoHundredFortyCharacters)
{
    auto textOf = [](const std::string& text) { return json(text); };
    const std::string exact(238, 'a'); // with its quotes, 240
    struct Case {
        const char* name;
        std::optional<json> value;
        std::string text;
    };
    const Case cases[] = {
        { "none", std::nullopt, "{}" },
        { "keys sorted", json { { "b", 1 }, { "a", true } }, R"({"a":true,"b":1})" },
        { "exactly 240", textOf(exact), "\"" + exact + "\"" },
        { "241", textOf(exact + "b"), "\"" + exact + "b…" },
        { "characters, not bytes", textOf(std::string(237, 'a') + "éé"), "\"" + std::string(237, 'a') + "éé…" },
        { "text that is not UTF-8", textOf("\xff"), "{}" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RequestContext::shapeText(c.value ? &*c.value : nullptr), c.text);
    }
}

} // namespace
