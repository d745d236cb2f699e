#include "host/AutomationTools.h"
#include "system/ShortcutsFamily.h"
#include "system/SystemFamilyFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Keeps each call's arguments in "calls", one line each. "list" prints the
// file "list" and exits with the status in "list.status". "run <name> -o
// <out> [-i <input>]" keeps its run folder's path and mode and a copy of the
// input, then runs the file "<name>.zsh" with $out set.
constexpr const char* kStandInTool = R"zsh(#!/usr/bin/zsh
tools=${0:h}
print -r -- "${(j:|:)@}" >> $tools/calls
if [[ $1 == list ]]; then
  [[ -f $tools/list ]] && cat $tools/list
  exit $(cat $tools/list.status 2>/dev/null || print 0)
fi
out=$4
print -r -- ${out:h} > $tools/run.folder
stat -c %a ${out:h} > $tools/run.mode
if [[ $5 == -i ]]; then cp $6 $tools/run.input; fi
source $tools/$2.zsh
)zsh";

struct ShortcutsFamilyTest : test::SystemFamilyFixture {
    ShortcutsFamilyTest()
    {
        setAccess("shortcuts", true);
        test::writeFile(tools() / "shortcuts", kStandInTool);
        fs::permissions(tools() / "shortcuts", fs::perms::owner_all);
        env.environment.shared<host::AutomationTools>().shortcutsTool = (tools() / "shortcuts").string();
        env.paths.temporary = env.home.path() / "tmp";
    }

    fs::path tools() const { return env.home.path() / "tools"; }
    void listShortcuts(const std::string& listing, int status = 0) const
    {
        test::writeFile(tools() / "list", listing);
        test::writeFile(tools() / "list.status", std::to_string(status));
    }
    void defineShortcut(const std::string& name, const std::string& zsh) const { test::writeFile(tools() / (name + ".zsh"), zsh); }
    // Each call's arguments since the last look, joined by "|".
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        if (!fs::exists(tools() / "calls"))
            return lines;
        std::istringstream text(test::readFile(tools() / "calls"));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        fs::remove(tools() / "calls");
        return lines;
    }
    std::string lastRun(const char* what) const { return test::readFile(tools() / (std::string("run.") + what)); }

    json list() { return post({ { "action", "shortcuts" }, { "op", "list" } }); }
    json run(const json& name, std::optional<json> input = {})
    {
        json body = { { "action", "shortcuts" }, { "op", "run" }, { "name", name } };
        if (input)
            body["input"] = *input;
        return post(body);
    }
};

TEST_F(ShortcutsFamilyTest, ListsTheShortcutsEveryCall)
{
    EXPECT_EQ(list(), json::array());
    listShortcuts("Morning\n\n Padded \nTurn Off Lights\n");
    EXPECT_EQ(list(), json({ "Morning", " Padded ", "Turn Off Lights" }));
    EXPECT_EQ(calls(), (std::vector<std::string> { "list", "list" }));

    // Other ops still list first.
    for (const auto& body : std::vector<json> {
             { { "action", "shortcuts" }, { "op", "open" }, { "name", "Morning" } },
             { { "action", "shortcuts" } },
             { { "action", "shortcuts" }, { "op", "run" } },
             { { "action", "shortcuts" }, { "op", "run" }, { "name", 3 } },
         }) {
        EXPECT_EQ(post(body), "refused: shortcuts: list() or run(name, input)") << body;
        EXPECT_EQ(calls(), std::vector<std::string> { "list" }) << body;
    }
}

TEST_F(ShortcutsFamilyTest, AListingThatFailsIsTheAnswer)
{
    defineShortcut("Morning", "print ran > $out");
    listShortcuts("Morning\n", 3);
    EXPECT_EQ(list(), "refused: shortcuts: failed (3)");
    EXPECT_EQ(run("Morning"), "refused: shortcuts: failed (3)");
    test::writeFile(tools() / "shortcuts", "#!/usr/bin/zsh\nprint -u2 '  the Shortcuts service is not running\n'; exit 1\n");
    EXPECT_EQ(list(), "refused: shortcuts: the Shortcuts service is not running");
    EXPECT_EQ(run("Morning"), "refused: shortcuts: the Shortcuts service is not running");
    env.environment.shared<host::AutomationTools>().listTimeLimit = 1;
    test::writeFile(tools() / "shortcuts", "#!/usr/bin/zsh\nsleep 30\n");
    EXPECT_EQ(run("Morning"), "refused: shortcuts: took longer than 1 s");
    EXPECT_FALSE(fs::exists(env.paths.temporary) && !fs::is_empty(env.paths.temporary));
}

TEST_F(ShortcutsFamilyTest, RunsAListedShortcutByItsExactName)
{
    listShortcuts("Morning\nWeather\n");
    defineShortcut("Morning", "print -r -- '  good morning  \n' > $out");
    EXPECT_EQ(run("morning"), "refused: no shortcut called morning: zelk.shortcuts.list() gives their names");
    EXPECT_EQ(run("Foo"), "refused: no shortcut called Foo: zelk.shortcuts.list() gives their names");
    EXPECT_EQ(calls(), (std::vector<std::string> { "list", "list" }));

    EXPECT_EQ(run("Morning"), "good morning");
    auto folder = fs::path(lastRun("folder").substr(0, lastRun("folder").size() - 1));
    EXPECT_EQ(folder.parent_path(), env.paths.temporary);
    EXPECT_EQ(folder.filename().string().rfind("brenthaw-shortcut-", 0), 0u) << folder;
    EXPECT_EQ(lastRun("mode"), "700\n");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(calls(), (std::vector<std::string> { "list", "run|Morning|-o|" + (folder / "out").string() }));
}

