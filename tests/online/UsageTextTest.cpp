#include "online/UsageText.h"

#include <gtest/gtest.h>

namespace {

std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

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
        { repeated("ab ", 200), 300, repeated("ab ", 100) },
        // The cut counts characters as a person sees them.
        { "e\u0301e\u0301e\u0301", 2, "e\u0301e\u0301" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::scrubUsageText(c.text, c.limit), c.scrubbed) << c.text;
}

// A page's error text that names keys: what a page can log on purpose.
TEST(ScrubUsageText, KeysAndKeyLikeTokensNeverLeave)
{
    struct Case {
        std::string text;
        std::string scrubbed;
    } cases[] = {
        { "error: failed with key ghp_R2d2C3poBb8Ee and sk-ant-api03-AbCdEf_GhIj-KlMn", "error: failed with key ‹key› and ‹key›" },
        { "sk-proj-abcdefgh sk_live_abcdefgh xoxb-abcdefgh AKIAABCDEFGHIJKLMNOP", "‹key› ‹key› ‹key› ‹key›" },
        { "glpat-abcdefgh AIzaSyabcdefgh hf_abcdefgh npm_abcdefgh github_pat_abcdefgh", "‹key› ‹key› ‹key› ‹key› ‹key›" },
        // No prefix: a long run of letters, digits, _ and -, whatever its alphabet.
        { "token=Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA", "token=‹key›" },
        { "secret " + std::string(32, 'x') + " end", "secret ‹key› end" },
        { "hash 3f786850e387550fdab836ed7e6dc881de23001b", "hash ‹key›" },
        { "AbCdEfGhIj0123456789 runs", "‹key› runs" },
        // Words, error codes and short tokens stay readable.
        { "net::ERR_INTERNET_DISCONNECTED in handleSubmitButtonClick", "net::ERR_INTERNET_DISCONNECTED in handleSubmitButtonClick" },
        { "task-runner sk-short desk-lamp v8-engine", "task-runner sk-short desk-lamp v#-engine" },
        { "Item 0f8fad5b-d9cb-469f-a165-70867728950e failed", "Item ‹id› failed" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(online::scrubUsageText(c.text, 300), c.scrubbed) << c.text;
        // A key cut in half by the limit is still a key: it goes before the cut.
        EXPECT_EQ(online::scrubUsageText(c.text, 10), online::scrubUsageText(c.scrubbed, 10)) << c.text;
    }
    EXPECT_EQ(online::scrubShortText("Notes for ghp_R2d2C3poBb8Ee, 3 of them", 500), "Notes for ‹key›, 3 of them");
    EXPECT_EQ(online::scrubKeys("files.read" + std::string(".sk-ant-api03-abcdefgh"), 60), "files.read.‹key›");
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
