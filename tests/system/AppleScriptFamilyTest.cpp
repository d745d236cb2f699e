#include "host/ExperienceSettings.h"
#include "system/AppleScriptFamily.h"
#include "host/AutomationTools.h"
#include "system/SystemFamilyFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs no AppleScript: it keeps its argv and standard input beside itself,
// runs each line "--! <zsh>" of the script (a comment to AppleScript), then
// prints its arguments joined by "|".
constexpr const char* kStandInRunner = R"zsh(#!/usr/bin/zsh
print -rn -- "${(j:|:)@}" > "$0.argv"
cat > "$0.stdin"
for line in "${(@f)$(<"$0.stdin")}"; do
  [[ $line == '--! '* ]] && eval "${line#--! }"
done
print -r -- "${(j:|:)@}"
)zsh";

std::string refusalFor(const std::string& label)
{
    return "refused: " + label
        + " needs Full access to this computer (it reaches all of it): ask with `ACCESS: shell — why`, "
          "or control apps with tell application, or use zelk.files / zelk.shortcuts";
}

struct AppleScriptFamilyTest : test::SystemFamilyFixture {
    AppleScriptFamilyTest()
    {
        setAccess("automation", true);
        test::writeFile(runner(), kStandInRunner);
        fs::permissions(runner(), fs::perms::owner_all);
        env.environment.shared<host::AutomationTools>().scriptRunner = runner().string();
    }

    fs::path runner() const { return env.home.path() / "tools" / "osascript"; }
    bool ran() const { return fs::exists(runner().string() + ".argv"); }
    std::string argv() const { return test::readFile(runner().string() + ".argv"); }
    std::string standardInput() const { return test::readFile(runner().string() + ".stdin"); }
    void forgetRun() const
    {
        fs::remove(runner().string() + ".argv");
        fs::remove(runner().string() + ".stdin");
    }

    json applescript(const json& source, std::optional<json> args = {})
    {
        json body = { { "action", "applescript" }, { "source", source } };
        if (args)
            body["args"] = *args;
        return post(body);
    }
    std::optional<std::string> automationApps() const
    {
        return host::ExperienceSettings("sample").appSetting(host::ExperienceSettings::kAutomationApps);
    }
};

TEST_F(AppleScriptFamilyTest, RunsTheScriptWithItsArguments)
{
    std::string source = "  on run argv\n  return item 1 of argv\nend run\n";
    EXPECT_EQ(applescript(source, json { "Hello", 2, { { "k", "a/b" } } }), "-|Hello|2|{\"k\":\"a\\/b\"}");
    EXPECT_EQ(standardInput(), source);

    struct Case {
        const char* what;
        std::string source;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "one line feed goes", "--! print 'one\\ntwo'; exit", "one\ntwo" },
             { "only one line feed goes", "--! print 'one\\n'; exit", "one\n" },
             { "no result", "--! exit", nullptr },
             { "a line feed alone", "--! print; exit", nullptr },
             { "a script error", "--! print -u2 '  syntax error: expected end of line  '; exit 1", "refused: AppleScript: syntax error: expected end of line" },
             { "a failure without words", "--! exit 2", "refused: AppleScript: failed (2)" },
             { "a warning on success", "--! print -u2 warning; print done; exit", "done" },
             { "refused events to a target", "tell application \"Mail\" to get name\n--! print -u2 'execution error: Not authorized to send Apple events to Mail. (-1743)'; exit 1",
                 "refused: this computer doesn't let ZelkAI control Mail" },
             { "refused events to the first target", "tell application \"Safari\"\ntell application \"Mail\"\n--! print -u2 'error -1743'; exit 1",
                 "refused: this computer doesn't let ZelkAI control Mail" },
             { "refused events, no target", "get name of me\n--! print -u2 'Not authorized to send Apple events'; exit 1",
                 "refused: this computer doesn't let ZelkAI control that app" },
         }) {
        EXPECT_EQ(applescript(c.source), c.expected) << c.what;
    }
}

TEST_F(AppleScriptFamilyTest, ArgumentsAndSourceOfOtherTypes)
{
    EXPECT_EQ(applescript("get name", json("a lone text")), "-");
    forgetRun();
    EXPECT_EQ(applescript(json::object()), "refused: applescript(source, args)");
    EXPECT_EQ(applescript(" \n\t "), "refused: applescript(source, args)");
    EXPECT_FALSE(ran());
}

TEST_F(AppleScriptFamilyTest, RemembersTheProgramsAScriptNames)
{
    host::ExperienceSettings("sample").setAppSetting("automationApps", "Notes");
    EXPECT_EQ(applescript("tell application \"Safari\" to activate\ntell application \"Mail\" to activate\ntell application \"Safari\" to quit"), "-");
    EXPECT_EQ(automationApps(), "Mail\nNotes\nSafari");

    // Remembered before the run, whatever its outcome.
    EXPECT_EQ(applescript("tell APPLICATION ID  \"com.example.mail\"\n--! exit 1"), "refused: AppleScript: failed (1)");
    EXPECT_EQ(automationApps(), "Mail\nNotes\nSafari\ncom.example.mail");

    EXPECT_EQ(applescript("tell app \"Music\" to play"), "-");
    EXPECT_EQ(automationApps(), "Mail\nNotes\nSafari\ncom.example.mail");
}

