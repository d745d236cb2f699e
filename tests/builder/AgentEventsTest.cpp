#include "builder/AgentEvents.h"

#include "builder/RecordingChat.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using Steps = std::vector<std::vector<std::string>>;

// The fields a case starts from, and what it leaves; the conversation id and
// size as the run files hold them afterwards.
struct EventsCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
    std::optional<std::string> lastText = "before";
    Steps noteSteps = {};
    bool turnChanges = false;
    std::optional<std::string> resultError = "earlier";
    std::optional<std::string> sessionID = {};
    std::optional<long long> context = {};
    online::UsageTokens tokens = {};
};

void PrintTo(const EventsCase& eventsCase, std::ostream* out)
{
    *out << eventsCase.name;
}

class HandleAgentEvent : public ::testing::TestWithParam<EventsCase> {
protected:
    test::TestEnvironment env;
    fs::path support = env.home.path() / "project" / ".support";
};

TEST_P(HandleAgentEvent, TurnsLinesIntoChatCallsAndRunFields)
{
    const auto& expected = GetParam();
    fs::create_directories(support);
    test::RecordingChat chat(support);
    chat.fields.lastText = "before";
    chat.fields.resultError = "earlier";
    for (const auto& line : expected.lines)
        builder::handleAgentEvent(chat, json::parse(line));

    EXPECT_EQ(chat.calls, expected.calls);
    EXPECT_EQ(chat.fields.lastText, expected.lastText);
    EXPECT_EQ(chat.fields.turnSteps, expected.noteSteps);
    EXPECT_EQ(chat.fields.turnChanges, expected.turnChanges);
    EXPECT_EQ(chat.fields.resultError, expected.resultError);
    EXPECT_EQ(chat.fields.usageTokens, expected.tokens);
    EXPECT_EQ(builder::RunFiles(support).readSessionID(), expected.sessionID);
    std::optional<long long> context;
    if (fs::exists(support / "session-meta.json"))
        context = json::parse(test::readFile(support / "session-meta.json"))["context"].get<long long>();
    EXPECT_EQ(context, expected.context);
}

std::string assistant(const std::string& content, const std::string& usage = R"({"input_tokens": 1})")
{
    return R"({"type": "assistant", "message": {"usage": )" + usage + R"(, "content": )" + content + "}}";
}

