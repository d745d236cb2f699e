#include "host/PageMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(PageMessageTest, LoneSurrogatesReadAsTheReplacementCharacter)
{
    const std::string replacement = "\xef\xbf\xbd";
    struct Case {
        const char* name;
        std::string json;
        std::string text; // the "t" field once parsed
    };
    const std::vector<Case> cases = {
        { "plain", R"({"t":"hello"})", "hello" },
        { "a lone high surrogate", R"({"t":"a\ud800b"})", "a" + replacement + "b" },
        { "a lone low surrogate", R"({"t":"\uDC00"})", replacement },
        { "a high surrogate at the end", R"({"t":"x\ud83d"})", "x" + replacement },
        { "two high surrogates", R"({"t":"\ud83d\ud83d\ude00"})", replacement + "\xf0\x9f\x98\x80" },
        { "a pair stays", R"({"t":"\ud83d\ude00"})", "\xf0\x9f\x98\x80" },
        { "a pair in capitals stays", R"({"t":"\uD83D\uDE00"})", "\xf0\x9f\x98\x80" },
        { "an escaped backslash before u", R"({"t":"\\ud800"})", "\\ud800" },
        { "other escapes stay", R"({"t":"\"\n\u0041\t"})", "\"\nA\t" },
    };
    for (const auto& c : cases) {
        auto body = host::parsePageMessage(c.json);
        ASSERT_TRUE(body.is_object()) << c.name;
        EXPECT_EQ(body["t"], c.text) << c.name;
    }
    EXPECT_TRUE(host::parsePageMessage(R"({"t":)").is_discarded());
}

} // namespace