TEST_F(ShortcutsFamilyTest, PassesInputAsAFile)
{
    listShortcuts("Echo\n");
    defineShortcut("Echo", "if [[ -f ${out:h}/input.txt ]]; then cp ${out:h}/input.txt $out; fi");
    struct Case {
        const char* what;
        std::optional<json> input;
        json expected;
        const char* inputCopy; // nullptr: no "-i"
    };
    for (const auto& c : std::vector<Case> {
             { "text", json("hello"), "hello", "hello" },
             { "an object as compact JSON", json { { "to", "a/b" }, { "n", { 1, 2.5 } } }, "{\"n\":[1,2.5],\"to\":\"a\\/b\"}", "{\"n\":[1,2.5],\"to\":\"a\\/b\"}" },
             { "a number", json(3), "3", "3" },
             { "null is none", json(nullptr), nullptr, nullptr },
             { "none", std::nullopt, nullptr, nullptr },
         }) {
        fs::remove(tools() / "run.input");
        EXPECT_EQ(run("Echo", c.input), c.expected) << c.what;
        auto call = calls().back();
        if (c.inputCopy) {
            EXPECT_NE(call.find("|-i|"), std::string::npos) << c.what;
            EXPECT_EQ(lastRun("input"), c.inputCopy) << c.what;
        } else {
            EXPECT_EQ(call.find("|-i|"), std::string::npos) << c.what;
            EXPECT_FALSE(fs::exists(tools() / "run.input")) << c.what;
        }
    }
}

TEST_F(ShortcutsFamilyTest, AnswersWhatTheShortcutOutputs)
{
    listShortcuts("Shortcut\n");
    struct Case {
        const char* what;
        std::string zsh;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "a trailing line break goes", "print -r -- 'two\nlines' > $out", "two\nlines" },
             { "blank output", "print -r -- ' \n\t\n' > $out", nullptr },
             { "no output file", "print on standard output", nullptr },
             { "output that is not text", "printf '\\x89PNG\\xff\\xfe' > $out", nullptr },
             { "a failure without words", "exit 1", "refused: Shortcut: failed (1)" },
             { "a failure with words", "print -u2 ' no network '; print partial > $out; exit 4", "refused: Shortcut: no network" },
             { "a warning on success", "print -u2 warning; print fine > $out", "fine" },
         }) {
        defineShortcut("Shortcut", c.zsh);
        EXPECT_EQ(run("Shortcut"), c.expected) << c.what;
        EXPECT_EQ(lastRun("mode"), "700\n") << c.what;
        auto folder = lastRun("folder");
        EXPECT_FALSE(fs::exists(folder.substr(0, folder.size() - 1))) << c.what;
    }
}

TEST_F(ShortcutsFamilyTest, EndsARunAtItsTimeLimit)
{
    env.environment.shared<host::AutomationTools>().shortcutTimeLimit = 1;
    listShortcuts("Slow\n");
    defineShortcut("Slow", "print partial > $out; sleep 30");
    EXPECT_EQ(run("Slow", json("x")), "refused: Slow: took longer than 1 s");
    auto folder = lastRun("folder");
    EXPECT_FALSE(fs::exists(folder.substr(0, folder.size() - 1)));
}

TEST_F(ShortcutsFamilyTest, TestRunsListButRunNothing)
{
    listShortcuts("Morning\n");
    defineShortcut("Morning", "print ran > $out");
    controller->setTesting(true);
    std::string longInput(70, 'x');
    EXPECT_EQ(list(), json({ "Morning" }));
    EXPECT_EQ(run("Morning", json("hello")), nullptr);
    EXPECT_EQ(run("Morning", json { { "text", longInput } }), nullptr);
    EXPECT_EQ(run("Morning"), nullptr);
    EXPECT_EQ(run("Evening"), "refused: no shortcut called Evening: zelk.shortcuts.list() gives their names");
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> {
                                         "run the shortcut Morning with hello (not run in a test)",
                                         "run the shortcut Morning with " + ("{\"text\":\"" + longInput).substr(0, 60) + " (not run in a test)",
                                         "run the shortcut Morning (not run in a test)",
                                     }));
    EXPECT_EQ(calls(), (std::vector<std::string>(5, "list")));
    EXPECT_FALSE(fs::exists(env.paths.temporary) && !fs::is_empty(env.paths.temporary));
}

TEST_F(ShortcutsFamilyTest, NeedsTheShortcutsAccess)
{
    setAccess("shortcuts", false);
    EXPECT_EQ(list(), "refused: Shortcuts is off for this app: ask with `ACCESS: shortcuts — why`");
    EXPECT_EQ(post({ { "action", "shortcuts" }, { "op", "open" } }), "refused: Shortcuts is off for this app: ask with `ACCESS: shortcuts — why`");
    EXPECT_TRUE(calls().empty());
}

TEST_F(ShortcutsFamilyTest, SaysSoWithoutTheShortcutsTool)
{
    env.environment.shared<host::AutomationTools>() = host::AutomationTools(env.environment);
    if (fs::exists("/usr/bin/shortcuts"))
        GTEST_SKIP() << "this computer has a shortcuts tool";
    EXPECT_EQ(list(), "refused: shortcuts: Could not start /usr/bin/shortcuts: No such file or directory");
    EXPECT_EQ(run("Morning", json("x")), "refused: shortcuts: Could not start /usr/bin/shortcuts: No such file or directory");
}

} // namespace
