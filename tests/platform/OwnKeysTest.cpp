#include "platform/gtk/OwnKeys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::gtk::OwnKeys;

// Ctrl (37), Shift (50), V (55) as the program presses and releases them.
const std::vector<OwnKeys::Key> kPaste = { { 37, true }, { 50, true }, { 55, true }, { 55, false }, { 50, false }, { 37, false } };

TEST(OwnKeysTest, TheKeysSentAreToldInOrderAndAPersonsKeysAmidThemAreNot)
{
    struct Heard {
        OwnKeys::Key key;
        bool own;
    };
    const std::vector<Heard> heard = {
        { { 37, true }, true },
        { { 42, true }, false }, // the person's G, between the program's keys
        { { 42, false }, false },
        { { 50, true }, true },
        { { 55, true }, true },
        { { 55, false }, true },
        { { 50, false }, true },
        { { 37, false }, true },
        { { 37, true }, false }, // the person's own Ctrl afterwards
    };
    OwnKeys keys;
    auto now = OwnKeys::Clock::now();
    keys.willSend(kPaste, now);
    for (size_t index = 0; index < heard.size(); ++index)
        EXPECT_EQ(keys.take(heard[index].key.keycode, heard[index].key.press, now + 10ms), heard[index].own) << "key " << index;
}

TEST(OwnKeysTest, KeysThatNeverCameBackAreForgotten)
{
    OwnKeys keys;
    auto now = OwnKeys::Clock::now();
    keys.willSend(kPaste, now);
    // The person's Ctrl long after: theirs, and the rest is forgotten with it.
    EXPECT_FALSE(keys.take(37, true, now + OwnKeys::kWait + 1ms));
    EXPECT_FALSE(keys.take(50, true, now + OwnKeys::kWait + 2ms));
}

} // namespace
