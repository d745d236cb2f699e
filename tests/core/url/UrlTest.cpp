#include "core/Url.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

// libcurl's reading of an address: the parser the program used before, and
// the one its transfers still use.
struct CurlReading {
    std::string url, scheme, path;
    std::optional<std::string> host, port, query, fragment, user;
    int portOrDefault = 0;
};

std::optional<std::string> curlPart(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

std::optional<CurlReading> curlReads(const std::string& text)
{
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    CurlReading reading;
    reading.url = curlPart(url.get(), CURLUPART_URL).value_or("");
    reading.scheme = curlPart(url.get(), CURLUPART_SCHEME).value_or("");
    reading.path = curlPart(url.get(), CURLUPART_PATH).value_or("");
    reading.host = curlPart(url.get(), CURLUPART_HOST);
    reading.port = curlPart(url.get(), CURLUPART_PORT);
    reading.query = curlPart(url.get(), CURLUPART_QUERY);
    reading.fragment = curlPart(url.get(), CURLUPART_FRAGMENT);
    reading.user = curlPart(url.get(), CURLUPART_USER);
    reading.portOrDefault = std::stoi(curlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("0"));
    return reading;
}

std::optional<std::string> portText(std::optional<int> port)
{
    return port ? std::optional<std::string>(std::to_string(*port)) : std::nullopt;
}

// The addresses the program stores, compares and sends: both parsers agree on
// whether each parses and on every part the callers read.
TEST(UrlTest, ReadsAddressesAsLibcurlDoes)
{
    const char* cases[] = {
        "https://example.com",
        "https://Example.COM/Path",
        "HTTPS://example.com:443/a/../b?x=1#f",
        "http://example.com:80",
        "https://h.test:0443/",
        "https://h.test:8443",
        "https://h.test:/x",
        "http://127.0.0.1:3000/callback?code=1&state=2",
        "http://localhost/",
        "http://[::1]:3000/x",
        "https://u:p@h.test/",
        "https://a;b@h.test/",
        "https://api.example.com/v1/items?key=XYZ&limit=10",
        "https://h.test/p?a=1&b=%26",
        "https://h.test/a%2Fb%25",
        "https://h.test/./",
        "https://h.test/a/..",
        "https://h.test//x",
        "https://h.test/a?b#c?d",
        "https://h.test/p?q#f#g",
        "https://h.test/a|b",
        "https://h.test/{x}",
        "https://h_x.test/",
        "ftp://h.test/x",
        "file:///etc/passwd",
        "https://mcp.example.com/mcp?session=1",
        // Read as browsers read them: the host after the slashes.
        "https:///mcp",
        "https:////h.test/x",
        "http:/x/y",
        "HTTPS:///h.test",
        // Refused by both.
        "",
        "example.com/path",
        "/relative/path",
        "http:foo",
        "foo://bar/baz",
        "mailto:someone@example.com",
        "javascript:alert(1)",
        "http://x.test/a b",
        "https://h.test/a?b=c d",
        "https://h.test/\t",
        "https://h.test/x\n",
        "http://h:99999/",
        "http://h\\x/",
        "http://h<x>/",
        "http://a b/",
        "http://h%2Fx/",
        "http://h%20x/",
        "http://h%2Fx/",
        "http://h%20x/",
        "https://user@/x",
        "https://",
        "ws://h.test/socket",
    };
    for (const std::string text : cases) {
        SCOPED_TRACE(text);
        auto expected = curlReads(text);
        auto url = core::Url::parse(text);
        ASSERT_EQ(url.has_value(), expected.has_value());
        if (!expected)
            continue;
        EXPECT_EQ(url->toString(), expected->url);
        EXPECT_EQ(url->scheme(), expected->scheme);
        EXPECT_EQ(url->path(), expected->path);
        EXPECT_EQ(url->host(), expected->host);
        EXPECT_EQ(portText(url->port()), expected->port);
        EXPECT_EQ(url->portOrDefault().value_or(0), expected->portOrDefault);
        EXPECT_EQ(url->query(), expected->query);
        EXPECT_EQ(url->fragment(), expected->fragment);
        auto user = url->userInfo() ? std::optional<std::string>(url->userInfo()->substr(0, url->userInfo()->find(':'))) : std::nullopt;
        EXPECT_EQ(user, expected->user);
    }
}

// Where the two part on purpose: each time this part is the stricter or the
// plainer reading, and the callers reject or store the safer address.
TEST(UrlTest, DiffersFromLibcurlWhereItsReadingIsWrong)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<std::string> url; // none: refused
    };
    const Case cases[] = {
        // libcurl sends it as written.
        { "a broken escape is refused", "https://h.test/ab%zz", std::nullopt },
        // libcurl rewrites it to 127.0.0.1, so "http to this computer" held.
        { "a numeric host is kept as written", "http://0x7f000001/", "http://0x7f000001/" },
        // The same address, by RFC 3986's equivalence.
        { "escaped unreserved characters are unescaped", "https://a.test/%7Euser/%41", "https://a.test/~user/A" },
        // libcurl sends the raw bytes.
        { "non-ASCII in the path is escaped", "https://h.test/\xC3\xA9", "https://h.test/%C3%A9" },
        { "a non-ASCII host takes its ASCII form", "https://h\xC3\xA9.test/", "https://xn--h-bga.test/" },
        // libcurl keeps "?" and "#" with nothing after them out too; the
        // zone stays in the host here.
        { "an IPv6 zone stays escaped", "http://[fe80::1%25eth0]:8/", "http://[fe80::1%25eth0]:8/" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = core::Url::parse(c.text);
        ASSERT_EQ(url.has_value(), c.url.has_value());
        if (url) {
            EXPECT_EQ(url->toString(), *c.url);
        }
    }
}

