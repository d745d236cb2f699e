#include "mainwindow/SettingsState.h"

#include <gtest/gtest.h>

#include <chrono>

namespace mainwindow {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json serviceNamed(const json& state, const std::string& id)
{
    for (const auto& entry : state["services"])
        if (entry["id"] == id)
            return entry;
    return nullptr;
}

std::vector<std::string> idsOf(const json& list)
{
    std::vector<std::string> ids;
    for (const auto& entry : list)
        ids.push_back(entry.contains("id") ? entry["id"].get<std::string>() : entry["name"].get<std::string>());
    return ids;
}

TEST(SettingsStateTest, ConnectionsProgramsAndRememberedServicesMakeOneEntryPerKey)
{
    SettingsInputs inputs;
    inputs.connections = {
        { "github#work", "GitHub (2)", { "Notes" }, std::nullopt },
        { "github#home", "GitHub", {}, "Dec 1, 2026" },
        { "mcp-Linear Tracker", "Linear Tracker", { "Board" }, std::nullopt },
    };
    inputs.apps = {
        { "Planner", { "linear tracker", "Calculator" }, {} },
        { "Board", { "Linear Tracker" }, {} },
    };
    // Only "Linear Tracker" is an outside program that is installed.
    inputs.isOutsideProgram = [](const std::string& name) { return normalizedServiceKey(name) == "lineartracker"; };
    inputs.servicesSeen = { { "oldmail", { "Old Mail", "Old Mail" } } };
    inputs.serviceIcon = [](const std::string& key, const std::string& program) -> std::optional<std::string> {
        if (key == "oldmail" && program == "Old Mail")
            return "data:image/png;base64,AAAA";
        return std::nullopt;
    };

    auto made = makeSettingsState(inputs);
    const auto& state = made.state;
    EXPECT_EQ(idsOf(state["services"]), (std::vector<std::string> { "github", "lineartracker", "oldmail" }));

    auto github = serviceNamed(state, "github");
    EXPECT_EQ(github["name"], "GitHub");
    ASSERT_EQ(github["connections"].size(), 2u);
    EXPECT_EQ(github["connections"][0]["key"], "github#home");
    EXPECT_EQ(github["connections"][0]["since"], "Dec 1, 2026");
    EXPECT_EQ(github["connections"][1]["key"], "github#work");
    EXPECT_FALSE(github["connections"][1].contains("since"));
    EXPECT_FALSE(github.contains("icon"));

    auto linear = serviceNamed(state, "lineartracker");
    EXPECT_EQ(linear["connections"].size(), 1u);
    EXPECT_EQ(linear["via"], json({ "Board", "Planner" }));
    EXPECT_EQ(linear["macApp"], "Linear Tracker");

    // Remembered and no longer used: listed with empty lists and its picture.
    auto old = serviceNamed(state, "oldmail");
    EXPECT_EQ(old["connections"], json::array());
    EXPECT_EQ(old["via"], json::array());
    EXPECT_EQ(old["app"], "Old Mail");
    EXPECT_EQ(old["icon"], "data:image/png;base64,AAAA");

    // The first program name seen is remembered; a program not installed is not.
    EXPECT_TRUE(made.seenChanged);
    EXPECT_EQ(made.servicesSeen.at("lineartracker"), (SeenService { "linear tracker", "linear tracker" }));
    EXPECT_FALSE(made.servicesSeen.contains("calculator"));
    EXPECT_EQ(state["controlled"], json({ { { "name", "Calculator" }, { "icon", nullptr } }, { { "name", "Linear Tracker" }, { "icon", nullptr } },
                                        { { "name", "linear tracker" }, { "icon", nullptr } } }));

    // A second render finds it remembered already.
    inputs.servicesSeen = made.servicesSeen;
    EXPECT_FALSE(makeSettingsState(inputs).seenChanged);
}

TEST(SettingsStateTest, ControlledProgramsAreCutToTwelveInSortedOrder)
{
    SettingsInputs inputs;
    SettingsApp app { "Driver", {}, {} };
    for (char letter = 'n'; letter >= 'a'; --letter)
        app.automationApps.push_back(std::string("Program ") + letter);
    inputs.apps = { app, { "Second", { "Program a" }, {} } };
    inputs.programIcon = [](const std::string& name) -> std::optional<std::string> {
        if (name == "Program b")
            return "data:image/png;base64,Qg==";
        return std::nullopt;
    };
    auto state = makeSettingsState(inputs).state;
    ASSERT_EQ(state["controlled"].size(), 12u);
    EXPECT_EQ(state["controlled"][0]["name"], "Program a");
    EXPECT_EQ(state["controlled"][1]["icon"], "data:image/png;base64,Qg==");
    EXPECT_EQ(state["controlled"][11]["name"], "Program l");
    // Nothing is installed here, so no program became a service.
    EXPECT_EQ(state["services"], json::array());
}

TEST(SettingsStateTest, TheDirectoryLeavesOutServicesInUseAndMarksRecentEntriesNew)
{
    auto now = std::chrono::system_clock::time_point(1800000000s);
    SettingsInputs inputs;
    inputs.now = now;
    inputs.connections = { { "mcp-notion#a", "Notion", {}, std::nullopt } };
    inputs.categories = { "Work", "Home" };
    inputs.knownServices = {
        { "Notion", "Notion", "Pages", "Work", 1, now - 24h, true },
        { "four", "Four", "Four days old", "Work", 0, now - 96h, true },
        { "six", "Six", "Six days old", "Home", 2, now - 144h, false },
        { "later", "Later", "Dated ahead", "Home", 0, now + 24h, false },
        { "undated", "Undated", "No date", "Home", 0, std::nullopt, false },
    };
    auto state = makeSettingsState(inputs).state;
    EXPECT_EQ(idsOf(state["directory"]), (std::vector<std::string> { "four", "six", "later", "undated" }));
    EXPECT_EQ(state["directory"][0]["new"], true);
    EXPECT_EQ(state["directory"][0]["how"], "signin");
    EXPECT_EQ(state["directory"][1]["new"], false);
    EXPECT_EQ(state["directory"][1]["how"], "key");
    EXPECT_EQ(state["directory"][1]["popular"], 2);
    EXPECT_EQ(state["directory"][2]["new"], true);
    EXPECT_EQ(state["directory"][3]["new"], false);
    EXPECT_EQ(state["directory"][3]["icon"], nullptr);
    EXPECT_EQ(state["categories"], json({ "Work", "Home" }));
}

TEST(SettingsStateTest, AccessRowsTakeTheSystemsAnswers)
{
    SettingsInputs inputs;
    inputs.apps = { { "One", {}, { "camera", "internet" } }, { "Two", {}, { "camera" } } };
    inputs.accessibilityTrusted = true;
    inputs.offForAll = { "shell" };
    inputs.resetKinds = { "contacts" };
    inputs.permissionStatus = [](const std::string& kind) {
        if (kind == "microphone")
            return bridge::PermissionState::Refused;
        if (kind == "location")
            return bridge::PermissionState::NotAsked;
        return bridge::PermissionState::Allowed;
    };
    auto state = makeSettingsState(inputs).state;
    ASSERT_EQ(state["access"].size(), 20u);
    std::map<std::string, json> rows;
    for (const auto& row : state["access"])
        rows[row["kind"]] = row;

    struct Case {
        std::string kind;
        std::string state;
        bool mac;
    };
    for (const auto& c : std::vector<Case> { { "internet", "on", false }, { "shell", "blocked", false }, { "accessibility", "on", true },
             { "notifications", "on", true }, { "camera", "on", true }, { "microphone", "off", true }, { "location", "unasked", true },
             { "contacts", "reset", true }, { "typing", "on", false } }) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(rows[c.kind]["state"], c.state);
        EXPECT_EQ(rows[c.kind]["mac"], c.mac);
    }
    EXPECT_EQ(rows["camera"]["users"], json({ "One", "Two" }));
    EXPECT_EQ(rows["typing"]["icon"], "keyboard");
    EXPECT_EQ(rows["notifications"]["color"], "red");
    EXPECT_FALSE(rows["internet"].contains("color"));

