#include "builder/AppAIEngines.h"
#include "builder/ClaudeCodeEngine.h"

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using builder::AppAI::Answer;
using builder::AppAI::Failure;
using builder::AppAI::Outcome;
using builder::AppAI::Picture;
using builder::AppAI::Question;

namespace {

using Arguments = std::vector<std::string>;

TEST(ClaudeCodeArgumentsTest, FollowTheQuestion)
{
    struct Case {
        const char* name;
        Question question;
        Arguments expected;
    };
    const Arguments base = { "-p", "--tools", "", "--output-format", "json", "--no-session-persistence",
        "--setting-sources", "", "--model" };
    auto with = [&](std::initializer_list<std::string> tail) {
        Arguments arguments = base;
        arguments.insert(arguments.end(), tail);
        return arguments;
    };
    Question picture { .prompt = "What?", .system = "Short.", .model = "opus" };
    picture.images = { Picture { "image/png", "AAAA" } };
    const Case cases[] = {
        { "fast", { .prompt = "Hi" }, with({ "haiku" }) },
        { "best", { .prompt = "Hi", .best = true }, with({ "sonnet" }) },
        { "model as given", { .prompt = "Hi", .best = true, .model = "opus" }, with({ "opus" }) },
        { "effort", { .prompt = "Hi", .effort = "high" }, with({ "haiku", "--effort", "high" }) },
        { "system prompt in one argument", { .prompt = "Hi", .system = "Be kind.\n  And brief.", .effort = "low" },
            with({ "haiku", "--effort", "low", "--system-prompt=Be kind.\n  And brief." }) },
        { "picture",
            picture,
            { "-p", "--tools", "", "--output-format", "stream-json", "--no-session-persistence", "--setting-sources", "",
                "--model", "opus", "--system-prompt=Short.", "--input-format", "stream-json", "--verbose" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builder::claudeCodeArguments(c.question), c.expected) << c.name;
}

TEST(ClaudeCodeInputTest, PromptAloneOrOneStreamLineWithPictures)
{
    EXPECT_EQ(builder::claudeCodeInput({ .prompt = "Hi there\n" }), "Hi there\n");
    Question question { .prompt = "Which?" };
    question.images = { Picture { "image/png", "AAAA" }, Picture { "image/gif", "BBBB" } };
    auto input = builder::claudeCodeInput(question);
    ASSERT_TRUE(input.ends_with("\n"));
    EXPECT_EQ(input.find('\n'), input.size() - 1);
    EXPECT_EQ(nlohmann::json::parse(input), nlohmann::json::parse(R"({"type": "user", "message": {"role": "user", "content": [
        {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "AAAA"}},
        {"type": "image", "source": {"type": "base64", "media_type": "image/gif", "data": "BBBB"}},
        {"type": "text", "text": "Which?"}]}})"));
}

TEST(ClaudeCodeOutputTest, IsReadIntoOneOutcome)
{
    struct Case {
        const char* name;
        std::string output;
        bool pictures;
        bool failed;
        std::string text;
    };
    const std::string stream = "{\"type\":\"system\"}\n"
                               "{\"type\":\"result\",\"is_error\":false,\"result\":\"early\"}\n"
                               "\n"
                               "{\"type\":\"result\",\"is_error\":true,\"result\":\"usage limit reached\"}\n"
                               "{\"type\":\"assistant\"}\n";
    const Case cases[] = {
        { "result", R"({"type":"result","is_error":false,"result":"Four."})", false, false, "Four." },
        { "no result", R"({"is_error":false})", false, false, "" },
        { "is_error not a boolean", R"({"is_error":"true","result":"fine"})", false, false, "fine" },
        { "error with text", R"({"is_error":true,"result":"Credit balance is too low"})", false, true,
            "Claude: Credit balance is too low" },
        { "error without text", R"({"is_error":true,"result":7})", false, true, "Claude: error" },
        { "nothing printed", "", false, true, "Claude Code didn't answer" },
        { "not an object", "[1]", false, true, "Claude Code didn't answer" },
        { "last marked line decides", stream, true, true, "Claude: usage limit reached" },
        { "stream without a marker", "{\"type\":\"system\"}\n{\"type\":\"assistant\"}\n", true, true,
            "Claude Code didn't answer" },
        { "single object with pictures", R"({"type":"result","result":"ok"})", true, false, "ok" },
    };
    for (const auto& c : cases) {
        std::optional<std::pair<std::string, bool>> reported;
        int reports = 0;
        builder::readClaudeCodeOutput(c.output, c.pictures, [&](std::string text, bool flag, bool failed) {
            EXPECT_FALSE(flag) << c.name;
            reported = { text, failed };
            ++reports;
        });
        EXPECT_EQ(reports, 1) << c.name;
        ASSERT_TRUE(reported) << c.name;
        EXPECT_EQ(reported->second, c.failed) << c.name;
        EXPECT_EQ(reported->first, c.text) << c.name;
    }
}

TEST(ClaudeCodeLaunchTest, AToolThatCannotStartIsReported)
{
    test::ScopedTempHome home;
    std::optional<std::string> failure;
    builder::claudeCodeAnswer(home.path() / "missing" / "claude", { .prompt = "Hi" }, 5s, home.path(),
        [&](std::string text, bool, bool failed) {
            if (failed)
                failure = text;
        });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->starts_with("Claude Code: ")) << *failure;
    EXPECT_GT(failure->size(), std::string("Claude Code: ").size());
}

