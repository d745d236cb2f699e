#include "builder/AgentSettings.h"

#include "core/Identity.h"
#include "core/Process.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string information(const std::string& dataFolder)
{
    nlohmann::json info = {
        { "CFBundleIdentifier", "app.zelkai.ZelkAI" },
        { "CFBundleDisplayName", "Zelk Studio" },
        { "CFBundleURLTypes", { { { "CFBundleURLSchemes", { "zelkstudio" } } } } },
        { "BrandAPI", "studio" },
        { "DataFolder", dataFolder },
    };
    return info.dump();
}

unsigned modeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The hook command as the agent runs it: a shell command line.
core::ProcessResult runHookCommand(const std::string& command, const fs::path& folder)
{
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", command };
    options.workingDirectory = folder;
    options.standardInput = R"({"stop_hook_active":false})";
    options.timeLimit = std::chrono::seconds(30);
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value());
    return result.has_value() ? result.value() : core::ProcessResult {};
}

class AgentSettingsTest : public ::testing::Test {
protected:
    test::TestEnvironment env { information("Zelk Studio") };
    fs::path support = env.paths.dataHome;
    fs::path hook = support / "Zelk Studio" / "done-gate.sh";
};

TEST_F(AgentSettingsTest, NamesTheHookInTheDataFolderAndTurnsTheAgentsSkillsOff)
{
    auto settings = nlohmann::json::parse(builder::agentSettingsJSON());
    nlohmann::json expected = {
        { "disableBundledSkills", true },
        { "hooks", { { "Stop", { { { "hooks", { { { "type", "command" }, { "command", "'" + hook.string() + "'" } } } } } } } } },
    };
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(builder::doneGatePath(env.paths, core::Identity::shared()), hook);
}

TEST_F(AgentSettingsTest, IsCompactJSON)
{
    auto text = builder::agentSettingsJSON();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find(": "), std::string::npos);
}

TEST_F(AgentSettingsTest, WritesTheHookExecutableWithTheProgramsNamesFilledIn)
{
    builder::agentSettingsJSON();
    auto text = test::readFile(hook);
    EXPECT_EQ(text.rfind("#!/bin/zsh", 0), 0u);
    EXPECT_NE(text.find("Zelk Studio's Stop hook"), std::string::npos);
    EXPECT_NE(text.find("studio.delivered('<primary id>')"), std::string::npos);
    EXPECT_EQ(text.find("{{"), std::string::npos);
    EXPECT_EQ(text, builder::doneGateScript(core::Identity::shared()));
    EXPECT_EQ(modeOf(hook), 0755u);
}

TEST_F(AgentSettingsTest, LeavesAHookThatIsAlreadyRightAlone)
{
    builder::agentSettingsJSON();
    fs::permissions(hook, fs::perms(0700), fs::perm_options::replace);
    auto written = fs::last_write_time(hook);
    fs::last_write_time(hook, written - std::chrono::hours(1));

    builder::agentSettingsJSON();
    EXPECT_EQ(modeOf(hook), 0700u);
    EXPECT_EQ(fs::last_write_time(hook), written - std::chrono::hours(1));
}

TEST_F(AgentSettingsTest, RewritesAHookWhoseTextDiffers)
{
    fs::create_directories(hook.parent_path());
    test::writeFile(hook, "#!/bin/zsh -f\nexit 0\n");
    fs::permissions(hook, fs::perms(0600), fs::perm_options::replace);

    builder::agentSettingsJSON();
    EXPECT_EQ(test::readFile(hook), builder::doneGateScript(core::Identity::shared()));
    EXPECT_EQ(modeOf(hook), 0755u);
}

TEST_F(AgentSettingsTest, AnUnwritableDataFolderStillGivesTheSettings)
{
    fs::create_directories(support);
    test::writeFile(support / "Zelk Studio", "a file where the folder should be");
    auto settings = nlohmann::json::parse(builder::agentSettingsJSON());
    EXPECT_EQ(settings["hooks"]["Stop"][0]["hooks"][0]["command"], "'" + hook.string() + "'");
    EXPECT_FALSE(fs::exists(hook));
}

TEST(AgentSettingsQuoting, QuotesEveryCharacterForTheShell)
{
    struct Case {
        const char* text;
        const char* quoted;
    };
    const Case cases[] = {
        { "/a/b", "'/a/b'" },
        { "", "''" },
        { "/it's/x", "'/it'\\''s/x'" },
        { "''", "''\\'''\\'''" },
        { "/$HOME `id` \"x\" \\n", "'/$HOME `id` \"x\" \\n'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builder::shellQuoted(c.text), c.quoted) << c.text;
}

// The data folder's name is the program's own, yet it may hold any character.
class AgentSettingsOddFolderTest : public ::testing::TestWithParam<const char*> {
protected:
    AgentSettingsOddFolderTest() { test::isolateGit(env.home); }
    test::TestEnvironment env { information(GetParam()) };
};

TEST_P(AgentSettingsOddFolderTest, GivesAHookCommandTheShellRuns)
{
    auto settings = nlohmann::json::parse(builder::agentSettingsJSON());
    std::string command = settings["hooks"]["Stop"][0]["hooks"][0]["command"];

    // In a repository with an undescribed change the hook must answer, not the shell.
    auto repo = env.home.path() / "repo";
    fs::create_directories(repo);
    test::personGit(repo, { "init", "-q" });
    test::writeFile(repo / "app.json", R"({"name": "x"})");
    auto result = runHookCommand(command, repo);
    EXPECT_EQ(result.exitCode, 2) << result.standardError;
    EXPECT_EQ(result.standardError.rfind("Not done: app.json must say what the app is", 0), 0u) << result.standardError;
}

INSTANTIATE_TEST_SUITE_P(Names, AgentSettingsOddFolderTest,
    ::testing::Values("Zelk's data", "a'b'c", "$(touch pwned) `x`", "-folder; rm -rf x", "two  spaces"));

TEST(AgentSettingsFallback, APathThatIsNotUTF8GivesSettingsWithoutTheHook)
{
    test::TestEnvironment env;
    env.home.setVariable("XDG_DATA_HOME", (env.home.home() / "share\xff").string());
    env.paths = core::Paths::fromEnvironment();
    EXPECT_EQ(builder::agentSettingsJSON(), R"({"disableBundledSkills": true})");
}

TEST(AgentPathRules, KeepTheAgentAwayFromDatabasesAndDataFolders)
{
    test::TestEnvironment env { information("Zelk Studio") };
    auto as = env.paths.dataHome.string();
    ASSERT_EQ(as.front(), '/');
    std::vector<std::string> expected = {
        "Read(/" + as + "/Zelk Studio/*.db*)",
        "Edit(/" + as + "/Zelk Studio/*.db*)",
        "Read(/" + as + "/ZelkAI/*.db*)",
        "Edit(/" + as + "/ZelkAI/*.db*)",
        "Read(/" + as + "/Zelk/**)",
        "Edit(/" + as + "/Zelk/**)",
        "Read(/" + as + "/ZelkDebug/**)",
        "Edit(/" + as + "/ZelkDebug/**)",
    };
    // Each rule starts "Read(//" or "Edit(//": the agent reads two slashes as an absolute path.
    EXPECT_EQ(builder::disallowedToolsList(), expected);
}

} // namespace
