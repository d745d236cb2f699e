#include "online/UsageText.h"

#include <gtest/gtest.h>

namespace {

TEST(ScrubUsageText, MarkersReplaceWhatCouldNameThePerson)
{
    struct Case {
        std::string text;
        size_t limit;
        std::string scrubbed;
    } cases[] = {
        { "  Could not open ~/Documents/x.txt (error 42)  ", 300, "Could not open ‹path› (error #)" },
        { "Said 'hi' and \"there\" and «ici» and “now” and `code`", 300, "Said ‹…› and ‹…› and ‹…› and ‹…› and ‹…›" },
        { "Mail anna.b+x@example.co.uk now", 300, "Mail ‹email› now" },
        { "See https://example.com/a?b=1 or http://x.y", 300, "See ‹url› or ‹url›" },
        { "Open /usr/lib and /tmp alone", 300, "Open ‹path› and /tmp alone" },
        { "Item 0f8fad5b-d9cb-469f-a165-70867728950e failed", 300, "Item ‹id› failed" },
        { "Line\t\t3,\n\n col 45", 300, "Line #, col #" },
        // Unicode digits and spaces count as digits and spaces.
        { "Zeile ٣\u00a0\u2003fehlt", 300, "Zeile # fehlt" },
        { std::string(400, 'a'), 300, std::string(300, 'a') },
        // The cut counts characters as a person sees them.
        { "e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::scrubUsageText(c.text, c.limit), c.scrubbed) << c.text;
}

TEST(ScrubShortText, OnlyAddressesLinksAndPathsAreReplaced)
{
    EXPECT_EQ(online::scrubShortText(" Mail me@x.io about 'it' at https://a.b or ~/notes/x 3 ", 500),
        " Mail ‹email› about 'it' at ‹url› or ‹path› 3 ");
    EXPECT_EQ(online::scrubShortText("abcdef", 3), "abc");
}

TEST(BuilderErrorKind, TheFirstMatchingPhraseDecides)
{
    struct Case {
        const char* text;
        const char* kind;
    } cases[] = {
        { "error: unknown option '--fancy'", "cli_unknown_option" },
        { "Error: NO CONVERSATION FOUND with session ID abc", "no_session" },
        { "Claude AI usage limit reached|1700000000", "usage_limit" },
        { "API Error: 429 rate limit exceeded", "usage_limit" },
        { "Invalid API key · Please run /login", "auth" },
        { "login needed after a timeout", "auth" },
        { "The request timed out", "timeout" },
        { "could not start Claude: not found", "cli_missing" },
        { "exit status 1", "cli_error" },
        { "", "cli_error" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::builderErrorKind(c.text), c.kind) << c.text;
}

} // namespace
