#include "builder/AgentFiles.h"
#include "builder/ApiSkills.h"

#include "host/AppControllers.h"
#include "host/AutomationTools.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "core/Resources.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/GitTestSupport.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

// A program whose names differ from every placeholder's, so a fill shows.
std::string informationJSON()
{
    return R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"Brenthaw",)"
           R"("CFBundleShortVersionString":"0.1.0","CFBundleURLTypes":[{"CFBundleURLSchemes":["brent"]}],)"
           R"("BrandAPI":"orb","DataFolder":"ZelkAI"})";
}

constexpr const char* kNewGitignore = ".zelk\n.zelk/\n.support/\n.claude/\nCLAUDE.md\nindex.backup-*.html\n";

struct Catalog : builder::ConnectorCatalog {
    std::vector<builder::KnownService> services;
    std::vector<builder::KnownService> knownServices() const override { return services; }
};

struct AgentFilesTest : testing::Test {
    AgentFilesTest()
    {
        test::isolateGit(env.home);
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "clipboard", "anything-2" });
        setCurrentApp("notes");
        setFlags(nlohmann::json::object());
    }

    void setCurrentApp(const std::string& appId) { env.defaults.set("ZelkAICurrentApp", appId); }
    void setFlags(const nlohmann::json& flags)
    {
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(flags));
    }
    host::HTMLExperienceWindowController& current() { return host::AppControllers::shared().currentAppController(); }

    // Makes the app the piece "main" of a new project, before its controller exists; the project's folder.
    static fs::path makeProject(const std::string& appId)
    {
        auto project = registry::newProject();
        registry::addAppToProject(appId, "main", project, registry::FolderNaming::KeepName);
        return registry::projectFolderURL(project);
    }

    static std::vector<fs::path> writtenFiles(const fs::path& folder)
    {
        std::vector<fs::path> files { folder / "CLAUDE.md", folder / ".gitignore" };
        for (const auto& entry : fs::recursive_directory_iterator(folder / ".claude" / "skills"))
            if (entry.path().filename() == "SKILL.md")
                files.push_back(entry.path());
        return files;
    }

    static std::vector<std::string> commitSubjects(const fs::path& folder)
    {
        std::istringstream log(test::personGit(folder, { "log", "--format=%s" }));
        std::vector<std::string> subjects;
        for (std::string line; std::getline(log, line);)
            subjects.push_back(line);
        return subjects;
    }

    test::TestEnvironment env { informationJSON() };
    Catalog catalog;
    builder::AgentFiles files { catalog };
};

TEST_F(AgentFilesTest, ANewFolderGetsEveryFileAndOneStartingPointAndASecondCallWritesNothing)
{
    ASSERT_TRUE(files.writeAgentFiles().has_value());
    auto folder = current().folder();

    EXPECT_EQ(readFile(folder / "CLAUDE.md").rfind("# Brenthaw experience folder\n", 0), 0u);
    EXPECT_EQ(readFile(folder / ".gitignore"), kNewGitignore);
    EXPECT_EQ(commitSubjects(folder), std::vector<std::string> { "Starting point" });
    // The agent's files stay out of the first version; the app's own are in it.
    auto tracked = test::personGit(folder, { "ls-files" });
    EXPECT_NE(tracked.find("app.json"), std::string::npos);
    EXPECT_EQ(tracked.find("CLAUDE.md"), std::string::npos);
    EXPECT_EQ(tracked.find(".claude"), std::string::npos);

    auto written = writtenFiles(folder);
    std::set<std::string> skills;
    for (const auto& file : written)
        if (file.filename() == "SKILL.md")
            skills.insert(file.parent_path().filename().string());
    std::set<std::string> expected { "zelk-design-sidebar", "zelk-design-lists", "zelk-design-shortcuts" };
    for (const auto& skill : builder::apiSkillTable())
        expected.insert(std::string(skill.name));
    EXPECT_EQ(skills, expected);

    // Dated in the past, so that any rewrite shows.
    const auto past = fs::file_time_type::clock::now() - 24h;
    for (const auto& file : written)
        fs::last_write_time(file, past);
    ASSERT_TRUE(files.writeAgentFiles().has_value());
    for (const auto& file : written)
        EXPECT_EQ(fs::last_write_time(file), past) << file;
    EXPECT_EQ(commitSubjects(folder).size(), 1u);
}

