// What a person or the coding agent reads names this computer, its places and
// the keys as this desktop has them: no "Mac", none of its settings, file
// manager, keyring or package folders, and no Command symbol.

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

#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The lines of a text that speak of the Mac, its places and tools, or show its keys.
std::vector<std::string> macWords(std::string_view text)
{
    static const std::regex mac(R"((^|[^A-Za-z_])(Mac|macOS|MacBook|System Settings|System Preferences|Finder|Keychain|Homebrew)([^A-Za-z_]|$))");
    static const std::vector<std::string> literal = { "⌘", "⌥", "⌃", "/opt/homebrew", "the Shortcuts app", "Privacy & Security" };
    std::vector<std::string> found;
    std::istringstream lines { std::string(text) };
    for (std::string line; std::getline(lines, line);) {
        bool named = std::any_of(literal.begin(), literal.end(), [&](const auto& s) { return line.find(s) != std::string::npos; });
        if (named || std::regex_search(line, mac))
            found.push_back(line.substr(0, 160));
    }
    return found;
}

// The UTF-8 form of a "\\uXXXX" escape at the start of `text`, as the compiler reads it.
std::optional<std::string> universalCharacter(std::string_view text)
{
    if (text.size() < 6 || text.substr(0, 2) != "\\u" || !std::all_of(text.begin() + 2, text.begin() + 6, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    auto code = static_cast<unsigned>(std::stoul(std::string(text.substr(2, 4)), nullptr, 16));
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

// The string literals of a C++ source, comments and #include lines left out.
std::vector<std::string> stringLiterals(std::string_view source)
{
    std::vector<std::string> literals;
    size_t at = 0;
    auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    while (at < source.size()) {
        char c = source[at];
        if (source.substr(at, 2) == "//") {
            at = source.find('\n', at);
        } else if (source.substr(at, 2) == "/*") {
            at = source.find("*/", at);
            at = at == std::string_view::npos ? at : at + 2;
        } else if (c == '#' && source.substr(at, 8) == "#include") {
            at = source.find('\n', at);
        } else if (c == 'R' && source.substr(at + 1, 1) == "\"" && (at == 0 || !isWordChar(source[at - 1]))) {
            auto open = source.find('(', at);
            if (open == std::string_view::npos)
                break;
            std::string close = ")" + std::string(source.substr(at + 2, open - at - 2)) + "\"";
            auto end = source.find(close, open);
            if (end == std::string_view::npos)
                break;
            literals.emplace_back(source.substr(open + 1, end - open - 1));
            at = end + close.size();
        } else if (c == '"' || (c == '\'' && (at == 0 || !std::isxdigit(static_cast<unsigned char>(source[at - 1]))))) {
            std::string text;
            size_t end = at + 1;
            for (; end < source.size() && source[end] != c && source[end] != '\n'; ++end) {
                if (auto symbol = universalCharacter(source.substr(end))) {
                    text += *symbol;
                    end += 5;
                    continue;
                }
                if (source[end] == '\\' && end + 1 < source.size())
                    text += source[end++];
                text += source[end];
            }
            if (c == '"')
                literals.push_back(std::move(text));
            at = end + 1;
        } else {
            ++at;
        }
    }
    return literals;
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

TEST(LinuxWordsSourceTest, StringLiteralsFindTheTextsOfASource)
{
    // The reader itself: what it takes for a text, and what it leaves out.
    const char* source = R"src(#include "platform/Keychain.h"
// "System Settings" in a comment
/* "Finder" in a block */ auto a = "open \"Finder\"";
int b = 1'000; char q = '"'; auto c = R"x(the "Keychain" of ")x";
auto d = u8"⌘K"; auto e = "(also \u2318N)";)src";
    std::vector<std::string> expected = { R"(open \"Finder\")", R"(the "Keychain" of ")", "⌘K", "(also ⌘N)" };
    EXPECT_EQ(stringLiterals(source), expected);
}

TEST(LinuxWordsSourceTest, TheProgramsTextsNameThisDesktopsPlacesAndKeys)
{
    // Stored keys may still hold the Mac's symbols: the key reader knows them.
    const std::set<std::string> readers = { "platform/KeyNames.cpp" };
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(ZELKAI_SOURCE_DIR)) {
        auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        ++files;
        auto relative = entry.path().lexically_relative(ZELKAI_SOURCE_DIR).string();
        if (readers.contains(relative))
            continue;
        for (const auto& literal : stringLiterals(test::readFile(entry.path())))
            for (const auto& line : macWords(literal))
                ADD_FAILURE() << relative << ": " << line;
    }
    EXPECT_GT(files, 500u) << "the sources are found";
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
