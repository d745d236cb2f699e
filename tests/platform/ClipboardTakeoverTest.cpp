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
struct Step {
    enum Kind { Own, Notice } kind;
    std::uint64_t generation;
    int atMs;
    std::string program = "";
    bool manager = false;
    bool newest = true;
};

platform::PasteboardOwner program(const std::string& executable)
{
    platform::PasteboardOwner owner;
    owner.executable = executable;
    owner.processId = static_cast<int>(executable.size()) + 100;
    return owner;
}

TEST(ClipboardTakeover, TheManagersOwnershipRightAfterAnotherOwnerIsThatOwnersCopyCountedOnce)
{
    const Step tool { Step::Notice, 1, 0, "xfce4-screenshooter" };
    const Step toolOvertaken { Step::Notice, 1, 0, "xfce4-screenshooter", false, false };
    auto manager = [](std::uint64_t generation, int atMs, bool newest = true) {
        return Step { Step::Notice, generation, atMs, "xfsettingsd", true, newest };
    };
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
        { "the manager long after the copy: its own content", { tool, manager(2, 15000) }, "xfsettingsd", true, false },
        { "the manager first of all", { manager(1, 0) }, "xfsettingsd", true, false },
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
            if (step.kind == Step::Own) {
                takeover.ownContent(step.generation, at);
                continue;
            }
            std::optional<platform::PasteboardOwner> owner;
            if (!step.program.empty())
                owner = program(step.program);
            decision = takeover.described(step.generation, at, owner, step.manager, step.newest);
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