TEST_F(AgentFilesTest, APieceWritesTheProjectInstructionsIntoTheProjectFolder)
{
    auto project = makeProject("notes");
    ASSERT_TRUE(files.writeAgentFiles().has_value());
    auto piece = current().folder();
    ASSERT_EQ(piece, project / "main");

    auto instructions = readFile(project / "CLAUDE.md");
    EXPECT_EQ(instructions.rfind("# This project\n", 0), 0u);
    // The lone app's instructions follow the preamble whole.
    auto appInstructions = files.instructionText(current().app().guide(), "en", false);
    EXPECT_NE(instructions.find(appInstructions), std::string::npos);
    EXPECT_TRUE(fs::exists(project / ".claude" / "skills" / "zelk-api-files" / "SKILL.md"));
    EXPECT_TRUE(fs::exists(project / ".git"));
    EXPECT_EQ(readFile(project / ".gitignore"), kNewGitignore);
    for (const char* name : { "CLAUDE.md", ".claude", ".git", ".gitignore" })
        EXPECT_FALSE(fs::exists(piece / name)) << name;
}

TEST_F(AgentFilesTest, ThePlansAndDraftsSectionsFollowTheFlags)
{
    struct Case {
        const char* name;
        nlohmann::json flags;
        bool plans;
        bool drafts;
    };
    const Case cases[] = {
        { "both absent", nlohmann::json::object(), true, true },
        { "diagrams off", { { "plan_diagram", false } }, false, false },
        { "diagrams off, drafts on", { { "plan_diagram", false }, { "plan_draft", true } }, false, false },
        { "drafts off", { { "plan_draft", false } }, true, false },
        { "diagrams on, drafts off", { { "plan_diagram", true }, { "plan_draft", false } }, true, false },
        { "not Booleans", { { "plan_diagram", 2 }, { "plan_draft", "false" } }, true, true },
        { "diagrams 0", { { "plan_diagram", 0 } }, false, false },
        { "drafts 0", { { "plan_diagram", 1 }, { "plan_draft", 0 } }, true, false },
    };
    auto guide = host::AppGuide::ofKind("notes");
    auto filled = files.fillTemplate(*core::resource("builder/instructions/app-folder.md"), guide, "en");
    for (const auto& c : cases) {
        setFlags(c.flags);
        auto text = files.instructionText(guide, "en", false);
        ASSERT_EQ(text.rfind(filled, 0), 0u) << c.name;
        auto sections = text.substr(filled.size());
        EXPECT_EQ(sections.rfind("\n## Plans: show what you'll build, before building it\n", 0) == 0, c.plans) << c.name;
        EXPECT_EQ(sections.find("a draft instead, below)") != std::string::npos, c.drafts) << c.name;
        EXPECT_EQ(sections.find("\n\n### Something to look at: a draft instead of the diagram\n") != std::string::npos,
            c.drafts) << c.name;
        if (!c.plans) {
            EXPECT_EQ(sections, "") << c.name;
        }
        EXPECT_EQ(sections.find("{{"), std::string::npos) << c.name;
    }
}

TEST_F(AgentFilesTest, EveryKindsInstructionsAreFilledAndNumberTheirRules)
{
    for (const char* appId : { "notes", "clipboard", "anything-2" }) {
        for (bool piece : { false, true }) {
            SCOPED_TRACE(std::string(appId) + (piece ? " as a piece" : ""));
            auto guide = host::AppGuide::ofKind(registry::appKind(appId)->id);
            EXPECT_FALSE(guide.what.empty());
            EXPECT_FALSE(guide.dataRule.empty());
            auto text = files.instructionText(guide, "es", piece);
            // No placeholder is left, nor any other double brace.
            EXPECT_EQ(text.find("{{"), std::string::npos);
            EXPECT_NE(text.find("You are personalizing **Brenthaw**, " + guide.what + ", for the person"), std::string::npos);
            EXPECT_NE(text.find("**This app is in Spanish** (`\"language\": \"es\"`"), std::string::npos);
            EXPECT_NE(text.find("**The Brenthaw logo is `.support/icons/sticker.svg`**"), std::string::npos);
            EXPECT_NE(text.find("## The API: `window.orb`"), std::string::npos);
            // The guide's own rule 6 sits between rules 5 and 7, each at a line's start.
            auto rules = text.find("\n## Rules\n");
            ASSERT_NE(rules, std::string::npos);
            size_t at = rules;
            for (int rule = 1; rule <= 12; ++rule) {
                at = text.find("\n" + std::to_string(rule) + ". ", at);
                ASSERT_NE(at, std::string::npos) << "rule " << rule;
            }
            EXPECT_LT(at, text.find("\n## Look like Brenthaw\n"));
        }
    }
}

