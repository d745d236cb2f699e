#include "platform/gtk/OwnKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::gtk::OwnKeys;

// Ctrl (37), Shift (50), V (55) as the program presses and releases them.
const std::vector<OwnKeys::Key> kPaste = { { 37, true }, { 50, true }, { 55, true }, { 55, false }, { 50, false }, { 37, false } };

TEST(OwnKeysTest, OnlyTheKeysSentWithinTheirSpanAreTheProgramsOwn)
{
    struct Case {
        const char* name;
        std::uint32_t from, to; // the span the paste was sent in
        OwnKeys::Key key;
        std::uint32_t time;
        bool own;
    };
    const std::vector<Case> cases = {
        { "a key sent, at the span's start", 1000, 1002, { 37, true }, 1000, true },
        { "a key sent, at its end", 1000, 1002, { 55, false }, 1002, true },
        { "the person's key amid them", 1000, 1002, { 42, true }, 1001, false },
        { "the same key just before", 1000, 1002, { 37, true }, 999, false },
        { "the same keys just after, never heard back first", 1000, 1002, { 50, true }, 1003, false },
        { "long after", 1000, 1002, { 37, false }, 61000, false },
        { "across the wrap of the server's clock", 0xfffffffe, 1, { 55, true }, 0, true },
        { "after a span across the wrap", 0xfffffffe, 1, { 55, true }, 2, false },
        { "before a span across the wrap", 0xfffffffe, 1, { 55, true }, 0xfffffffd, false },
    };
    for (const auto& c : cases) {
        OwnKeys keys;
        keys.sent(c.from, c.to, kPaste);
        EXPECT_EQ(keys.isOwn(c.key.keycode, c.key.press, c.time), c.own) << c.name;
    }
}

TEST(OwnKeysTest, EachPasteKeepsItsOwnSpan)
{
    OwnKeys keys;
    keys.sent(1000, 1001, kPaste);
    keys.sent(1500, 1502, { { 50, true }, { 118, true }, { 118, false }, { 50, false } });
    EXPECT_TRUE(keys.isOwn(55, true, 1001));
    EXPECT_TRUE(keys.isOwn(118, false, 1502));
    // Between the two: the person's.
    EXPECT_FALSE(keys.isOwn(37, true, 1200));
    // Insert was sent in the second only.
    EXPECT_FALSE(keys.isOwn(118, true, 1000));
}

// A text typed on a worker: its span opens before the keys go and closes
// once they have.
TEST(OwnKeysTest, ASpanBeingSentHoldsItsKeysUntilItIsClosed)
{
    OwnKeys keys;
    auto span = keys.sending(1000, kPaste);
    EXPECT_TRUE(keys.isOwn(55, true, 1000));
    EXPECT_TRUE(keys.isOwn(55, false, 5000)) << "still being sent";
    EXPECT_FALSE(keys.isOwn(55, true, 999));
    EXPECT_FALSE(keys.isOwn(42, true, 1001));
    // A later paste closes nothing, and prunes no open span.
    keys.sent(30000, 30001, { { 118, true } });
    EXPECT_TRUE(keys.isOwn(37, true, 20000));
    keys.sentBy(span, 1200);
    EXPECT_TRUE(keys.isOwn(37, false, 1200));
    EXPECT_FALSE(keys.isOwn(37, false, 1201));
    EXPECT_TRUE(keys.isOwn(118, true, 30000));
}

} // namespace
