#include "core/LineSplitter.h"
#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "support/LogCapture.h"

#include <atomic>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    std::optional<std::string> rest; // what finish() gives
    size_t dropped = 0;
};

void PrintTo(const SplitCase& splitCase, std::ostream* out)
{
    *out << splitCase.name;
}

class LineSplitterCases : public ::testing::TestWithParam<SplitCase> {
};

constexpr size_t kLimit = 8;

TEST_P(LineSplitterCases, GivesTheLinesWhateverThePieces)
{
    const auto& splitCase = GetParam();
    test::LogCapture log;
    core::LineSplitter splitter(kLimit);
    std::vector<std::string> lines;
    for (const auto& piece : splitCase.pieces)
        splitter.append(piece, [&](std::string line) { lines.push_back(std::move(line)); });
    EXPECT_EQ(lines, splitCase.lines);
    EXPECT_EQ(splitter.finish(), splitCase.rest);
    EXPECT_EQ(splitter.droppedLines(), splitCase.dropped);
    EXPECT_EQ(splitter.finish(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Pieces, LineSplitterCases,
    ::testing::Values(
        SplitCase { "TwoLinesInOnePiece", { "one\ntwo\n" }, { "one", "two" }, std::nullopt },
        SplitCase { "LineOverThreePieces", { "o", "n", "e\ntw" }, { "one" }, "tw" },
        SplitCase { "CharacterSplitAcrossPieces", { "\xC3", "\xA9t\xC3", "\xA9\n" }, { "\xC3\xA9t\xC3\xA9" }, std::nullopt },
        SplitCase { "NoFinalNewline", { "a\nlast" }, { "a" }, "last" },
        SplitCase { "BlankLinesAndCarriageReturns", { "\n\na\r\n", "\n" }, { "", "", "a\r", "" }, std::nullopt },
        SplitCase { "LongLineInOnePieceIsDropped", { "short\n123456789\nnext\n" }, { "short", "next" }, std::nullopt, 1 },
        SplitCase { "LongLineOverPiecesIsDroppedToItsNewline", { "1234", "5678", "9abc", "def\nok\n" }, { "ok" }, std::nullopt, 1 },
        SplitCase { "LineAtTheLimitIsKept", { "1234", "5678\n" }, { "12345678" }, std::nullopt },
        SplitCase { "UnfinishedLongLineIsNotTheRest", { "x\n", "123456789" }, { "x" }, std::nullopt, 1 },
        SplitCase { "LongLineEndingInTheNextPiece", { "123456789", "\nok" }, {}, "ok", 1 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineSplitter, DroppingIsLogged)
{
    test::LogCapture log;
    core::LineSplitter splitter(kLimit);
    splitter.append("123456789\n", [](std::string) { FAIL(); });
    EXPECT_TRUE(log.contains("A line of more than 8 bytes was dropped."));
}

TEST(ChildProcess, LinesWrittenInPiecesArriveWholeAndInOrder)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::vector<std::string> lines;
    std::vector<std::string> errors;
    bool exited = false;
    core::ProcessOptions options;
    // A character split over two writes, a line over three, an error line in
    // between, a long line over many reads and a last line without a newline.
    options.arguments = { "/bin/sh", "-c",
        "printf 'a\\nb\\303'; sleep 0.05; printf '\\251\\nc'; echo oops >&2; sleep 0.05; printf 'd'; sleep 0.05;"
        "printf 'e\\n'; head -c 3000000 /dev/zero | tr '\\0' x; printf '\\nend'" };
    ASSERT_TRUE(child.start(options, {
        [&](const std::string& line) { EXPECT_FALSE(exited); lines.push_back(line); },
        [&](const std::string& line) { errors.push_back(line); },
        [&](core::ProcessResult) { exited = true; },
    }).has_value());
    ASSERT_TRUE(loop.runUntil([&] { return exited; }));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "b\xC3\xA9");
    EXPECT_EQ(lines[2], "cde");
    EXPECT_EQ(lines[3], std::string(3000000, 'x'));
    EXPECT_EQ(lines[4], "end");
    EXPECT_EQ(errors, (std::vector<std::string> { "oops" }));
}

TEST(ChildProcess, PreparedLinesRunOnTheMainQueueInOrderBeforeTheExit)
{
    core::ManualEventLoop loop;
    core::ChildProcess child(loop);
    std::vector<std::string> lines;
    std::atomic<bool> preparedOnMain { false };
    bool exited = false;
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", "printf 'one\nskip\ntw'; sleep 0.05; printf 'o\nthree'" };
    core::ChildProcess::Handlers handlers;
    handlers.prepareOutputLine = [&](std::string line) -> core::Task {
        if (loop.isMainThread())
            preparedOnMain = true;
        if (line == "skip")
            return nullptr;
        return [&, line = line + "!"] { EXPECT_TRUE(loop.isMainThread()); EXPECT_FALSE(exited); lines.push_back(line); };
    };
    handlers.exited = [&](core::ProcessResult) { exited = true; };
    ASSERT_TRUE(child.start(options, std::move(handlers)).has_value());
    ASSERT_TRUE(loop.runUntil([&] { return exited; }));
    EXPECT_EQ(lines, (std::vector<std::string> { "one!", "two!", "three!" }));
    EXPECT_FALSE(preparedOnMain);
}

} // namespace