TEST_F(AgentFilesTest, FillingFollowsTheFixedOrder)
{
    catalog.services = { { "Linear", "https://mcp.linear.app/sse" }, { "Telegram", std::nullopt }, { "Blank", "" },
        { "Notion", "https://mcp.notion.com/mcp" } };
    host::AppGuide guide;
    guide.what = "{{brand}} on {{api}} in {{language}}";
    guide.extra = "{{internetRule}}";
    struct Case {
        const char* text;
        std::string language;
        std::string filled;
    };
    const Case cases[] = {
        // A guide text is filled by the later steps, not by the earlier ones.
        { "{{what}}", "en", "Brenthaw on orb in en" },
        { "{{extra}}", "en", "{{internetRule}}" },
        // The language goes in before the program's names are filled.
        { "{{language}}", "{{brand}}", "Brenthaw" },
        { "{{languageName}}", "es", "Spanish" },
        { "{{languageName}}", "pt-BR", "Portuguese" },
        { "{{languageName}}", "xx", "xx" },
        { "{{connectors}}", "en", "Linear `https://mcp.linear.app/sse`, Notion `https://mcp.notion.com/mcp`" },
        { "{{accessNow}}", "en", "What's on now is in **Orvane now**, at the top of the request." },
        { "{{brandIcon}} {{scheme}}://x {{draftNote}} {{Brand}} {{ api }}", "en",
            "sticker brent://x {{draftNote}} {{Brand}} {{ api }}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(files.fillTemplate(c.text, guide, c.language), c.filled) << c.text;

    auto rule = files.fillTemplate("{{internetRule}}", guide, "en");
    EXPECT_EQ(rule.rfind("**Internet and screenshots:** whether this app has them now is in **Orvane now**", 0), 0u);
    EXPECT_NE(rule.find("`orb.on('screenshot'"), std::string::npos);
    EXPECT_EQ(rule.find("{{"), std::string::npos);

    catalog.services.clear();
    EXPECT_EQ(files.fillTemplate("[{{connectors}}]", guide, "en"), "[]");
}

TEST_F(AgentFilesTest, SkillDocumentsHaveTheFrontMatterAndFilledText)
{
    auto documents = files.apiSkillDocuments(host::AppGuide::ofKind("clipboard"), "en");
    ASSERT_EQ(documents.size(), 12u);
    for (const auto& skill : builder::apiSkillTable()) {
        SCOPED_TRACE(std::string(skill.name));
        auto text = documents.at(std::string(skill.name));
        std::istringstream lines(text);
        std::vector<std::string> head;
        for (std::string line; head.size() < 8 && std::getline(lines, line);)
            head.push_back(line);
        ASSERT_EQ(head.size(), 8u);
        auto description = files.fillTemplate(skill.description, {}, "en");
        EXPECT_EQ(head[0], "---");
        EXPECT_EQ(head[1], "name: \"" + std::string(skill.name) + "\"");
        EXPECT_EQ(head[2], "description: \"" + description + "\"");
        EXPECT_EQ(head[3], "user-invocable: false");
        EXPECT_EQ(head[4], "---");
        EXPECT_EQ(head[5], "");
        EXPECT_EQ(head[6], "# " + files.fillTemplate(skill.title, {}, "en"));
        EXPECT_EQ(head[7], "");
        EXPECT_GT(text.size(), 400u);
        EXPECT_EQ(text.find("{{"), std::string::npos);
        EXPECT_EQ(text.find("zelk."), std::string::npos);
    }
    EXPECT_NE(documents.at("zelk-api-services").find("The catalog's servers: \n"), std::string::npos);

    EXPECT_EQ(builder::apiSkillLabel("zelk-api-files"), std::optional<std::string_view>("files and the clipboard"));
    EXPECT_EQ(builder::apiSkillLabel("zelk-api-overlay"), std::optional<std::string_view>("drawing on the screen"));
    EXPECT_EQ(builder::apiSkillLabel("zelk-design-lists"), std::nullopt);
}

TEST_F(AgentFilesTest, CallsThatDriveADesktopToolAreTaughtOnlyWhereTheToolIsThere)
{
    auto tools = env.home.path() / "tools";
    fs::create_directories(tools);
    writeFile(tools / "runs", "#!/bin/sh\n");
    fs::permissions(tools / "runs", fs::perms::owner_all);
    writeFile(tools / "plain", "not a program\n");
    struct Case {
        const char* name;
        fs::path scriptRunner;
        fs::path shortcutsTool;
        bool applescript;
        bool shortcuts;
    };
    const Case cases[] = {
        { "neither", tools / "missing", tools / "missing", false, false },
        { "both", tools / "runs", tools / "runs", true, true },
        { "scripts only", tools / "runs", tools / "plain", true, false },
        { "shortcuts only", tools, tools / "runs", false, true },
    };
    auto& automation = env.environment.shared<host::AutomationTools>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        automation.scriptRunner = c.scriptRunner.string();
        automation.shortcutsTool = c.shortcutsTool.string();
        auto guide = files.apiSkillDocuments(current().app().guide(), "en").at("zelk-api-mac-apps");
        auto instructions = files.instructionText(current().app().guide(), "en", false);
        EXPECT_EQ(guide.find("{{"), std::string::npos);
        EXPECT_EQ(guide.find("orb.applescript") != std::string::npos, c.applescript);
        EXPECT_EQ(guide.find("orb.shortcuts") != std::string::npos, c.shortcuts);
        EXPECT_EQ(guide.find("ACCESS: shortcuts") != std::string::npos, c.shortcuts);
        EXPECT_EQ(instructions.find("mcp, shortcuts, automation") != std::string::npos, c.shortcuts);
        EXPECT_NE(instructions.find(c.shortcuts ? "mcp, shortcuts, automation" : "mcp, automation"), std::string::npos);
        // The table's rows follow each other, with nothing left where a row went.
        EXPECT_NE(guide.find("|---|---|\n| `orb." + std::string(c.shortcuts ? "shortcuts" : "shell")), std::string::npos);
        std::string inTests = std::string("return null: `shell`") + (c.shortcuts ? ", `shortcuts.run`" : "")
            + (c.applescript ? ", `applescript`" : "") + ".\n";
        EXPECT_NE(guide.find(inTests), std::string::npos) << guide;
    }
}

TEST_F(AgentFilesTest, AnExistingRepositorysGitignoreGetsTheAgentLineOnce)
{
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        { "no final line break", "node_modules", "node_modules\n.claude/\n" },
        { "final line break", ".support/\n", ".support/\n.claude/\n" },
        { "empty", "", ".claude/\n" },
        { "already named", ".zelk\n.claude/\n*.log", ".zelk\n.claude/\n*.log" },
        { "named inside another line", "cache/.claude/tmp\n", "cache/.claude/tmp\n" },
    };
    auto folder = current().folder();
    fs::create_directories(folder);
    test::personGit(folder, { "init", "-q" });
    for (const auto& c : cases) {
        writeFile(folder / ".gitignore", c.before);
        const auto past = fs::file_time_type::clock::now() - 24h;
        fs::last_write_time(folder / ".gitignore", past);
        ASSERT_TRUE(files.writeAgentFiles().has_value()) << c.name;
        EXPECT_EQ(readFile(folder / ".gitignore"), c.after) << c.name;
        if (c.before == c.after) {
            EXPECT_EQ(fs::last_write_time(folder / ".gitignore"), past) << c.name;
        }
    }
    // A repository that exists gets no commit of its own.
    EXPECT_EQ(test::personGit(folder, { "rev-list", "--all" }), "");

    // One that cannot be read as text is left alone, without an error.
    writeFile(folder / ".gitignore", "caf\xe9\n");
    EXPECT_TRUE(files.writeAgentFiles().has_value());
    EXPECT_EQ(readFile(folder / ".gitignore"), "caf\xe9\n");
    fs::remove(folder / ".gitignore");
    fs::create_directory(folder / ".gitignore");
    EXPECT_TRUE(files.writeAgentFiles().has_value());
}

TEST_F(AgentFilesTest, AnInstructionFileThatCannotBeWrittenStopsBeforeAnythingElse)
{
    auto folder = current().folder();
    fs::create_directories(folder / "CLAUDE.md");
    writeFile(folder / "CLAUDE.md" / "keep", "a folder in the way");

    auto result = files.writeAgentFiles();
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message().empty());
    for (const char* name : { ".claude", ".gitignore", ".git" })
        EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST_F(AgentFilesTest, ANewGitignoreThatCannotBeWrittenIsAnErrorAndNoRepositoryIsMade)
{
    auto folder = current().folder();
    fs::create_directories(folder / ".gitignore" / "in-the-way");

    auto result = files.writeAgentFiles();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(fs::exists(folder / "CLAUDE.md"));
    EXPECT_TRUE(fs::exists(folder / ".claude" / "skills" / "zelk-api-ai" / "SKILL.md"));
    EXPECT_FALSE(fs::exists(folder / ".git"));
}

} // namespace
