#include "connections/OAuthSignIn.h"
#include "connections/TokenRequests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using connections::OAuthSignIn;
using connections::TokenRequests;

TEST(TokenRequestsTest, FormValuesKeepLettersMarksAndDigitsOfAnyScriptAndEncodeTheRestInUpperCaseHex)
{
    struct Case {
        std::string value;
        std::string encoded;
    };
    const Case cases[] = {
        { "a b", "a%20b" },
        { "x&y=z", "x%26y%3Dz" },
        { "café", "café" }, // a precomposed letter
        { "e\xCC\x81", "e\xCC\x81" }, // a combining mark
        { "日本語٣", "日本語٣" }, // letters and an Arabic-Indic digit
        { "-._~", "-._~" },
        { "a+b/c?", "a%2Bb%2Fc%3F" },
        { "€", "%E2%82%AC" }, // a symbol: every byte of its UTF-8 form
        { "http://127.0.0.1:8080/callback", "http%3A%2F%2F127.0.0.1%3A8080%2Fcallback" },
        { "\xFF\xFEnot text", "" },
        { "", "" },
    };
    for (const auto& c : cases) {
        auto texts = TokenRequests::formEncoded({ { "v", c.value } }, &TokenRequests::tokenFormCharacter);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], "v=" + c.encoded) << c.value;
    }
    // Names go as they are, one text per field.
    auto texts = TokenRequests::formEncoded({ { "grant_type", "refresh_token" }, { "a b", "1 2" } }, &TokenRequests::tokenFormCharacter);
    EXPECT_EQ(texts, (std::vector<std::string> { "a b=1%202", "grant_type=refresh_token" }));
}

TEST(TokenRequestsTest, ATokenAnswerIsItsObjectOrOneSentence)
{
    using nlohmann::json;
    struct Case {
        std::optional<std::string> body;
        std::optional<std::string> transportError;
        json object; // null: a failure is expected
        std::string sentence;
    };
    const Case cases[] = {
        { R"({"access_token":"a","expires_in":60})", std::nullopt, json { { "access_token", "a" }, { "expires_in", 60 } }, "" },
        { "{}", std::nullopt, json::object(), "" },
        { R"({"error":"invalid_grant"})", std::nullopt, nullptr, "invalid_grant" },
        { R"({"error":"invalid_grant","error_description":"The token was used"})", std::nullopt, nullptr, "The token was used" },
        { R"({"error":42})", std::nullopt, nullptr, "42" },
        { R"({"error":null,"access_token":"a"})", std::nullopt, nullptr, "null" },
        { "<html><body>Bad gateway</body></html>", std::nullopt, nullptr, "no answer from the sign-in" },
        { R"(["access_token"])", std::nullopt, nullptr, "no answer from the sign-in" },
        { std::nullopt, std::nullopt, nullptr, "no answer from the sign-in" },
        { std::nullopt, "Couldn't connect to server", nullptr, "Couldn't connect to server" },
        // A refusal in the body wins over the transport's own words.
        { R"({"error":"slow_down"})", "Timeout was reached", nullptr, "slow_down" },
    };
    for (const auto& c : cases) {
        auto answer = TokenRequests::readTokenAnswer(c.body, c.transportError);
        if (c.object.is_null()) {
            ASSERT_FALSE(answer.has_value()) << c.body.value_or("(none)");
            EXPECT_EQ(answer.error().message(), c.sentence);
        } else {
            ASSERT_TRUE(answer.has_value()) << c.body.value_or("(none)");
            EXPECT_EQ(answer.value(), c.object);
        }
    }
}

TEST(TokenRequestsTest, TheCodeChallengeIsTheVerifiersDigestInBase64url)
{
    // RFC 7636, Appendix B.
    EXPECT_EQ(OAuthSignIn::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(OAuthSignIn::base64url(std::string("\xFB\xFF\xBF", 3)), "-_-_");
    EXPECT_EQ(OAuthSignIn::base64url("a"), "YQ");

    // State and verifier: 22 and 64 characters of the URL-safe alphabet, new each time.
    std::set<std::string> seen;
    for (auto [bytes, length] : { std::pair { 16, 22 }, std::pair { 48, 64 } }) {
        for (int round = 0; round < 20; ++round) {
            auto text = OAuthSignIn::randomBase64url(static_cast<size_t>(bytes));
            ASSERT_TRUE(text);
            EXPECT_EQ(text->size(), static_cast<size_t>(length));
            EXPECT_EQ(text->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos) << *text;
            EXPECT_TRUE(seen.insert(*text).second);
        }
    }
}

} // namespace
