#include "builder/NewConversation.h"

#include "builder/RunFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace fs = std::filesystem;

namespace {

using builder::NewConversation;
using builder::RecapEntry;

constexpr long long kNow = 1'700'000'000;
const std::string kHeading = "(A new conversation with you, to keep it light. The app's files are exactly as they are now; read what "
                             "you need. The last exchanges before this one:)";

struct NewConversationTest : testing::Test {
    NewConversationTest() { env.loop.setWallClockStart(std::chrono::system_clock::time_point(std::chrono::seconds(kNow))); }

    void saveConversation(const std::optional<std::string>& meta)
    {
        files.setSessionID("session-1");
        if (meta)
            test::writeFile(support / "session-meta.json", *meta);
    }
    static std::string meta(long long secondsAgo, long long context)
    {
        return nlohmann::json { { "at", kNow - secondsAgo }, { "context", context } }.dump();
    }

    test::TestEnvironment env;
    fs::path support = env.home.path() / "project" / ".support";
    builder::RunFiles files { support };
    std::vector<RecapEntry> transcript = { { "user", "Make a timer" }, { "zelk", "Done: a timer." } };
};

TEST_F(NewConversationTest, AQuietOrLargeConversationIsDroppedForARecap)
{
    const std::string recap = kHeading + "\n- The person: Make a timer\n- You: Done: a timer.";
    struct Case {
        const char* name;
        std::optional<std::string> meta;
        bool dropped;
    };
    const Case cases[] = {
        { "used 3,300 s ago", meta(3300, 10), false },
        { "used 3,301 s ago", meta(3301, 10), true },
        { "a context of 130,000", meta(5, 130'000), false },
        { "a context of 130,001", meta(5, 130'001), true },
        { "no facts file", std::nullopt, true },
        { "facts that are no object", "[1, 2]", true },
        { "a context that is no whole number counts as 0", R"({"at": 1700000000, "context": "big"})", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support);
        saveConversation(c.meta);
        auto note = NewConversation::newConversationNote(files, transcript);
        EXPECT_EQ(note, c.dropped ? std::optional(recap) : std::nullopt);
        EXPECT_EQ(files.readSessionID().has_value(), !c.dropped);
    }
}

TEST_F(NewConversationTest, WithoutASavedConversationNothingHappens)
{
    test::writeFile(support / "session-meta.json", meta(99'999, 999'999));
    EXPECT_EQ(NewConversation::newConversationNote(files, transcript), std::nullopt);
}

TEST_F(NewConversationTest, ADroppedConversationWithNoMessagesClearsTheIdAndGivesNoRecap)
{
    saveConversation(meta(4000, 0));
    EXPECT_EQ(NewConversation::newConversationNote(files, { { "event", "Went back" }, { "error", "Oops" } }), std::nullopt);
    EXPECT_FALSE(files.readSessionID());
}

TEST_F(NewConversationTest, TheRecapTakesTheLastEightMessagesEachOnOneCutLine)
{
    std::vector<RecapEntry> long_;
    for (int index = 1; index <= 12; ++index) {
        long_.push_back({ index % 2 ? "user" : "zelk", "message " + std::to_string(index) });
        long_.push_back({ "event", "skipped " + std::to_string(index) });
    }
    auto recap = NewConversation::recap(long_);
    ASSERT_TRUE(recap);
    EXPECT_EQ(*recap,
        kHeading
            + "\n- The person: message 5\n- You: message 6\n- The person: message 7\n- You: message 8\n- The person: message 9"
              "\n- You: message 10\n- The person: message 11\n- You: message 12");

    // Characters, not bytes: "é" is two bytes, and so is the final "ü" of 600.
    const std::string six = std::string(598, 'a') + "éü";
    struct Case {
        const char* name;
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        { "600 characters stay whole", six, "- You: " + six },
        { "601 characters are cut to 600 and an ellipsis", six + "z", "- You: " + six + "…" },
        { "three lines take one", "one\ntwo\nthree", "- You: one two three" },
        { "a combining accent belongs to its letter", std::string(599, 'a') + "e\u0301" + "z", "- You: " + std::string(599, 'a') + "e\u0301…" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NewConversation::recap({ { "zelk", c.text } }), kHeading + "\n" + c.line);
    }
}

} // namespace
