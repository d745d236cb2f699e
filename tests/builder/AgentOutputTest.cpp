#include "builder/AgentOutput.h"

#include "builder/RecordedTurn.h"
#include "builder/RecordingChat.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

const fs::path kRecordedTurn = fs::path(ZELKAI_TESTS_DIR) / "builder" / "fixtures" / "timer-turn-stream.jsonl";

// A stand-in for the agent: writes the pieces to its output one write at a
// time, then `errors` to its standard error, and exits with `status`.
class FakeAgentTest : public ::testing::Test {
protected:
    void run(const std::vector<std::string>& pieces, const std::string& errors = {}, int status = 0)
    {
        fs::path folder = env.home.path() / "agent";
        std::string script;
        for (size_t i = 0; i < pieces.size(); ++i) {
            auto piece = folder / ("piece-" + std::to_string(i));
            test::writeFile(piece, pieces[i]);
            script += "cat '" + piece.string() + "'; sleep 0.02; ";
        }
        test::writeFile(folder / "errors", errors);
        script += "cat '" + (folder / "errors").string() + "' >&2; exit " + std::to_string(status);
        core::ProcessOptions options;
        options.arguments = { "/bin/sh", "-c", script };
        ASSERT_TRUE(process.start(options, builder::agentOutputHandlers(chat->makeWeakPtr(), [this](builder::AgentTurnEnd turnEnd) {
            if (chat)
                chat->calls.push_back("ended");
            end = std::move(turnEnd);
        })).has_value());
    }

    void waitForTheEnd() { ASSERT_TRUE(env.loop.runUntil([&] { return end.has_value(); })); }

    test::TestEnvironment env;
    fs::path support = env.home.path() / "project" / ".support";
    std::unique_ptr<test::RecordingChat> chat = std::make_unique<test::RecordingChat>(support);
    std::optional<builder::AgentTurnEnd> end;
    core::ChildProcess process { env.loop };
};

std::string text(const std::string& words)
{
    return json { { "type", "assistant" }, { "message", { { "content", { { { "type", "text" }, { "text", words } } } } } } }.dump();
}

std::string note(const std::string& words)
{
    return "note" + json::array({ words }).dump();
}

struct PiecesCase {
    const char* name;
    std::vector<std::string> pieces;
    Calls calls;
};

void PrintTo(const PiecesCase& piecesCase, std::ostream* out)
{
    *out << piecesCase.name;
}

class AgentOutputPieces : public FakeAgentTest, public ::testing::WithParamInterface<PiecesCase> {
};

// Stands for a user line of 20 MB in a piece; made only when a case runs, not
// each time the program starts.
const std::string kLongUser = "<a user line of 20 MB>";

std::vector<std::string> withLongLines(std::vector<std::string> pieces)
{
    for (auto& piece : pieces) {
        if (auto at = piece.find(kLongUser); at != std::string::npos)
            piece.replace(at, kLongUser.size(),
                R"({"type": "user", "message": {"content": [{"type": "tool_result", "content": ")" + std::string(20 << 20, 'x') + "\"}]}}");
    }
    return pieces;
}

TEST_P(AgentOutputPieces, GiveTheParsedEventsInOrderThenTheExit)
{
    run(withLongLines(GetParam().pieces));
    waitForTheEnd();
    EXPECT_EQ(chat->calls, GetParam().calls);
    EXPECT_EQ(end->exitCode, 0);
}

const std::string kUser = R"({"type": "user"})";
const std::string kCafe = text("caf\xC3\xA9");

INSTANTIATE_TEST_SUITE_P(Writes, AgentOutputPieces,
    ::testing::Values(
        PiecesCase { "TwoLinesInOneWrite", { text("one") + "\n" + text("two") + "\n" }, { note("one"), note("two"), "ended" } },
        PiecesCase { "LineOverThreeWrites", { text("one").substr(0, 10), text("one").substr(10, 20), text("one").substr(30) + "\n" + kUser + "\n" },
            { note("one"), R"(live["brain","Thinking"])", "ended" } },
        PiecesCase { "CharacterSplitAcrossWrites", { kCafe.substr(0, kCafe.find('\xA9')), kCafe.substr(kCafe.find('\xA9')) + "\n" },
            { note("café"), "ended" } },
        PiecesCase { "NoFinalNewline", { text("one") + "\n" + text("last") }, { note("one"), note("last"), "ended" } },
        PiecesCase { "BlankAndPlainTextLines", { "\n\nStarting up\n", "[1]\n\"text\"\n{\"type\":\n\r\n", text("one") + "\r\n\n" },
            { note("one"), "ended" } },
        PiecesCase { "ATwentyMegabyteLine", { text("before") + "\n", kLongUser + "\n" + text("after") + "\n" },
            { note("before"), R"(live["brain","Thinking"])", note("after"), "ended" } }),
    [](const auto& info) { return std::string(info.param.name); });

// A turn of the real agent CLI as it was recorded, cut into pieces that split
// lines and characters.
TEST_F(FakeAgentTest, ARecordedTurnGivesItsStepsNotesConversationAndTokens)
{
    std::string stream = test::readFile(kRecordedTurn);
    ASSERT_FALSE(stream.empty());
    // Cut every 777 bytes and inside the first dash, a three-byte character.
    std::vector<size_t> cuts;
    for (size_t at = 777; at < stream.size(); at += 777)
        cuts.push_back(at);
    cuts.push_back(stream.find("\xE2\x80\x94") + 1);
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        pieces.push_back(stream.substr(from, cut - from));
        from = cut;
    }
    pieces.push_back(stream.substr(from));
    run(pieces);
    waitForTheEnd();

    Calls expected = test::kTimerTurnCalls;
    expected.push_back("ended");
    EXPECT_EQ(chat->calls, expected);
    EXPECT_EQ(chat->fields.lastText, "The timer now counts down — from five minutes.");
    EXPECT_TRUE(chat->fields.turnChanges);
    EXPECT_FALSE(chat->fields.resultError);
    EXPECT_EQ(builder::RunFiles(support).readSessionID(), "003db163-b10b-4139-bfa8-04b83f210d1d");
    EXPECT_EQ(chat->fields.usageTokens, (online::UsageTokens { .input = 30, .output = 15, .turns = 4, .byModel = { { "claude-sonnet-5-5", 15 } } }));
}

TEST_F(FakeAgentTest, ErrorTextKeepsItsTailAndEveryMarkerSeen)
{
    std::string errors = "Error: No conversation found with session ID: 1234\n" + std::string(100000, 'e') + "\nbad \xFF\xFE bytes\n";
    run({ text("one") + "\n" }, errors, 1);
    waitForTheEnd();
    EXPECT_EQ(end->exitCode, 1);
    EXPECT_TRUE(end->errors.mentions("No conversation found"));
    EXPECT_FALSE(end->errors.mentions("billing_error"));
    EXPECT_LE(end->errors.text().size(), builder::AgentErrorText::kTailLimit);
    EXPECT_EQ(end->errors.text().find("No conversation found"), std::string::npos);
    EXPECT_NE(end->errors.text().find("bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n"), std::string::npos);
}

TEST_F(FakeAgentTest, LinesForAWindowThatIsGoneAreDroppedButTheEndComes)
{
    run({ text("one") + "\n", text("two") + "\n" });
    chat.reset();
    waitForTheEnd();
    EXPECT_EQ(end->exitCode, 0);
    EXPECT_FALSE(fs::exists(support));
}

} // namespace
