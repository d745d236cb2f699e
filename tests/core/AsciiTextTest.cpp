#include "core/AsciiText.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiTextTest, LowersOnlyAsciiLettersAndKeepsOtherBytes)
{
    struct Case {
        std::string text;
        std::string lowered;
    };
    for (const auto& c : std::vector<Case> {
             { "", "" },
             { "Content-Type", "content-type" },
             { "HTTPS://Example.COM/Path", "https://example.com/path" },
             { "@[`{", "@[`{" }, // the neighbours of A–Z and a–z
             { "ÄÖ ÉTÉ", "ÄÖ ÉtÉ" }, // UTF-8 sequences untouched
             { std::string("A\0B", 3), std::string("a\0b", 3) },
         })
        EXPECT_EQ(core::asciiLowered(c.text), c.lowered) << c.text;
}

} // namespace
