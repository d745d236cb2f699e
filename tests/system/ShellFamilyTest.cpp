#include "system/ShellFamily.h"
#include "system/SystemFamilyFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// An app with Full access whose page runs commands in the real zsh.
struct ShellFamilyTest : test::SystemFamilyFixture {
    ShellFamilyTest() { setAccess("shell", true); }

    json shell(const json& command, std::optional<json> options = {})
    {
        json body = { { "action", "shell" }, { "command", command } };
        if (options)
            body["options"] = *options;
        return post(body);
    }
};

json answer(const std::string& out, const std::string& err = "", int code = 0)
{
    return { { "stdout", out }, { "stderr", err }, { "code", code } };
}

TEST_F(ShellFamilyTest, RunsCommandLinesInZsh)
{
    fs::create_directories(home() / "Projects");
    test::writeFile(home() / "note.txt", "not a folder");
    const char* path = std::getenv("PATH");
    std::string toolPath = "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:" + (home() / ".local/bin").string() + ":"
        + (path && *path ? path : "/usr/bin:/bin");
    std::string mebibyte(1 << 20, 'a');

    struct Case {
        const char* what;
        json command;
        std::optional<json> options;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "output keeps its line break", "echo hello", {}, answer("hello\n") },
             { "a failing status is an answer", "print -u2 '  oops\n'; exit 2", {}, answer("", "oops", 2) },
             { "only a line break runs", "\n", {}, answer("") },
             { "blank", " \t ", {}, "refused: shell(command, {args, cwd, input, timeout})" },
             { "no command", nullptr, {}, "refused: shell(command, {args, cwd, input, timeout})" },
             { "arguments are never parsed", "print -r -- \"$1|$2|$3|$4|$#\"", json { { "args", { 1, true, "a b; ls", { { "p", "a/b" } } } } },
                 answer("1|true|a b; ls|{\"p\":\"a\\/b\"}|4\n") },
             { "args of another type", "print -r -- $#", json { { "args", "a b" } }, answer("0\n") },
             { "the home folder by default", "pwd", {}, answer(home().string() + "\n") },
             { "an empty folder is none", "pwd", json { { "cwd", "" } }, answer(home().string() + "\n") },
             { "a folder under ~", "pwd", json { { "cwd", "~/Projects" } }, answer((home() / "Projects").string() + "\n") },
             { "a missing folder", "pwd", json { { "cwd", (home() / "Nope").string() } },
                 "refused: command: the folder " + (home() / "Nope").string() + " doesn't exist" },
             { "an unknown person's folder", "pwd", json { { "cwd", "~nobody-here/x" } }, "refused: command: the folder ~nobody-here/x doesn't exist" },
             { "a file as the folder", "pwd", json { { "cwd", "~/note.txt" } }, "refused: command: " + (home() / "note.txt").string() + " isn't a folder" },
             { "text input is read", "cat", json { { "input", "one\ntwo" } }, answer("one\ntwo") },
             { "other input is end of file", "cat; print end", json { { "input", 5 } }, answer("end\n") },
             { "no input is end of file", "cat; print end", {}, answer("end\n") },
             { "tool folders lead the search path", "print -r -- $PATH", {}, answer(toolPath + "\n") },
             { "broken UTF-8 on both streams", "printf 'ok\\xff!'; printf 'e\\xfe' >&2", {}, answer("ok\xEF\xBF\xBD!", "e\xEF\xBF\xBD") },
             { "a mebibyte on each stream", "head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero | tr '\\0' a >&2", {},
                 answer(mebibyte, mebibyte) },
             { "a mebibyte of input nobody reads", "true", json { { "input", mebibyte } }, answer("") },
             { "killed by a signal of its own", "print early; kill -9 $$", json { { "timeout", 30 } }, "refused: command: ended by signal 9" },
         }) {
        EXPECT_EQ(shell(c.command, c.options), c.expected) << c.what;
    }
    EXPECT_TRUE(controller->testLog().empty());

    // "~name" leads into that person's home folder.
    if (const passwd* me = ::getpwuid(::getuid()); me && fs::is_directory(me->pw_dir)) {
        EXPECT_EQ(shell("pwd", json { { "cwd", std::string("~") + me->pw_name } }), answer(fs::canonical(me->pw_dir).string() + "\n"));
    }
}