    inputs.accessibilityTrusted = false;
    inputs.notificationsDenied = true;
    state = makeSettingsState(inputs).state;
    EXPECT_EQ(state["access"][4]["state"], "off");
    EXPECT_EQ(state["access"][12]["state"], "off");
    auto accessibility = [](const json& state) {
        for (const auto& row : state["access"])
            if (row["kind"] == "accessibility")
                return row;
        return json();
    };
    EXPECT_EQ(accessibility(state)["state"], "off");
    EXPECT_FALSE(accessibility(state).contains("why"));

    // A desktop that never allows it says why on its row.
    inputs.accessibilityRefusal = "this session shows no other program";
    state = makeSettingsState(inputs).state;
    EXPECT_EQ(accessibility(state)["why"], "this session shows no other program");
}

TEST(SettingsStateTest, UpdatesVersionMailAndTheRestHaveTheirDefaults)
{
    SettingsInputs inputs;
    auto state = makeSettingsState(inputs).state;
    EXPECT_EQ(state.size(), 14u);
    EXPECT_EQ(state["updates"], nullptr);
    EXPECT_EQ(state["version"], "");
    EXPECT_EQ(state["usage"], true);
    EXPECT_EQ(state["mode"], "light");
    EXPECT_EQ(state["mail"], json({ { "accounts", nullptr } }));
    EXPECT_EQ(state["mcp"], json::array());

    inputs.updates = false;
    inputs.version = "0.1.0";
    inputs.dark = true;
    inputs.mailAccounts = std::vector<std::string> {};
    inputs.mailDenied = true;
    state = makeSettingsState(inputs).state;
    EXPECT_EQ(state["updates"], false);
    EXPECT_EQ(state["version"], "0.1.0");
    EXPECT_EQ(state["mode"], "dark");
    EXPECT_EQ(state["mail"], json({ { "accounts", json::array() }, { "denied", true } }));
}

