#include "builder/ChecksState.h"

#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ChecksCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files; // relative to the agent folder
    builder::ChecksState state;
};

void PrintTo(const ChecksCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChecksStateTest : public ::testing::TestWithParam<ChecksCase> {
protected:
    test::ScopedTempHome home;
    fs::path root = home.path() / "project";
};

TEST_P(ChecksStateTest, ReadsTheChecklistsOfTheFolderAndItsDirectEntries)
{
    fs::create_directories(root);
    for (const auto& [file, text] : GetParam().files)
        test::writeFile(root / file, text);
    EXPECT_EQ(builder::checksState(root), GetParam().state);
}

using builder::ChecksState;

INSTANTIATE_TEST_SUITE_P(Cases, ChecksStateTest, ::testing::Values(
    ChecksCase { "NoChecklist", { { "index.html", "<p>" } }, ChecksState::None },
    ChecksCase { "AllTicked", { { ".support/checks.md", "- [x] a → 1\n- [~] b → try it\n" } }, ChecksState::Passed },
    ChecksCase { "OpenBox", { { ".support/checks.md", "- [x] a → 1\n- [ ] b\n" } }, ChecksState::Failed },
    ChecksCase { "FailedBoxIndented", { { ".support/checks.md", "# Checks\n\t  - [!] b\n" } }, ChecksState::Failed },
    ChecksCase { "OpenBoxOnTheFirstLine", { { ".support/checks.md", "- [ ] a" } }, ChecksState::Failed },
    ChecksCase { "BoxNotAtALineStart", { { ".support/checks.md", "- [x] a, unlike - [ ] b\nsee - [!]\n" } }, ChecksState::Passed },
    ChecksCase { "NoSpaceAfterTheDash", { { ".support/checks.md", "-[ ] a\n* [ ] b\n- [X] c\n" } }, ChecksState::Passed },
    ChecksCase { "EmptyChecklist", { { ".support/checks.md", "" } }, ChecksState::Passed },
    ChecksCase { "PieceChecklistOpen", { { ".support/checks.md", "- [x] a\n" }, { "notes/.support/checks.md", "- [ ] b\n" } },
        ChecksState::Failed },
    ChecksCase { "PieceChecklistAlone", { { "notes/.support/checks.md", "- [x] b\n" } }, ChecksState::Passed },
    ChecksCase { "HiddenEntryCounts", { { ".hidden/.support/checks.md", "- [ ] b\n" } }, ChecksState::Failed },
    ChecksCase { "TwoLevelsDownIsNone", { { "pieces/notes/.support/checks.md", "- [ ] b\n" } }, ChecksState::None },
    ChecksCase { "NotUTF8IsNotRead", { { ".support/checks.md", "- [ ] \xff\xfe\n" } }, ChecksState::None },
    ChecksCase { "NotUTF8BesideAGoodOne", { { ".support/checks.md", "- [x] a\n" }, { "notes/.support/checks.md", "- [ ] \xff\n" } },
        ChecksState::Passed }),
    [](const ::testing::TestParamInfo<ChecksCase>& info) { return std::string(info.param.name); });

TEST(ChecksStateFolder, AMissingFolderHasNone)
{
    test::ScopedTempHome home;
    EXPECT_EQ(builder::checksState(home.path() / "gone"), ChecksState::None);
}

TEST(ChecksStateLinks, AChecklistBehindALinkOutOfTheFolderIsNotRead)
{
    test::ScopedTempHome home;
    auto root = home.path() / "project";
    auto elsewhere = home.path() / "elsewhere";
    test::writeFile(elsewhere / ".support/checks.md", "- [ ] theirs\n");
    test::writeFile(root / ".support/checks.md", "- [x] mine\n");
    fs::create_directory_symlink(elsewhere, root / "panel");
    EXPECT_EQ(builder::checksState(root), builder::ChecksState::Passed);
}

} // namespace
