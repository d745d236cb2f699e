#include "builder/ExampleBuilds.h"

#include "builder/FixedExamples.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/AccessKinds.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

struct ExampleBuildsTest : testing::Test {
    void setFlags(const nlohmann::json& flags)
    {
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(flags));
    }

    test::TestEnvironment env;
    fs::path folder = env.home.path() / "app";
};

builder::CatalogExample habitTracker()
{
    return builder::CatalogExample { .id = "habits", .name = "Habit Tracker", .access = { "clipboard", "files" } };
}

TEST(ExampleBuildsLabels, KindsLabelsAndTheirJoining)
{
    EXPECT_EQ(registry::AccessKinds::all().size(), 19u);
    struct Case {
        const char* kind;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        { "internet", "Internet" },
        { "typing", "What you type" },
        { "shell", "Full access to your computer" },
        { "location", "Location" },
        // No row, and no row by another spelling.
        { "apps", std::nullopt },
        { "applescript", std::nullopt },
        { "surfaces", std::nullopt },
        { "menuBar", std::nullopt },
        { "Clipboard", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry::AccessKinds::label(c.kind), c.label) << c.kind;

    EXPECT_EQ(builder::boldAccessLabels({ "clipboard", "apps", "microphone" }),
        (Strings { "**Clipboard**", "**Microphone and dictation**" }));

    EXPECT_EQ(builder::joinNamesWithAnd({}), "");
    EXPECT_EQ(builder::joinNamesWithAnd({ "A" }), "A");
    EXPECT_EQ(builder::joinNamesWithAnd({ "A", "B" }), "A and B");
    EXPECT_EQ(builder::joinNamesWithAnd({ "A", "B", "C", "D" }), "A, B, C and D");
}

TEST(ExampleBuildsLabels, AccessLinesTakeTheGivenReasonElseADefault)
{
    const std::map<std::string, std::string> reasons = { { "files", "to keep your habits" }, { "internet", "" } };
    EXPECT_EQ(builder::accessReasonLines({ "files", "internet", "clipboard", "camera" }, reasons),
        (Strings { "ACCESS: files \u2014 to keep your habits", "ACCESS: internet \u2014 ",
            "ACCESS: clipboard \u2014 to see what you copy", "ACCESS: camera \u2014 for it to work" }));
}

TEST(ExampleBuildsIntroduction, RepliesForEachKindOfPick)
{
    const std::string picture = "```plan\n{}\n```";
    const std::string request = "To build it and make it work, I need your OK for **Clipboard** and **Files**:\n\n"
                                "ACCESS: clipboard \u2014 to see what you copy\nACCESS: files \u2014 for it to work";
    struct Case {
        const char* name;
        builder::NewAppIntroduction introduction;
        std::optional<std::string> picture;
        builder::IntroductionReplies replies;
    };
    const std::vector<Case> cases = {
        { "named, nothing missing", { .named = true, .name = "Habit Tracker" }, std::nullopt,
            { "Let's make it. It's called **Habit Tracker**.", std::nullopt, false } },
        { "temporary name", { .named = false, .name = "Notes 2" }, std::nullopt,
            { "Let's make it. I gave it a temporary name: **Notes 2**.", std::nullopt, false } },
        { "first run", { .named = true, .name = "Habit Tracker", .first = true }, std::nullopt,
            { "Hi! Great to meet you. Let's make your first app.\n\nIt's called **Habit Tracker**. You can see it in the sidebar on the left.",
                std::nullopt, false } },
        { "missing access, no picture: one reply",
            { .named = true, .name = "Habit Tracker", .missingKinds = { "clipboard", "files" }, .missingLabels = { "**Clipboard**", "**Files**" } },
            std::nullopt,
            { "Let's make it. It's called **Habit Tracker**.", "Let's make it. It's called **Habit Tracker**. " + request, false } },
        { "missing access with a picture: two replies",
            { .named = true, .name = "Habit Tracker", .missingKinds = { "clipboard", "files" }, .missingLabels = { "**Clipboard**", "**Files**" } },
            picture, { "Let's make it. It's called **Habit Tracker**. This is what I'm making:\n\n" + picture, request, true } },
        { "a kind without a label row is asked for but not named",
            { .named = true, .name = "Mover", .missingKinds = { "apps", "files" }, .missingLabels = { "**Files**" } }, std::nullopt,
            { "Let's make it. It's called **Mover**.",
                "Let's make it. It's called **Mover**. To build it and make it work, I need your OK for **Files**:\n\n"
                "ACCESS: apps \u2014 for it to work\nACCESS: files \u2014 for it to work",
                false } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto replies = builder::introductionReplies(c.introduction, c.picture);
        EXPECT_EQ(replies.introduction, c.replies.introduction);
        EXPECT_EQ(replies.request, c.replies.request);
        EXPECT_EQ(replies.pictured, c.replies.pictured);
    }
}

TEST_F(ExampleBuildsTest, PicturesOfExamplesAndKinds)
{
    const std::string html = "<h1>Habits</h1>";
    auto withDraft = habitTracker();
    withDraft.draft = html;
    withDraft.plan = R"({"nodes":[]})";
    auto withPlan = habitTracker();
    withPlan.plan = R"({"nodes":[],"agreed":false})";
    auto badPlan = habitTracker();
    badPlan.plan = "[1]";
    builder::ExampleCatalog::shared().setSource(
        std::make_shared<test::FixedExamples>(std::nullopt, std::map<std::string, std::string> { { "notes", "<h1>Notes</h1>" } }));
    const std::string habitDraft = "```draft\n{\"agreed\":true,\"needs\":[\"clipboard\",\"files\"],\"title\":\"Habit Tracker\"}\n```";
    const std::string plan = "```plan\n{\"agreed\":true,\"nodes\":[]}\n```";

    struct Case {
        const char* name;
        nlohmann::json flags;
        builder::CatalogItem item;
        std::optional<std::string> block;
        std::optional<std::string> page;
    };
    const std::vector<Case> cases = {
        { "an example's draft wins over its plan", nlohmann::json::object(), { withDraft }, habitDraft, html },
        { "drafts off: no picture at all, not even the plan", { { "plan_draft", false } }, { withDraft }, std::nullopt, std::nullopt },
        { "a plan, agreed", nlohmann::json::object(), { withPlan }, plan, std::nullopt },
        { "a plan with plan diagrams on", { { "plan_diagram", true } }, { withPlan }, plan, std::nullopt },
        { "plan diagrams off", { { "plan_diagram", false } }, { withPlan }, std::nullopt, std::nullopt },
        { "a plan that is not an object", nlohmann::json::object(), { badPlan }, std::nullopt, std::nullopt },
        { "neither", nlohmann::json::object(), { habitTracker() }, std::nullopt, std::nullopt },
        { "a kind with a draft", nlohmann::json::object(), { builder::CatalogKind { "notes", "Notes" } },
            "```draft\n{\"agreed\":true,\"needs\":[],\"title\":\"Notes\"}\n```", "<h1>Notes</h1>" },
        { "a kind without", nlohmann::json::object(), { builder::CatalogKind { "clipboard", "Clipboard Manager" } }, std::nullopt,
            std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        setFlags(c.flags);
        EXPECT_EQ(builder::examplePicture(c.item, folder), c.block);
        auto page = folder / ".support" / "draft.html";
        EXPECT_EQ(fs::exists(page), c.page.has_value());
        if (c.page) {
            EXPECT_EQ(test::readFile(page), *c.page);
        }
    }
}

TEST_F(ExampleBuildsTest, ADraftThatCannotBeWrittenGivesNoPicture)
{
    // A file where the support folder belongs.
    test::writeFile(folder / ".support", "");
    EXPECT_EQ(builder::exampleDraftBlock("<p>", "T", {}, folder), std::nullopt);
}

TEST(ExampleBuildsSteps, StepsSpreadOverNineSecondsWithRotatingIcons)
{
    using Step = std::tuple<long long, std::string, std::string>;
    auto steps = [](const Strings& build) {
        std::vector<Step> out;
        for (const auto& step : builder::exampleBuildSteps(build))
            out.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(step.at).count(), step.icon, step.text);
        return out;
    };
    EXPECT_EQ(steps({ "Making it" }), steps({}));
    EXPECT_EQ(steps({}), (std::vector<Step> { { 400, "file-pen", "Making it" }, { 4900, "check-check", "Testing it" } }));
    EXPECT_EQ(steps({ "a", "b", "c" }),
        (std::vector<Step> { { 400, "file-pen", "a" }, { 2650, "list", "b" }, { 4900, "sparkles", "c" }, { 7150, "check-check", "Testing it" } }));
    EXPECT_EQ(steps({ "a", "b", "c", "d", "e" }),
        (std::vector<Step> { { 400, "file-pen", "a" }, { 1900, "list", "b" }, { 3400, "sparkles", "c" }, { 4900, "check", "d" },
            { 6400, "file-pen", "e" }, { 7900, "check-check", "Testing it" } }));
    // However many steps, the last one lands before 9.4 s.
    EXPECT_LT(builder::exampleBuildSteps(Strings(40, "x")).back().at, 9400ms);
}

} // namespace