TEST(SettingsStateTest, WhatThisComputerCantGiveIsNotOffered)
{
    SettingsInputs inputs;
    inputs.mailReadable = false;
    inputs.mailAccounts = std::vector<std::string> { "Work" };
    inputs.notOffered = { "shortcuts" };
    inputs.offForAll = { "shortcuts" };
    auto state = makeSettingsState(inputs).state;
    EXPECT_EQ(state["mail"], nullptr) << "no row to check Mail's accounts with";
    std::vector<std::string> kinds;
    for (const auto& row : state["access"])
        kinds.push_back(row["kind"]);
    auto expected = accessKinds();
    std::erase(expected, "shortcuts");
    EXPECT_EQ(kinds, expected);
}

TEST(SettingsStateTest, MCPServersShowTheirCommandWithoutSecrets)
{
    struct Case {
        std::string command;
        std::vector<std::string> arguments;
        std::string shown;
    };
    const std::string hidden = "\u2022\u2022\u2022";
    for (const auto& c : std::vector<Case> {
             { "npx", { "-y", "server" }, "npx -y server" },
             { "npx", { "-y", "@modelcontextprotocol/server-filesystem", "/home/me/Documents" },
                 "npx -y @modelcontextprotocol/server-filesystem /home/me/Documents" },
             { "server", { "--token", "abc", "--port", "8080" }, "server --token " + hidden + " --port 8080" },
             { "server", { "--api-key=xyz", "--name=docs" }, "server --api-key=" + hidden + " --name=docs" },
             { "env", { "GITHUB_TOKEN=ghp_1", "LEVEL=debug", "node", "x.js" }, "env GITHUB_TOKEN=" + hidden + " LEVEL=" + hidden + " node x.js" },
             { "proxy", { "https://me:pa55@db.example.com/mcp" }, "proxy https://" + hidden + "@db.example.com/mcp" },
             { "proxy", { "https://db.example.com/mcp" }, "proxy https://db.example.com/mcp" },
             { "tool", { "0123456789abcdef0123456789abcdef" }, "tool " + hidden },
             { "tool", { "--header", "Authorization: Bearer sk-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789" },
                 "tool --header Authorization: Bearer " + hidden },
             { "tool", { "--password" }, "tool --password" },
             { "", { "  run " }, "run" },
         }) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(shownCommandLine(c.command, c.arguments), c.shown);
    }

    SettingsInputs inputs;
    inputs.mcpServers = { { "files", "Claude Code", "npx", { "-y", "server" } }, { "remote", "Claude", std::nullopt, {} } };
    auto state = makeSettingsState(inputs).state;
    EXPECT_EQ(state["mcp"], json({ { { "name", "files" }, { "from", "Claude Code" }, { "supported", true }, { "runs", "npx -y server" } },
                                { { "name", "remote" }, { "from", "Claude" }, { "supported", false }, { "runs", "" } } }));
}

TEST(SettingsStateTest, ServiceKeysAreNormalized)
{
    for (const auto& [text, key] : std::vector<std::pair<std::string, std::string>> {
             { "MCP-Linear Tracker#2", "lineartracker" }, { "GitHub", "github" }, { "a#b#c", "a" }, { "xmcp-y", "xmcp-y" } })
        EXPECT_EQ(normalizedServiceKey(text), key) << text;
}

} // namespace
} // namespace mainwindow