TEST_F(ShellFamilyTest, AnswersHoldTheOutputUpToTheLimit)
{
    constexpr std::size_t limit = sys::kShellOutputLimit;
    auto bytes = [](std::size_t count, const char* what) {
        return "head -c " + std::to_string(count) + " /dev/zero | tr '\\0' '" + what + "'";
    };
    auto cut = [](json answer) {
        answer["truncated"] = true;
        return answer;
    };
    std::string full(limit, 'a');
    // "é" is two bytes: one that would straddle the limit goes whole.
    std::string accents = std::string(limit - 1, 'a');
    struct Case {
        const char* what;
        std::string command;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "exactly the limit is whole", bytes(limit, "a"), answer(full) },
             { "output past the limit is cut", bytes(limit, "a") + "; print more", cut(answer(full)) },
             { "standard error past the limit is cut", bytes(limit + 10, "b") + " >&2; exit 3", cut(answer("", std::string(limit, 'b'), 3)) },
             { "a character across the limit goes whole", bytes(limit - 1, "a") + "; print -n 'éé'", cut(answer(accents)) },
         }) {
        EXPECT_EQ(shell(c.command), c.expected) << c.what;
    }

    // A flood is read to its end without being kept: the command ends on
    // its own, memory stays put, and the main loop never waits on the answer.
    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    auto flood = shell(bytes(std::size_t(256) << 20, "\\001") + "; exit 4");
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(flood["code"], 4);
    EXPECT_EQ(flood["stdout"], std::string(limit, '\x01'));
    EXPECT_EQ(flood["truncated"], true);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 128 * 1024) << "kilobytes";
    EXPECT_LT(longestTurn, 250ms);
}

TEST_F(ShellFamilyTest, EndsCommandsAtTheirTimeLimit)
{
    struct Case {
        const char* what;
        std::string command;
        json options;
        std::chrono::seconds within;
    };
    // Each command would run far longer than its bound without the limit; the
    // bounds leave room for a loaded machine.
    for (const auto& c : std::vector<Case> {
             { "timeout 0 runs with 1 s", "sleep 100", { { "timeout", 0 } }, 30s },
             { "a child in the background", "sleep 100 & wait", { { "timeout", 1 } }, 30s },
             { "a group that shrugs off SIGTERM", "trap '' TERM; sleep 100 & wait", { { "timeout", 1 } }, 30s },
             { "a shell that exits on SIGTERM", "trap 'exit 0' TERM; sleep 100 & wait", { { "timeout", 1 } }, 30s },
             // Out of the group's reach, it holds the output pipes after the shell is gone.
             { "a child in a session of its own", "setsid sleep 60 & wait", { { "timeout", 1 } }, 30s },
             { "more input than a pipe holds, never read", "sleep 100", { { "timeout", 1 }, { "input", std::string(1 << 20, 'i') } }, 30s },
         }) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(shell(c.command, c.options), "refused: command: took longer than 1 s") << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within) << c.what;
    }
}

TEST_F(ShellFamilyTest, TimeLimitIsHeldBetweenOneAndSixHundredSeconds)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [timeout, seconds] : std::vector<std::pair<json, double>> {
             { nullptr, 60 }, { 0, 1 }, { -5, 1 }, { 2.9, 2.9 }, { 10000, 600 }, { "30", 60 }, { true, 1 }, { false, 1 },
             { nan, 60 }, { infinity, 60 }, { -infinity, 60 }, { json::object(), 60 } }) {
        EXPECT_EQ(sys::shellTimeLimit(timeout), seconds) << timeout;
    }
}

TEST_F(ShellFamilyTest, TestRunsLogTheCommandAndRunNothing)
{
    controller->setTesting(true);
    fs::path marker = home() / "ran";
    std::string longCommand = "touch " + marker.string() + " #";
    longCommand += std::string(200 - longCommand.size(), 'x');

    EXPECT_EQ(shell("ls -la", json { { "args", { "a", 2 } } }), nullptr);
    EXPECT_EQ(shell(longCommand, json { { "args", { "one" } } }), nullptr);
    EXPECT_EQ(shell(longCommand), nullptr);
    EXPECT_EQ(shell("  "), "refused: shell(command, {args, cwd, input, timeout})");
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> {
                                         "command (not run in a test): ls -la with 2 args",
                                         "command (not run in a test): " + longCommand.substr(0, 120) + " with 1 args",
                                         "command (not run in a test): " + longCommand.substr(0, 120),
                                     }));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellFamilyTest, NeedsFullAccess)
{
    setAccess("shell", false);
    fs::path marker = home() / "ran";
    EXPECT_EQ(shell("touch " + marker.string()), "refused: Full access to this computer is off for this app: ask with `ACCESS: shell — why`");
    // Refused before a blank command or a test run looks at it.
    controller->setTesting(true);
    EXPECT_EQ(shell(""), "refused: Full access to this computer is off for this app: ask with `ACCESS: shell — why`");
    EXPECT_TRUE(controller->testLog().empty());
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
