#include "platform/gtk/ClipboardTakeover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using platform::gtk::ClipboardTakeover;

// One step, in the order they come: the program's own write, or a notice of
// another owner described (its program, "" for none; whether it is the
// clipboard manager; whether no later notice came before its description);
// the generation of its notice, the time of its notice in milliseconds.
// `text`: the text read of it ("" for nothing read).
struct Step {
    enum Kind { Own, Notice } kind;
    std::uint64_t generation;
    int atMs;
    std::string program = "";
    bool manager = false;
    bool newest = true;
    std::string text = "";
};

platform::PasteboardOwner program(const std::string& executable)
{
    platform::PasteboardOwner owner;
    owner.executable = executable;
    owner.processId = static_cast<int>(executable.size()) + 100;
    return owner;
}

TEST(ClipboardTakeover, TheManagersOwnershipOfTheContentBeforeIsThatOwnersCopyCountedOnce)
{
    const Step tool { Step::Notice, 1, 0, "xfce4-screenshooter" };
    const Step toolOvertaken { Step::Notice, 1, 0, "xfce4-screenshooter", false, false };
    auto manager = [](std::uint64_t generation, int atMs, bool newest = true, std::string text = "") {
        return Step { Step::Notice, generation, atMs, "xfsettingsd", true, newest, std::move(text) };
    };
    const Step copied { Step::Notice, 1, 0, "xclip", false, true, "X-D" };
    const Step ownText { Step::Own, 1, 0, "", false, true, "mine" };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        // The last step's decision.
        std::string owner;
        bool counts;
        bool tookOver;
    } cases[] = {
        { "the tool's notice was overtaken by the manager's", { toolOvertaken, manager(2, 150) }, "xfce4-screenshooter", true, true },
        { "the tool's copy counted before the manager took it", { tool, manager(2, 150) }, "xfce4-screenshooter", false, true },
        { "the manager again, right after its takeover", { toolOvertaken, manager(2, 150), manager(3, 300) }, "xfce4-screenshooter", false, true },
        { "the manager long after the copy, once the tool is gone", { tool, manager(2, 15000) }, "xfce4-screenshooter", false, true },
        { "the manager first of all: a copy of no known maker", { manager(1, 0) }, "", true, false },
        { "the same text taken over, however late", { copied, manager(2, 60000, true, "X-D") }, "xclip", false, true },
        { "another text through the manager's window, soon after", { copied, manager(2, 3000, true, "WL-E") }, "", true, false },
        { "another text through the manager's window, later", { copied, manager(2, 5000, true, "WL-C") }, "", true, false },
        { "the manager's new text taken over by itself", { copied, manager(2, 3000, true, "WL-E"), manager(3, 3100, true, "WL-E") }, "",
            false, true },
        { "the program's own text taken over", { ownText, manager(2, 100, true, "mine") }, "", false, true },
        { "another text after the program's own", { ownText, manager(2, 100, true, "theirs") }, "", true, false },
        { "a picture after the program's own text", { ownText, Step { Step::Notice, 2, 100, "xfsettingsd", true, true, "#picture" } }, "",
            true, false },
        { "the program's own picture taken over", { Step { Step::Own, 1, 0, "", false, true, "#picture" },
                                                       Step { Step::Notice, 2, 100, "xfsettingsd", true, true, "#picture" } },
            "", false, true },
        { "another program right after: a copy of its own", { tool, Step { Step::Notice, 2, 100, "mousepad" } }, "mousepad", true, false },
        { "a notice between the tool's and the manager's", { toolOvertaken, Step { Step::Notice, 2, 50, "", false, false }, manager(3, 150) },
            "", true, true },
        { "the program's own write taken over", { Step { Step::Own, 1, 0 }, manager(2, 100) }, "", false, true },
        // The own write came while the tool's notice was being described.
        { "an own write after the tool's notice, taken over", { Step { Step::Own, 2, 10 }, toolOvertaken, manager(3, 100) }, "", false, true },
        { "the manager overtaken too", { toolOvertaken, manager(2, 150, false) }, "xfce4-screenshooter", false, true },
        { "an unknown owner taken over", { Step { Step::Notice, 1, 0, "", false, false }, manager(2, 150) }, "", true, true },
    };
    for (const auto& c : cases) {
        ClipboardTakeover takeover;
        core::TimePoint start;
        ClipboardTakeover::Decision decision;
        for (const auto& step : c.steps) {
            auto at = start + std::chrono::milliseconds(step.atMs);
            // "#picture": a picture, as the program writes it or as a read gives it.
            bool picture = step.text == "#picture";
            if (step.kind == Step::Own) {
                std::optional<std::string> text;
                if (!step.text.empty() && !picture)
                    text = step.text;
                takeover.ownContent(step.generation, at, ClipboardTakeover::ownContentOf(text, std::nullopt, {}, std::nullopt, picture));
                continue;
            }
            std::optional<platform::PasteboardOwner> owner;
            if (!step.program.empty())
                owner = program(step.program);
            platform::PasteboardContents contents;
            if (picture)
                contents.png = "\x89PNG";
            else if (!step.text.empty())
                contents.text = step.text;
            decision = takeover.described(step.generation, at, owner, step.manager, step.newest, ClipboardTakeover::contentOf(contents));
        }
        EXPECT_EQ(decision.owner ? decision.owner->executable : "", c.owner) << c.what;
        if (decision.owner) {
            EXPECT_EQ(decision.owner->processId, program(c.owner).processId) << c.what;
        }
        EXPECT_EQ(decision.counts, c.counts) << c.what;
        EXPECT_EQ(decision.tookOver, c.tookOver) << c.what;
    }
}

} // namespace
