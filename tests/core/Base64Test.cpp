#include "core/Base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Test, EncodesAndDecodesEveryPaddingLength)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    for (const auto& c : std::vector<Case> {
             { "", "" },
             { "f", "Zg==" },
             { "fo", "Zm8=" },
             { "foo", "Zm9v" },
             { "foob", "Zm9vYg==" },
             { std::string("\0\xff\xfe", 3), "AP/+" },
         }) {
        EXPECT_EQ(core::encodeBase64(c.bytes), c.text);
        EXPECT_EQ(core::decodeBase64(c.text), c.bytes) << c.text;
    }
}

TEST(Base64Test, RefusesAnythingOutsideTheStrictForm)
{
    for (const auto* text : {
             "Zm9v\nYg==", // a line break
             "Zm9v Yg==", // a space
             "Zm9vYg", // padding left out
             "Zm9vY", // a length that is no multiple of 4
             "Zg==Zm8=", // padding inside
             "Z===", // three padding characters
             "Zm9-", // the URL alphabet
             "Zm9v\r\n",
         })
        EXPECT_FALSE(core::decodeBase64(text).has_value()) << text;
}

} // namespace
