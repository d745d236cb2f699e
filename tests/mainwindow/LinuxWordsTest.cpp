// What a person or the coding agent reads names this computer and the keys
// as this desktop has them: no "Mac" and no Command symbol.

#include "bridge/PermissionAnswers.h"
#include "builder/AgentFiles.h"
#include "builder/AppAI.h"
#include "builder/ConnectorCatalog.h"
#include "builder/DoneGateTools.h"
#include "core/Resources.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/OpenKeys.h"
#include "registry/AccessKinds.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The lines of a text that speak of the Mac or show its keys.
std::vector<std::string> macWords(std::string_view text)
{
    static const std::regex mac(R"((^|[^A-Za-z_])(Mac|macOS|MacBook)([^A-Za-z_]|$))");
    static const std::vector<std::string> symbols = { "⌘", "⌥", "⌃" };
    std::vector<std::string> found;
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        bool symbol = std::any_of(symbols.begin(), symbols.end(), [&](const auto& s) { return line.find(s) != std::string::npos; });
        if (symbol || std::regex_search(line, mac))
            found.push_back(line.substr(0, 160));
    }
    return found;
}

struct LinuxWordsTest : testing::Test {
    LinuxWordsTest() { test::isolateGit(env.home); }
    test::TestEnvironment env;
};

TEST_F(LinuxWordsTest, EmbeddedPagesScriptsGuidesAndSkillsSayThisComputer)
{
    // The chat page still reads key symbols in the agent's older replies.
    const std::vector<std::pair<std::string_view, std::string_view>> readers = {
        { "pages/chat.js", "const MODIFIER_KEYS" },
    };
    size_t checked = 0;
    for (auto path : core::resourcePaths()) {
        auto text = core::resource(path);
        ASSERT_TRUE(text) << path;
        ++checked;
        for (const auto& line : macWords(*text)) {
            bool reader = std::any_of(readers.begin(), readers.end(),
                [&](const auto& allowed) { return allowed.first == path && line.find(allowed.second) != std::string::npos; });
            EXPECT_TRUE(reader) << path << ": " << line;
        }
    }
    EXPECT_GT(checked, 50u) << "every embedded file is looked at";
}

TEST_F(LinuxWordsTest, TheAgentsFolderOfEachKindOfAppSaysThisComputer)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "clipboard", "anything-2" });
    builder::ConnectorCatalog catalog;
    builder::AgentFiles files { catalog };
    for (const char* app : { "notes", "clipboard", "anything-2" }) {
        env.defaults.set("ZelkAICurrentApp", std::string(app));
        auto& controller = host::AppControllers::shared().currentAppController();
        ASSERT_TRUE(files.writeAgentFiles(controller).has_value()) << app;
        std::vector<fs::path> written { controller.folder() / "CLAUDE.md" };
        for (const auto& entry : fs::recursive_directory_iterator(controller.folder() / ".claude" / "skills"))
            if (entry.is_regular_file())
                written.push_back(entry.path());
        EXPECT_GT(written.size(), 10u) << app;
        for (const auto& file : written)
            for (const auto& line : macWords(test::readFile(file)))
                ADD_FAILURE() << app << " " << file.filename() << ": " << line;
    }
}

TEST_F(LinuxWordsTest, RefusalsAndNoticesSayThisComputer)
{
    std::vector<std::string> sentences;
    for (const auto& kind : registry::AccessKinds::all())
        sentences.push_back(bridge::permissionDeniedText(env.environment, kind.kind));
    for (const char* keys : { "cmd+k", "k", "cmd+c" })
        sentences.push_back(mainwindow::openKeysProblem(keys, "ZelkAI", {}).value_or(""));
    builder::AppAI::Question question;
    auto none = builder::AppAI::chooseAIEngine(question, {}, "ZelkAI");
    question.images.push_back({ "image/png", "AA==" });
    auto noVision = builder::AppAI::chooseAIEngine(question, { builder::AppAI::kMacEngine }, "ZelkAI");
    for (const auto* choice : { &none, &noVision })
        if (auto* failure = std::get_if<builder::AppAI::Failure>(choice))
            sentences.push_back(failure->description);
    sentences.push_back(builder::doneGateToolsProblem(env.home.path() / "no-zsh", "").value_or(""));

    EXPECT_GT(sentences.size(), 20u);
    for (const auto& sentence : sentences) {
        EXPECT_FALSE(sentence.empty());
        EXPECT_TRUE(macWords(sentence).empty()) << sentence;
    }
}

} // namespace
