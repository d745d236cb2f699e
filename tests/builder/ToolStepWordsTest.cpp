#include "builder/ToolStepWords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

struct WordsCase {
    const char* name;
    std::optional<std::string> tool;
    json input;
    builder::StepWords expected;
};

void PrintTo(const WordsCase& wordsCase, std::ostream* out)
{
    *out << wordsCase.name;
}

class ToolStepWords : public ::testing::TestWithParam<WordsCase> {
};

TEST_P(ToolStepWords, NamesTheCallInPlainWords)
{
    EXPECT_EQ(builder::toolStepWords(GetParam().tool, GetParam().input), GetParam().expected);
}

json file(const std::string& path)
{
    return { { "file_path", path } };
}

const std::string kApp = "/home/me/.local/share/ZelkAI/experiences/timer/";

INSTANTIATE_TEST_SUITE_P(Calls, ToolStepWords,
    ::testing::Values(
        WordsCase { "NoName", std::nullopt, file(kApp + "index.html"), { "wrench", "Working" } },
        WordsCase { "WriteInAFeature", "Write", file(kApp + "features/timer/index.html"), { "file-pen", "Changing the timer feature" } },
        WordsCase { "EditInAFeature", "Edit", file(kApp + "features/alarm/feature.json"), { "file-pen", "Changing the alarm feature" } },
        WordsCase { "ReadInAFeature", "Read", file(kApp + "features/timer/feature.json"), { "file-text", "Reading the timer feature" } },
        WordsCase { "KitInAFeatureIsTheFeature", "Read", file(kApp + "features/timer/kit.css"), { "file-text", "Reading the timer feature" } },
        WordsCase { "FeaturesFolderItself", "Read", file(kApp + "features/"), { "file-text", "Reading features" } },
        WordsCase { "ReadAnAttachment", "Read", file(kApp + ".support/attachments/photo.png"), { "image", "Looking at your image" } },
        WordsCase { "ReadAnOldAttachment", "Read", file(kApp + ".zelk/attachments/a.jpg"), { "image", "Looking at your image" } },
        WordsCase { "ReadTheKit", "Read", file("/opt/kit/kit.css"), { "file-text", "Reading the design kit" } },
        WordsCase { "ReadTheIconIndex", "Read", file(kApp + ".support/icons/INDEX.md"), { "search", "Looking for an icon" } },
        WordsCase { "GrepTheIcons", "Grep", json { { "path", kApp + ".zelk/icons" }, { "pattern", "timer" } }, { "search", "Looking for an icon" } },
        WordsCase { "GlobForTheIndex", "Glob", json { { "pattern", "**/INDEX*" } }, { "search", "Looking for an icon" } },
        WordsCase { "GlobElsewhere", "Glob", json { { "pattern", "**/*.js" } }, { "search", "Looking through the app" } },
        WordsCase { "ReadTheWindow", "Read", file(kApp + "index.html"), { "file-text", "Reading the window" } },
        WordsCase { "ReadByPath", "Read", json { { "path", kApp + "preview.html" } }, { "file-text", "Reading the preview" } },
        WordsCase { "FilePathBeforePath", "Read", json { { "file_path", "a/overlay.html" }, { "path", "b/index.html" } },
            { "file-text", "Reading the overlay" } },
        WordsCase { "ReadTheManifest", "Read", file(kApp + "app.json"), { "file-text", "Reading the app's settings" } },
        WordsCase { "ReadTheOldManifest", "Read", file(kApp + "zelk.json"), { "file-text", "Reading the app's settings" } },
        WordsCase { "ReadTheDesign", "Read", file(kApp + "design.css"), { "file-text", "Reading the design" } },
        WordsCase { "ReadTheBackground", "Read", file(kApp + "background.js"), { "file-text", "Reading what runs on its own" } },
        WordsCase { "ReadTheGuide", "Read", file(kApp + "CLAUDE.md"), { "file-text", "Reading the guide" } },
        WordsCase { "ReadAnyOtherFile", "Read", file(kApp + "note-list.js"), { "file-text", "Reading note list" } },
        WordsCase { "NoExtensionNoHyphen", "Read", file(kApp + "Makefile"), { "file-text", "Reading Makefile" } },
        WordsCase { "TrailingSlash", "Read", file(kApp + "notes/"), { "file-text", "Reading notes" } },
        WordsCase { "ReadWithoutPath", "Read", json::object(), { "file-text", "Reading" } },
        WordsCase { "ReadWithEmptyPath", "Read", file(""), { "file-text", "Reading" } },
        WordsCase { "PathNotText", "Read", json { { "file_path", 3 } }, { "file-text", "Reading" } },
        WordsCase { "WriteTheWindow", "Write", file(kApp + "index.html"), { "file-pen", "Changing the window" } },
        WordsCase { "EditWithoutPath", "Edit", json(), { "file-pen", "Writing" } },
        WordsCase { "GrepInTheApp", "Grep", json { { "pattern", "ready" } }, { "search", "Looking through the app" } },
        WordsCase { "WebFetch", "WebFetch", json { { "url", "https://example.com" } }, { "globe", "Looking at the web" } },
        WordsCase { "WebSearch", "WebSearch", json::object(), { "search", "Searching the web" } },
        WordsCase { "ApiSkill", "Skill", json { { "skill", "zelk-api-files" } }, { "book-open", "Reading about files and the clipboard" } },
        WordsCase { "DesignSkill", "Skill", json { { "skill", "zelk-design-lists" } }, { "book-open", "Reading the design guide for lists" } },
        WordsCase { "DesignPrefixOnly", "Skill", json { { "skill", "zelk-design-" } }, { "book-open", "Reading the design guide" } },
        WordsCase { "SkillWithoutName", "Skill", json::object(), { "book-open", "Reading the design guide" } },
        WordsCase { "Try", "mcp__app__try", json::object(), { "play", "Trying it" } },
        WordsCase { "Press", "mcp__app__press", json::object(), { "keyboard", "Pressing keys to test it" } },
        WordsCase { "Eval", "mcp__app__eval", json::object(), { "scan-eye", "Checking how it behaves" } },
        WordsCase { "Copy", "mcp__app__copy", json::object(), { "copy", "Copying something to test it" } },
        WordsCase { "AddPiece", "mcp__app__add_piece", json { { "folder", "notes" } }, { "plus", "Adding a piece: notes" } },
        WordsCase { "AddPieceWithoutFolder", "mcp__app__add_piece", json::object(), { "plus", "Adding a piece: " } },
        WordsCase { "OtherTestTool", "mcp__app__screenshot", json::object(), { "wrench", "Working" } },
        WordsCase { "NameInAnotherCase", "read", file(kApp + "index.html"), { "wrench", "Working" } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