TEST_F(AppleScriptFamilyTest, FindsTargetNames)
{
    using Names = std::vector<std::string>;
    for (const auto& [source, names] : std::vector<std::pair<std::string, Names>> {
             { "tell application \"Safari\" to activate\ntell application \"Mail\" to activate", { "Mail", "Safari" } },
             { "tell application id \"com.apple.mail\"", { "com.apple.mail" } },
             { "Tell APPLICATION\n\t\"Notes\"", { "Notes" } },
             { "tell app \"Notes\"", {} },
             { "tell application \"\"", {} },
             { "application \"mail\" then application \"Mail\" then application \"Mail\"", { "Mail", "mail" } },
             { "-- tell application \"Finder\"\nbeep", { "Finder" } },
             { "application id\"X\"", {} },
         }) {
        EXPECT_EQ(sys::appleScriptTargets(source), names) << source;
    }
}

TEST_F(AppleScriptFamilyTest, ScriptsThatReachTheShellNeedFullAccess)
{
    struct Case {
        std::string source;
        const char* label;
    };
    const std::vector<Case> cases {
        { "do shell script \"ls\"", "do shell script" },
        { "DO Shell SCRIPT \"ls\"", "do shell script" },
        { "set x to (do   shell\n\tscript \"ls\")", "do shell script" },
        { "do\r\nshell \u00a0script \"ls\"", "do shell script" },
        { "«event SysoExec» \"ls\"", "do shell script" },
        { "run script \"beep\"", "run script" },
        { "set s to LOAD\nSCRIPT file \"x.scpt\"", "load script" },
        { "store  script s in \"x.scpt\"", "store script" },
        { "«EVENT aevtodoc» x", "raw Apple events" },
        { "tell application \"Terminal\" to do script \"ls\"", "do script" },
        { "tell application \"Terminal\" to Do\n  Script \"ls\"", "do script" },
        { "use framework \"Foundation\"", "AppleScriptObjC" },
        { "set t to Current   Application's NSTask's new()", "AppleScriptObjC" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(applescript(c.source), refusalFor(c.label)) << c.source;
    EXPECT_FALSE(ran());
    EXPECT_FALSE(automationApps());

    setAccess("shell", true);
    for (const auto& c : cases) {
        EXPECT_EQ(applescript(c.source), "-") << c.source;
        EXPECT_EQ(standardInput(), c.source);
    }
    EXPECT_EQ(automationApps(), "Terminal");
}

TEST_F(AppleScriptFamilyTest, NeedsTheAutomationAccess)
{
    setAccess("automation", false);
    setAccess("shell", true);
    EXPECT_EQ(applescript("tell application \"Mail\" to activate"), "refused: controlling other apps is off for this app: ask with `ACCESS: automation — why`");
    EXPECT_EQ(applescript(""), "refused: controlling other apps is off for this app: ask with `ACCESS: automation — why`");
    EXPECT_FALSE(ran());
    EXPECT_FALSE(automationApps());
}

TEST_F(AppleScriptFamilyTest, EndsAScriptAtItsTimeLimit)
{
    env.environment.shared<host::AutomationTools>().scriptTimeLimit = 1;
    EXPECT_EQ(applescript("--! print started; sleep 30"), "refused: AppleScript: took longer than 1 s");
}

TEST_F(AppleScriptFamilyTest, TestRunsLogTheScriptAndRunNothing)
{
    host::ExperienceSettings("sample").setAppSetting("automationApps", "Notes");
    controller->setTesting(true);
    EXPECT_EQ(applescript("\n\ntell application \"Safari\" to activate  \ntell application \"Mail\" to quit\n", json { "x" }), nullptr);
    EXPECT_EQ(applescript("  beep"), nullptr);
    // Scripts that reach the shell are still refused.
    EXPECT_EQ(applescript("do shell script \"ls\""), refusalFor("do shell script"));
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> {
                                         "AppleScript controlling Mail, Safari (not run in a test): tell application \"Safari\" to activate  ",
                                         "AppleScript (not run in a test):   beep",
                                     }));
    EXPECT_FALSE(ran());
    EXPECT_EQ(automationApps(), "Notes");
}

TEST_F(AppleScriptFamilyTest, SaysSoWithoutAScriptRunner)
{
    env.environment.shared<host::AutomationTools>() = host::AutomationTools(env.environment);
    if (fs::exists("/usr/bin/osascript"))
        GTEST_SKIP() << "this computer has a script runner";
    EXPECT_EQ(applescript("tell application \"Mail\" to activate"), "refused: AppleScript: Could not start /usr/bin/osascript: No such file or directory");
}

} // namespace