const EventsCase kCases[] = {
    { .name = "SystemLineSavesTheConversation", .lines = { R"({"type": "system", "subtype": "init", "session_id": "s1"})" },
        .calls = {}, .sessionID = "s1" },
    { .name = "AnySubtypeReplacesIt",
        .lines = { R"({"type": "system", "subtype": "init", "session_id": "s1"})", R"({"type": "system", "subtype": "api_retry", "session_id": "s2"})" },
        .calls = {}, .sessionID = "s2" },
    { .name = "SessionIDOfAnotherType", .lines = { R"({"type": "system", "session_id": 7})" }, .calls = {} },
    { .name = "TwoTextBlocks", .lines = { assistant(R"([{"type": "text", "text": "First."}, {"type": "text", "text": "\n  Second.\n"}])") },
        .calls = { R"(note["First."])", R"(note["Second."])" }, .lastText = "Second.",
        .noteSteps = { { "message-square", "First.", "note" }, { "message-square", "Second.", "note" } }, .context = 1 },
    { .name = "RepeatedNotesAreAllKept", .lines = { assistant(R"([{"type": "text", "text": "Same"}])"), assistant(R"([{"type": "text", "text": "Same"}])") },
        .calls = { R"(note["Same"])", R"(note["Same"])" }, .lastText = "Same",
        .noteSteps = { { "message-square", "Same", "note" }, { "message-square", "Same", "note" } }, .context = 1 },
    { .name = "BlankTextChangesNothing", .lines = { assistant(R"([{"type": "text", "text": " \n\t "}, {"type": "text", "text": 5}, {"type": "text"}])") },
        .calls = {}, .context = 1 },
    { .name = "Thinking", .lines = { assistant(R"([{"type": "thinking", "thinking": "hmm"}])") },
        .calls = { R"(step["brain","Thinking"])" }, .context = 1 },
    { .name = "EditChangesFiles",
        .lines = { assistant(R"([{"type": "tool_use", "name": "Edit", "input": {"file_path": "/a/index.html"}}])") },
        .calls = { R"(step["file-pen","Changing the window"])" }, .turnChanges = true, .context = 1 },
    { .name = "AddPieceChangesFiles", .lines = { assistant(R"([{"type": "tool_use", "name": "mcp__app__add_piece", "input": {"folder": "notes"}}])") },
        .calls = { R"(step["plus","Adding a piece: notes"])" }, .turnChanges = true, .context = 1 },
    { .name = "ReadChangesNothing", .lines = { assistant(R"([{"type": "tool_use", "name": "Read", "input": {"file_path": "/a/preview.html"}}])") },
        .calls = { R"(step["file-text","Reading the preview"])" }, .context = 1 },
    { .name = "ToolWithoutName", .lines = { assistant(R"([{"type": "tool_use", "input": {"file_path": "/a/index.html"}}])") },
        .calls = { R"(step["wrench","Working"])" }, .context = 1 },
    { .name = "InputOfAnotherTypeIsAbsent", .lines = { assistant(R"([{"type": "tool_use", "name": "Read", "input": "/a/index.html"}])") },
        .calls = { R"(step["file-text","Reading"])" }, .context = 1 },
    { .name = "BlocksInOrderAndOddBlocksSkipped",
        .lines = { assistant(R"([{"type": "thinking"}, {"text": "no type"}, {"type": 3}, {"type": "redacted"}, "text",
            {"type": "text", "text": "Done"}, {"type": "tool_use", "name": "Write", "input": {"file_path": "/a/features/timer/x.js"}}])") },
        .calls = { R"(step["brain","Thinking"])", R"(note["Done"])", R"(step["file-pen","Changing the timer feature"])" }, .lastText = "Done",
        .noteSteps = { { "message-square", "Done", "note" } }, .turnChanges = true, .context = 1 },
    { .name = "SizeFromInputTokensOnly", .lines = { assistant("[]", R"({"input_tokens": 1200, "output_tokens": 50})") }, .calls = {}, .context = 1200 },
    { .name = "SizeAddsThreeMembers",
        .lines = { assistant("[]", R"({"input_tokens": 3, "cache_read_input_tokens": 4000, "cache_creation_input_tokens": 500, "output_tokens": 9})") },
        .calls = {}, .context = 4503 },
    { .name = "SizeZeroWithNoneOfThem", .lines = { assistant("[]", R"({"output_tokens": 9})") }, .calls = {}, .context = 0 },
    { .name = "SizeCountsOnlyIntegers", .lines = { assistant("[]", R"({"input_tokens": "12", "cache_read_input_tokens": 1.5, "cache_creation_input_tokens": 2})") },
        .calls = {}, .context = 2 },
    { .name = "NoUsageNoSize", .lines = { R"({"type": "assistant", "message": {"content": [{"type": "text", "text": "Hi"}]}})" },
        .calls = { R"(note["Hi"])" }, .lastText = "Hi", .noteSteps = { { "message-square", "Hi", "note" } } },
    { .name = "MessageOfAnotherType", .lines = { R"({"type": "assistant", "message": [{"type": "text", "text": "Hi"}]})" }, .calls = {} },
    { .name = "ContentOfAnotherType", .lines = { assistant(R"({"type": "text", "text": "Hi"})") }, .calls = {}, .context = 1 },
    { .name = "UserLineIsThinkingAgain", .lines = { R"({"type": "user", "message": {"content": [{"type": "tool_result", "content": "x"}]}})" },
        .calls = { R"(live["brain","Thinking"])" } },
    { .name = "ResultError", .lines = { R"({"type": "result", "is_error": true, "result": "Credit balance is too low"})" },
        .calls = {}, .resultError = "Credit balance is too low" },
    { .name = "ResultWithoutError", .lines = { R"({"type": "result", "is_error": false, "result": "All done"})" }, .calls = {} },
    { .name = "ErrorWithoutResultText", .lines = { R"({"type": "result", "is_error": true, "subtype": "error_during_execution"})" }, .calls = {} },
    { .name = "ErrorFlagOfAnotherType", .lines = { R"({"type": "result", "is_error": "true", "result": "x"})" }, .calls = {} },
    { .name = "ResultSavesTheConversationAndAddsTokens",
        .lines = { R"({"type": "result", "session_id": "s3", "num_turns": 2, "usage": {"input_tokens": 10, "output_tokens": 5}})",
            R"({"type": "result", "session_id": "s4", "num_turns": 1, "usage": {"input_tokens": 1}})" },
        .calls = {}, .sessionID = "s4", .tokens = { .input = 11, .output = 5, .turns = 3 } },
    { .name = "NoTypeOrUnknownType",
        .lines = { R"({"session_id": "s5"})", R"({"type": 1, "session_id": "s5"})", R"({"type": "stream_event", "session_id": "s5"})", "[1]", "\"user\"" },
        .calls = {} },
};

INSTANTIATE_TEST_SUITE_P(Lines, HandleAgentEvent, ::testing::ValuesIn(kCases), [](const auto& info) { return std::string(info.param.name); });

} // namespace
