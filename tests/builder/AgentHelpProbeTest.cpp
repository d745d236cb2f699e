#include "builder/AgentHelpProbe.h"

#include "core/FileUtilities.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kBothOptions = "  --append-system-prompt <prompt>\n"
                                     "  --exclude-dynamic-system-prompt-sections\n";

class AgentHelpProbeTest : public ::testing::Test {
protected:
    // A fake agent that counts its runs and answers with the given shell lines.
    fs::path fakeAgent(const std::string& name, const std::string& body)
    {
        auto path = folder / name;
        test::writeFile(path, "#!/bin/sh\necho run >> '" + (folder / (name + ".runs")).string() + "'\n" + body);
        fs::permissions(path, fs::perms(0755), fs::perm_options::replace);
        return path;
    }

    int runs(const std::string& name)
    {
        auto text = core::readTextFile(folder / (name + ".runs"));
        return text.has_value() ? static_cast<int>(std::count(text.value().begin(), text.value().end(), '\n')) : 0;
    }

    test::TestEnvironment env;
    fs::path folder = env.home.path() / "agents";
};

TEST_F(AgentHelpProbeTest, AnswersWhetherTheHelpListsBothOptions)
{
    struct Case {
        const char* name;
        std::string script;
        bool answer;
    };
    const Case cases[] = {
        { "both", std::string("cat <<'EOF'\n") + kBothOptions + "EOF\n", true },
        { "file-form-only-in-a-note",
            "printf '%s\\n' 'Options that also apply: --append-system-prompt[-file]' '  --exclude-dynamic-system-prompt-sections'\n",
            true },
        { "no-exclude", "echo '  --append-system-prompt <prompt>'\n", false },
        { "no-append", "echo '  --exclude-dynamic-system-prompt-sections'\n", false },
        { "only-on-standard-error", std::string("cat >&2 <<'EOF'\n") + kBothOptions + "EOF\n", false },
        { "not-utf8", std::string("printf '\\377\\n'\ncat <<'EOF'\n") + kBothOptions + "EOF\n", false },
        { "fails-but-prints-help", std::string("cat <<'EOF'\n") + kBothOptions + "EOF\nexit 3\n", true },
        { "asked-for-help", "[ \"$1\" = --help ] && [ $# -eq 1 ] && echo '--append-system-prompt --exclude-dynamic-system-prompt-sections'\n",
            true },
        { "reads-no-input", "read line && exit 0\necho '--append-system-prompt --exclude-dynamic-system-prompt-sections'\n", true },
    };
    for (const auto& c : cases) {
        builder::AgentHelpProbe probe(5s);
        EXPECT_EQ(probe.helpFlags(fakeAgent(c.name, c.script)), c.answer) << c.name;
    }
}

TEST_F(AgentHelpProbeTest, ProbesEachExecutableOnce)
{
    auto both = fakeAgent("claude", std::string("cat <<'EOF'\n") + kBothOptions + "EOF\n");
    auto neither = fakeAgent("old-claude", "echo usage\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(builder::claudeHelpFlags(both));
        EXPECT_FALSE(builder::claudeHelpFlags(neither));
    }
    EXPECT_EQ(runs("claude"), 1);
    EXPECT_EQ(runs("old-claude"), 1);

    // A new answer at the same path waits for the next start of the program.
    fakeAgent("claude", "echo usage\n");
    EXPECT_TRUE(builder::claudeHelpFlags(both));
    EXPECT_EQ(runs("claude"), 1);
}

TEST_F(AgentHelpProbeTest, AnExecutableThatCannotStartAnswersFalseForGood)
{
    auto missing = folder / "no-claude";
    EXPECT_FALSE(builder::claudeHelpFlags(missing));
    fakeAgent("no-claude", std::string("cat <<'EOF'\n") + kBothOptions + "EOF\n");
    EXPECT_FALSE(builder::claudeHelpFlags(missing));
    EXPECT_EQ(runs("no-claude"), 0);
}

TEST_F(AgentHelpProbeTest, AHangingAgentAnswersFalseInTimeAndIsProbedAgain)
{
    // Ignores the polite signal and keeps its output open through a child.
    auto hanging = fakeAgent("hanging", "trap '' TERM\nsleep 60 &\nsleep 60\n");
    builder::AgentHelpProbe probe(500ms);

    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe.helpFlags(hanging));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(runs("hanging"), 1);

    fakeAgent("hanging", std::string("cat <<'EOF'\n") + kBothOptions + "EOF\n");
    EXPECT_TRUE(probe.helpFlags(hanging));
    EXPECT_EQ(runs("hanging"), 2);
}

} // namespace
