#include "builder/RunEnding.h"

#include "builder/VersionsTestSupport.h"
#include "registry/GitTestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using test::VersionsWorkspace;

TEST(RunEndingTest, TheChangeTitleComesFromTheLastChangeLineOnly)
{
    struct Case {
        std::string reply;
        std::optional<std::string> title;
    };
    std::string longTitle(120, 'x');
    std::vector<Case> cases {
        { "Made it blue.\nCHANGE: Blue buttons", "Blue buttons" },
        { "CHANGE: first\nText\n  \tCHANGE:   second  \n\n", "second" },
        { "CHANGE: named\nCHANGE:   ", std::nullopt },
        { "No title here.", std::nullopt },
        { "", std::nullopt },
        { "CHANGE:" + longTitle, std::string(100, 'x') },
        // Cut at 100 characters as a person counts them, not bytes.
        { "CHANGE: " + std::string(99, 'a') + "e\u0301\u00e9z", std::string(99, 'a') + "e\u0301" },
        { "not a CHANGE: line", std::nullopt },
    };
    for (const auto& item : cases)
        EXPECT_EQ(builder::changeTitle(item.reply), item.title) << item.reply;
}

TEST(RunEndingTest, TheShownReplyLosesEveryChangeLine)
{
    struct Case {
        std::string reply;
        std::string shown;
    };
    std::vector<Case> cases {
        { "Made it blue.\n\nIt fits.\nCHANGE: Blue", "Made it blue.\n\nIt fits." },
        { " CHANGE: a\nMiddle\n\tCHANGE: b\n", "Middle" },
        { "CHANGE: only\nCHANGE: lines", "Done." },
        { "", "Done." },
        { "  \n Kept as is \n\n", "Kept as is" },
    };
    for (const auto& item : cases)
        EXPECT_EQ(builder::stripChangeLines(item.reply), item.shown) << item.reply;
}

TEST(RunEndingTest, TheFixPromptSaysWhatTheCheckSaw)
{
    std::vector<std::string> twelve;
    for (int index = 1; index <= 12; ++index)
        twelve.push_back("Error " + std::to_string(index));
    std::string firstTen;
    for (int index = 1; index <= 10; ++index)
        firstTen += "\nError " + std::to_string(index);

    struct Case {
        builder::FailedCheck check;
        std::string prompt;
    };
    std::vector<Case> cases {
        { { .loaded = true, .errors = twelve, .screenshot = true },
            "Orvane loaded your change and it failed.\n\nErrors:" + firstTen
                + "\n\nWhat the window looks like now: .support/screenshot.png\n\nFix it." },
        { { .loaded = false },
            "Orvane loaded your change and it failed. The page did not load, so Orvane showed the default window instead.\n\nFix it." },
        { { .loaded = true, .errors = { "TypeError: x is undefined" }, .screenshot = true, .folderName = "weather" },
            "Orvane loaded your change and it failed.\n\nErrors:\nTypeError: x is undefined\n\nWhat the window looks like now: "
            "weather/.support/screenshot.png\n\nFix it." },
    };
    for (const auto& item : cases)
        EXPECT_EQ(builder::fixPrompt("Orvane", item.check), item.prompt);
}

TEST(RunEndingTest, MissingLinesCountOnlyWhenTheyNameSomething)
{
    EXPECT_EQ(builder::missingLines("Done.\n  \tMISSING:  reading the calendar \t\nMISSING:   \nnot MISSING: this\nMISSING:x"),
        (std::vector<std::string> { "reading the calendar", "x" }));
    EXPECT_TRUE(builder::missingLines("").empty());
}

TEST(RunEndingTest, ErrorTextsAreCutAndLoseTheirSecrets)
{
    auto safe = builder::safeErrorText(
        "401 with Authorization: Bearer abc.DEF-123_x= and key sk-ant-api03-Zz_9-yy; token tok-777 rejected", "tok-777");
    EXPECT_EQ(safe, "401 with Authorization: Bearer [hidden] and key [hidden]; token [hidden] rejected");

    // The end is kept, and a cut never splits a character.
    std::string text = "head " + std::string(5000, 'a');
    for (int index = 0; index < 3000; ++index)
        text += "\u00e9";
    auto cut = builder::safeErrorText(text, std::nullopt);
    EXPECT_LE(cut.size(), builder::kErrorTextLimit);
    EXPECT_GE(cut.size(), builder::kErrorTextLimit - 1);
    EXPECT_TRUE(text.ends_with(cut));
    EXPECT_NE(static_cast<unsigned char>(cut.front()) & 0xC0, 0x80);
}

TEST(RunEndingTest, TheErrorReplyHoldsTheLast400Characters)
{
    EXPECT_EQ(builder::errorReply(""), "Claude stopped with an error. Nothing was changed.");
    EXPECT_EQ(builder::errorReply("Overloaded"), "Claude stopped with an error: Overloaded. Nothing was changed.");
    std::string thousand = std::string(600, 'a');
    for (int index = 0; index < 400; ++index)
        thousand += "\u00fc";
    EXPECT_EQ(builder::errorReply(thousand), "Claude stopped with an error: " + thousand.substr(600) + ". Nothing was changed.");
}

struct DiscardTest : testing::Test {
    VersionsWorkspace workspace;
};

TEST_F(DiscardTest, TheRepositoryGoesBackToItsVersionAndKeepsItsSupportFolders)
{
    auto versions = workspace.projectApps({ { "notes", "notes" }, { "todo", "todo" } });
    auto root = versions.repositoryFolder();
    test::writeFile(root / "notes" / "index.html", "first");
    VersionsWorkspace::startRepository(root);
    test::writeFile(root / "notes" / "index.html", "edited");
    test::writeFile(root / "notes" / "new.js", "new");
    test::writeFile(root / "new-folder" / "file.txt", "new");
    test::writeFile(root / "notes" / ".support" / "screenshot.png", "picture");
    test::writeFile(root / ".support" / "pending-note.txt", "note");

    EXPECT_TRUE(builder::discardChanges(versions));
    EXPECT_EQ(test::readFile(root / "notes" / "index.html"), "first");
    EXPECT_FALSE(fs::exists(root / "notes" / "new.js"));
    EXPECT_FALSE(fs::exists(root / "new-folder"));
    EXPECT_TRUE(fs::exists(root / "notes" / ".support" / "screenshot.png"));
    EXPECT_TRUE(fs::exists(root / ".support" / "pending-note.txt"));
}

TEST_F(DiscardTest, NothingRunsInAFolderThatIsNotItsOwnRepository)
{
    // An app folder without a repository of its own lies in the home's.
    auto home = workspace.env.home.path();
    VersionsWorkspace::startRepository(home);
    auto versions = workspace.standaloneApp("loose");
    test::writeFile(home / "apps" / "loose" / "index.html", "the person's file");
    test::writeFile(home / "elsewhere.txt", "also theirs");

    EXPECT_FALSE(builder::discardChanges(versions));
    EXPECT_TRUE(fs::exists(home / "apps" / "loose" / "index.html"));
    EXPECT_TRUE(fs::exists(home / "elsewhere.txt"));
}

} // namespace