// A stand-in `claude` in ~/.local/bin that records its arguments (NUL
// separated), its standard input and its working folder, then runs `body`.
class ClaudeCodeRunTest : public testing::Test {
protected:
    void installTool(const std::string& body)
    {
        fs::create_directories(records);
        auto tool = env.home.home() / ".local" / "bin" / "claude";
        test::writeFile(tool, "#!/bin/bash\n"
                              "records='" + records.string() + "'\n"
                              "printf '%s\\0' \"$@\" > \"$records/args-$$\"\n"
                              "pwd > \"$records/pwd-$$\"\n"
                              + body);
        fs::permissions(tool, fs::perms::owner_all);
    }

    std::vector<fs::path> recordsNamed(const std::string& prefix)
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(records))
            if (entry.path().filename().string().starts_with(prefix))
                found.push_back(entry.path());
        return found;
    }

    test::TestEnvironment env;
    fs::path records = env.home.path() / "records";
    builder::AppAIEngines& engines = builder::AppAIEngines::shared();
};

TEST_F(ClaudeCodeRunTest, RunsTheToolWithThePromptOnStandardInput)
{
    // Plenty on standard error, which nobody reads, must not stall the run.
    installTool("head -c 300000 /dev/zero >&2\n"
                "cat > \"$records/stdin-$$\"\n"
                "echo '{\"type\":\"system\"}'\n"
                "echo '{\"type\":\"result\",\"is_error\":false,\"result\":\"A red square.\"}'\n");
    Question question { .prompt = "Describe it.", .system = "One line." };
    question.images = { Picture { "image/png", "AAAA" } };
    std::optional<Outcome> outcome;
    engines.askAI(question, [&](Outcome result) { outcome = std::move(result); });
    ASSERT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, 20s));
    ASSERT_TRUE(std::holds_alternative<Answer>(*outcome)) << std::get<Failure>(*outcome).description;
    EXPECT_EQ(std::get<Answer>(*outcome).text, "A red square.");
    EXPECT_EQ(std::get<Answer>(*outcome).engine, "claude");

    auto args = recordsNamed("args-");
    ASSERT_EQ(args.size(), 1u);
    std::string recorded = test::readFile(args[0]);
    Arguments arguments;
    for (size_t start = 0, end; (end = recorded.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(recorded.substr(start, end - start));
    EXPECT_EQ(arguments, builder::claudeCodeArguments(question)) << "empty arguments arrive as empty strings";
    EXPECT_EQ(test::readFile(recordsNamed("stdin-")[0]), builder::claudeCodeInput(question));
    auto folder = test::readFile(recordsNamed("pwd-")[0]);
    folder.pop_back(); // the newline
    EXPECT_EQ(fs::canonical(folder), fs::canonical(env.paths.temporary));
}

TEST_F(ClaudeCodeRunTest, AtMostThreeRunAtOnce)
{
    installTool("touch \"$records/started-$$\"\n"
                "while [ ! -e \"$records/release\" ]; do sleep 0.02; done\n"
                "echo '{\"result\":\"done\"}'\n");
    std::vector<Outcome> outcomes;
    for (int i = 0; i < 4; ++i)
        engines.askAI({ .prompt = "Question " + std::to_string(i) }, [&](Outcome result) { outcomes.push_back(std::move(result)); });
    ASSERT_TRUE(env.loop.runUntil([&] { return recordsNamed("started-").size() == 3; }, 20s));
    // The fourth waits for a slot however long the three take.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recordsNamed("started-").size(), 3u);
    EXPECT_TRUE(outcomes.empty());

    test::writeFile(records / "release", "");
    ASSERT_TRUE(env.loop.runUntil([&] { return outcomes.size() == 4; }, 20s));
    EXPECT_EQ(recordsNamed("started-").size(), 4u);
    for (const auto& outcome : outcomes)
        EXPECT_EQ(std::get<Answer>(outcome).text, "done");
}

TEST_F(ClaudeCodeRunTest, AHangingToolIsEndedAtTheTimeLimit)
{
    engines.setClaudeCodeTimeLimit(500ms);
    installTool("exec sleep 60\n");
    std::optional<Outcome> outcome;
    auto started = std::chrono::steady_clock::now();
    engines.askAI({ .prompt = "Hello?" }, [&](Outcome result) { outcome = std::move(result); });
    ASSERT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, 20s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(std::holds_alternative<Failure>(*outcome));
    EXPECT_EQ(std::get<Failure>(*outcome).description, "Claude Code didn't answer");
}

// Quitting while Claude Code answers: the program goes (its loop right after
// it) without waiting out the run, the run ends with it, and nothing is
// reported into a loop that is gone.
TEST(ClaudeCodeQuitTest, QuittingMidAnswerEndsTheRunAndReportsNothing)
{
    auto env = std::make_unique<test::TestEnvironment>();
    auto records = env->home.path() / "records";
    fs::create_directories(records);
    auto tool = env->home.home() / ".local" / "bin" / "claude";
    test::writeFile(tool, "#!/bin/bash\n"
                          "echo $$ > '" + (records / "pid").string() + ".part'\n"
                          "mv '" + (records / "pid").string() + ".part' '" + (records / "pid").string() + "'\n"
                          "exec sleep 60\n");
    fs::permissions(tool, fs::perms::owner_all);
    auto reported = std::make_shared<std::atomic<bool>>(false);
    builder::AppAIEngines::shared().askAI({ .prompt = "Hello?" }, [reported](Outcome) { *reported = true; });
    ASSERT_TRUE(env->loop.runUntil([&] { return fs::exists(records / "pid"); }, 20s));
    auto pid = std::stoi(test::readFile(records / "pid"));
    ASSERT_EQ(::kill(pid, 0), 0) << "the run is under way";

    auto quitting = std::chrono::steady_clock::now();
    env.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, 10s) << "quitting waited for the answer";
    EXPECT_NE(::kill(pid, 0), 0) << "the run outlived the program";
    EXPECT_FALSE(*reported);
}

} // namespace
