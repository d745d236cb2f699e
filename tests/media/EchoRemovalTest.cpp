#include "media/ConversationSegment.h"
#include "media/EchoRemoval.h"
#include "support/ScopedZone.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using media::ConversationSegment;
using media::EchoRemoval;
using namespace std::chrono_literals;

const auto kBase = std::chrono::system_clock::time_point(std::chrono::seconds(1'780'000'000));

ConversationSegment segment(const char* who, const char* text, std::chrono::milliseconds start, std::chrono::milliseconds end)
{
    return { who, text, kBase + start, kBase + end };
}

TEST(EchoRemovalTest, WhatIsLeftOfAMeSegment)
{
    struct Case {
        const char* what;
        std::vector<ConversationSegment> them;
        ConversationSegment me;
        std::optional<std::string> published; // none: dropped
    };
    const auto me = [](const char* text) { return segment("me", text, 10s, 13s); };
    for (const auto& c : std::vector<Case> {
             { "a shared run goes", { segment("them", "we should ship the release on friday", 9s, 12s) },
                 me("yes we should ship the release today"), "yes today" },
             { "report matches reports: one word is left", { segment("them", "send the report by monday morning", 9s, 12s) },
                 me("send the reports by monday please"), std::nullopt },
             { "one mismatching pair is passed over", { segment("them", "let us meet on tuesday at noon", 9s, 12s) },
                 me("let us meet next tuesday at noon then"), std::nullopt },
             { "Yes. near the other side", { segment("them", "something else entirely", 12s, 14s) }, me("Yes."), std::nullopt },
             { "Yes. far from the other side", { segment("them", "something else entirely", 20s, 22s) }, me("Yes."), "Yes." },
             { "a shared run of two words removes nothing", { segment("them", "thank you so much", 9s, 12s) },
                 me("well thank you then"), "well thank you then" },
             { "ending exactly 3 s before is not near", { segment("them", "we should ship the release", 5s, 7s) },
                 me("we should ship the release"), "we should ship the release" },
             { "starting exactly 3 s after is not near", { segment("them", "we should ship the release", 16s, 18s) },
                 me("we should ship the release"), "we should ship the release" },
             { "trimming keeps ? and -", { segment("them", "we should ship the release", 9s, 12s) },
                 me("-really? we should ship the release, ok?"), "-really? ok?" },
             { "only space, comma, full stop and semicolon are trimmed", { segment("them", "we should ship the release", 9s, 12s) },
                 me("; well, we should ship the release. sure."), "well, sure" },
             { "accents and case are folded", { segment("them", "Ça coûte très CHER ici", 9s, 12s) },
                 me("non ça coute tres cher vraiment"), "non vraiment" },
         }) {
        auto result = EchoRemoval::stripEcho(c.me, c.them);
        ASSERT_EQ(result.has_value(), c.published.has_value()) << c.what;
        if (result) {
            EXPECT_EQ(result->text, *c.published) << c.what;
            EXPECT_EQ(result->start, c.me.start) << c.what;
            EXPECT_EQ(result->end, c.me.end) << c.what;
        }
    }
}

TEST(EchoRemovalTest, WordsAreLettersAndDigitsOfTwoCharactersOrMore)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    for (const auto& c : std::vector<Case> {
             { "Hello, World!", { "hello", "world" } },
             { "a b cd 42 x9", { "cd", "42", "x9" } },
             { "Ünïcödé—dash's", { "unicode", "dash" } },
             { "e\xCC\x81t\xC3\xA9", { "ete" } }, // a combining accent and a precomposed one
             { "", {} },
         })
        EXPECT_EQ(EchoRemoval::words(c.text), c.words) << c.text;
    EXPECT_TRUE(EchoRemoval::matches("report", "reports"));
    EXPECT_TRUE(EchoRemoval::matches("on", "on"));
    EXPECT_FALSE(EchoRemoval::matches("on", "one"));
    // Characters as a person sees them: "né" is two, not three.
    EXPECT_FALSE(EchoRemoval::matches("ne\xCC\x81", "ne\xCC\x81s"));
}

TEST(EchoRemovalTest, LocalStampsCarryTheZoneOffset)
{
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1'748'959'509)) + 700ms; // 2025-06-03 14:05:09.7 UTC
    {
        test::ScopedZone zone("UTC0");
        EXPECT_EQ(media::localStamp(time), "2025-06-03T14:05:09Z");
    }
    {
        test::ScopedZone zone("<+02>-2");
        EXPECT_EQ(media::localStamp(time), "2025-06-03T16:05:09+02:00");
        auto json = segment("me", "hi there", 0s, 1s).json();
        EXPECT_EQ(json.size(), 4u);
        EXPECT_EQ(json["who"], "me");
        EXPECT_EQ(json["text"], "hi there");
        EXPECT_TRUE(json["start"].get<std::string>().ends_with("+02:00"));
    }
    {
        test::ScopedZone zone("<-0330>3:30");
        EXPECT_EQ(media::localStamp(time), "2025-06-03T10:35:09-03:30");
    }
}

} // namespace