TEST(UrlTest, AnySchemeReadsTheHostOfOtherSchemes)
{
    EXPECT_FALSE(core::Url::parse("vscode://file/x"));
    auto url = core::Url::parse("vscode://file/x", core::Url::Schemes::Any);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), "file");
    auto mail = core::Url::parse("mailto:someone@example.com", core::Url::Schemes::Any);
    ASSERT_TRUE(mail);
    EXPECT_FALSE(mail->host());
}

// The edits callers make, checked against libcurl's result for the same edit.
TEST(UrlTest, EditsGiveWhatLibcurlGave)
{
    auto curlEdit = [](const std::string& text, auto edit) {
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
        EXPECT_EQ(curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0), CURLUE_OK);
        edit(url.get());
        return curlPart(url.get(), CURLUPART_URL).value_or("");
    };
    for (std::string text : { "https://h.test/mcp?x=1#top", "https://h.test", "https://h.test:8443/a/b/?q" }) {
        SCOPED_TRACE(text);
        auto url = core::Url::parse(text).value();
        auto stripped = url;
        stripped.setQuery(std::nullopt);
        stripped.setFragment(std::nullopt);
        EXPECT_EQ(stripped.toString(), curlEdit(text, [](CURLU* u) {
            curl_url_set(u, CURLUPART_QUERY, nullptr, 0);
            curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
        }));
        auto appended = url;
        appended.appendQuery("checkout%5bcustom%5d%5buser_id%5d=u%201");
        EXPECT_EQ(appended.toString(), curlEdit(text, [](CURLU* u) {
            curl_url_set(u, CURLUPART_QUERY, "checkout%5bcustom%5d%5buser_id%5d=u%201", CURLU_APPENDQUERY);
        }));
        auto moved = url;
        ASSERT_TRUE(moved.setPath("/.well-known/oauth-protected-resource/mcp"));
        EXPECT_EQ(moved.toString(), curlEdit(text, [](CURLU* u) {
            curl_url_set(u, CURLUPART_PATH, "/.well-known/oauth-protected-resource/mcp", 0);
        }));
        auto queried = url;
        queried.setQuery("response_type=code&state=abc");
        EXPECT_EQ(queried.toString(), curlEdit(text, [](CURLU* u) { curl_url_set(u, CURLUPART_QUERY, "response_type=code&state=abc", 0); }));
    }
}

TEST(UrlTest, RedirectsResolveAsLibcurlResolvesThem)
{
    const std::string asked = "https://h.test/a/b?x=1#f";
    for (const std::string location : { "/next", "next", "../up", "?y=2", "https://other.test/z", "//third.test/w", "HTTP://Up.test" }) {
        SCOPED_TRACE(location);
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
        curl_url_set(url.get(), CURLUPART_URL, asked.c_str(), 0);
        ASSERT_EQ(curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0), CURLUE_OK);
        auto resolved = core::Url::parse(asked)->resolve(location);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->toString(), curlPart(url.get(), CURLUPART_URL));
    }
    EXPECT_FALSE(core::Url::parse(asked)->resolve(""));
    EXPECT_FALSE(core::Url::parse(asked)->resolve("/a b"));
}

} // namespace
