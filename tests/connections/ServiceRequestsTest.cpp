#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/ServiceRequests.h"
#include "core/AsciiText.h"
#include "core/Base64.h"
#include "core/HttpClient.h"
#include "host/AppControllers.h"
#include "host/BridgeReply.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/LoopbackListener.h"
#include "support/LongestTurn.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using connections::AccountProvider;
using connections::Connections;
using connections::ServiceRequests;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";
const std::string kKey = "sk-live-0123456789";
const std::string kBullets = "\u2022\u2022\u2022";

// A loopback service that shows each request as it came, and a token endpoint
// that answers from a script and keeps the forms it was sent.
class EchoServer {
public:
    struct Seen {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    EchoServer()
    {
        auto record = [this](const httplib::Request& request) {
            Seen seen { request.method, request.target, {}, request.body };
            for (const auto& [name, value] : request.headers) {
                std::string lower = name;
                for (auto& c : lower)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                seen.headers[lower] = value;
            }
            std::lock_guard lock(m_mutex);
            m_seen.push_back(seen);
            return seen;
        };
        auto echo = [record](const httplib::Request& request, httplib::Response& response) {
            auto seen = record(request);
            response.set_content(json { { "method", seen.method }, { "target", seen.target }, { "headers", seen.headers }, { "body", seen.body } }.dump(),
                "application/json");
            response.set_header("X-Seen-Authorization", request.get_header_value("Authorization"));
        };
        for (const auto* pattern : { "/echo.*" }) {
            m_server.Get(pattern, echo);
            m_server.Post(pattern, echo);
            m_server.Patch(pattern, echo);
        }
        // Fixed answers: "/body/42", "/body/null", "/body/empty", "/body/image", "/body/key", "/body/keytext", "/body/latin1".
        m_server.Get("/body/(\\w+)", [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            auto kind = request.matches[1].str();
            if (kind == "image") {
                response.set_content(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF\xD8", 18), "image/png");
            } else if (kind == "empty") {
                response.set_content("", "text/plain");
            } else if (kind == "key") {
                response.set_content(json { { "you", "Bearer " + kKey }, { "list", { kKey, "x" + kKey + "x" } } }.dump(), "application/json");
            } else if (kind == "latin1") {
                response.set_header("X-Name", "caf\xE9 " + kKey);
                response.set_content("x", "text/plain");
            } else if (kind == "keytext") {
                response.set_content("your key is " + kKey + ".", "text/plain");
            } else {
                response.set_content(kind, "application/json");
            }
        });
        // Answers with the query's "headers" (a JSON object) and "body".
        m_server.Get("/answer", [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            auto headers = json::parse(request.get_param_value("headers"));
            for (const auto& [name, value] : headers.items())
                response.set_header(name, value.get<std::string>());
            response.set_content(request.get_param_value("body"), "application/json");
        });
        // Redirects to the query's "to", with the query's "status" (302 by default).
        auto redirect = [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.status = request.has_param("status") ? std::stoi(request.get_param_value("status")) : 302;
            response.set_header("Location", request.get_param_value("to"));
        };
        m_server.Get("/redirect", redirect);
        m_server.Post("/redirect", redirect);
        // Only the key "fresh" is taken here.
        m_server.Get("/protected", [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            if (request.get_header_value("Authorization") == "Bearer fresh")
                response.set_content(R"({"me":"person"})", "application/json");
            else
                response.status = 401;
        });
        m_server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(ServiceRequests::kAnswerByteLimit + 1, 'a'), "text/plain");
        });
        // Just under the limit, of many small values that take long to parse: the key first.
        m_server.Get("/numbers", [](const httplib::Request&, httplib::Response& response) {
            std::string body = "[\"" + kKey + "\"";
            while (body.size() + 3 < ServiceRequests::kAnswerByteLimit)
                body += ",0";
            response.set_content(body + "]", "application/json");
        });
        m_server.Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            response.set_content("late", "text/plain");
        });
        m_server.Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(m_mutex);
            m_forms.push_back(request.body);
            m_tokenHeaders.push_back(request.get_header_value("Content-Type") + " | " + request.get_header_value("Accept"));
            m_tokenAuthorizations.push_back(request.get_header_value("Authorization"));
            if (m_tokenAnswers.empty()) {
                response.status = 500;
                return;
            }
            auto [status, body, type] = m_tokenAnswers.front();
            m_tokenAnswers.pop_front();
            response.status = status;
            response.set_content(body, type);
        });
        m_listener.emplace(m_server);
    }

    std::string url(const std::string& path) const { return m_listener->address() + path; }
    int port() const { return m_listener->port(); }
    void answerToken(int status, std::string body, std::string type = "application/json")
    {
        std::lock_guard lock(m_mutex);
        m_tokenAnswers.push_back({ status, std::move(body), std::move(type) });
    }
    void clearTokenAnswers()
    {
        std::lock_guard lock(m_mutex);
        m_tokenAnswers.clear();
    }
    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    std::vector<std::string> forms() const
    {
        std::lock_guard lock(m_mutex);
        return m_forms;
    }
    std::vector<std::string> tokenAuthorizations() const
    {
        std::lock_guard lock(m_mutex);
        return m_tokenAuthorizations;
    }
    std::vector<std::string> tokenHeaders() const
    {
        std::lock_guard lock(m_mutex);
        return m_tokenHeaders;
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::vector<Seen> m_seen;
    std::vector<std::string> m_forms;
    std::vector<std::string> m_tokenHeaders;
    std::vector<std::string> m_tokenAuthorizations;
    std::deque<std::tuple<int, std::string, std::string>> m_tokenAnswers;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

struct Answer {
    bool came = false;
    json result;
    std::optional<std::string> error;
};

struct ServiceRequestsTest : testing::Test {
    test::TestEnvironment env;
    EchoServer server;
    AccountProvider echo;

    void SetUp() override
    {
        env.defaults.set("ZelkAICreatedApps", json { "notes" });
        echo.id = "echo";
        echo.name = "Echo";
        echo.hosts = { "127.0.0.1:" + std::to_string(server.port()) };
        echo.header = "Authorization";
        echo.prefix = "Bearer ";
        echo.extraHeaders = { { "Accept", "application/vnd.echo+json" }, { "X-Echo-Version", "2" } };
        echo.tokenURL = server.url("/token");
        connect(json { { "token", kKey } });
    }

    static host::HTMLExperienceWindowController& app() { return *host::AppControllers::shared().appController("notes"); }

    // Stores the record (with the provider added) as the app's connection to echo.
    void connect(json record, const AccountProvider* provider = nullptr)
    {
        record["provider"] = connections::providerDictionary(provider ? *provider : echo);
        record["since"] = 1.0;
        env.platform.secrets.set("echo", record.dump(), kService);
        Connections::writeAppConnectionGrants(app(), { { "echo", "echo" } });
    }
    json record() { return json::parse(env.platform.secrets.get("echo", kService).value_or("null")); }

    Answer fetch(const std::string& url, const json& init = json::object())
    {
        Answer answer;
        ServiceRequests::accountsFetch(app(), "echo", echo, url, init, ServiceRequests::Attempt::First,
            [&answer](const json* result, const std::string* error) {
                EXPECT_FALSE(answer.came) << "answered twice";
                answer.came = true;
                if (result)
                    answer.result = *result;
                if (error)
                    answer.error = *error;
            });
        EXPECT_TRUE(env.loop.runUntil([&] { return answer.came; }, std::chrono::seconds(30)));
        return answer;
    }
    static double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }
};

TEST_F(ServiceRequestsTest, TheKeyGoesInTheProvidersHeaderOrInPlaceOfThePlaceholderAndIsMaskedInTheAnswer)
{
    struct Case {
        std::string path;
        json init;
        std::string targetSent; // with the key as it went
        std::optional<std::string> authorizationSent;
        std::string acceptSent;
    };
    const Case cases[] = {
        { "/echo/user", json::object(), "/echo/user", "Bearer " + kKey, "application/vnd.echo+json" },
        // In the address the key travels alone: no credential field.
        { "/echo/bot{token}/getMe?key={token}", json::object(), "/echo/bot" + kKey + "/getMe?key=" + kKey, std::nullopt, "application/vnd.echo+json" },
        // The page's fields replace the provider's extras; its own credential field is dropped.
        { "/echo/user", json { { "headers", { { "accept", "text/plain" }, { "authorization", "Bearer page" }, { "X-Page", "1" } } } }, "/echo/user",
            "Bearer " + kKey, "text/plain" },
        { "/echo/bot{token}", json { { "headers", { { "AUTHORIZATION", "Bearer page" } } } }, "/echo/bot" + kKey, std::nullopt,
            "application/vnd.echo+json" },
        // A field that would add lines of its own to the request is left out.
        { "/echo/user", json { { "headers", { { "X-Note", "a\r\nX-Injected: 1" }, { "Bad Name", "1" }, { "accept", "text/csv" } } } }, "/echo/user",
            "Bearer " + kKey, "text/csv" },
        // Headers with a value that is not text are ignored whole.
        { "/echo/user", json { { "headers", { { "accept", "text/plain" }, { "X-Count", 2 } } } }, "/echo/user", "Bearer " + kKey,
            "application/vnd.echo+json" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.init.dump());
        auto answer = fetch(server.url(c.path), c.init);
        ASSERT_FALSE(answer.error) << *answer.error;
        auto seen = server.seen().back();
        EXPECT_EQ(seen.target, c.targetSent);
        EXPECT_EQ(seen.headers.count("authorization") ? std::optional(seen.headers["authorization"]) : std::nullopt, c.authorizationSent);
        EXPECT_EQ(seen.headers["accept"], c.acceptSent);
        EXPECT_EQ(seen.headers["x-echo-version"], "2");

        const auto& result = answer.result;
        EXPECT_EQ(result["status"], 200);
        EXPECT_EQ(result["ok"], true);
        EXPECT_EQ(result.dump().find(kKey), std::string::npos) << result.dump();
        EXPECT_EQ(result["body"]["target"], ServiceRequests::masked(c.targetSent, kKey));
        if (c.authorizationSent) {
            EXPECT_EQ(result["headers"]["x-seen-authorization"], "Bearer " + kBullets);
            EXPECT_EQ(result["body"]["headers"]["authorization"], "Bearer " + kBullets);
        }
        EXPECT_EQ(result["headers"]["content-type"], "application/json");
    }
    EXPECT_EQ(server.seen()[2].headers["x-page"], "1");
    EXPECT_EQ(server.seen()[4].headers.count("x-injected"), 0u);
    EXPECT_EQ(server.seen()[4].headers.count("x-note"), 0u);
}

TEST_F(ServiceRequestsTest, APageCannotSetTheFieldsThatSayWhereOrHowTheRequestGoes)
{
    const json init = { { "method", "POST" }, { "body", "abc" },
        { "headers",
            { { "Host", "evil.example" }, { "Content-Length", "100" }, { "Transfer-Encoding", "chunked" }, { "Connection", "keep-alive" },
                { "Cookie", "session=other" }, { "Proxy-Authorization", "Basic eA==" }, { "Sec-Fetch-Site", "same-origin" },
                { "Origin", "https://evil.example" }, { "X-HTTP-Method-Override", "TRACE" }, { "X-Page", "1" } } } };
    auto answer = fetch(server.url("/echo/fields"), init);
    ASSERT_FALSE(answer.error) << *answer.error;
    auto seen = server.seen().back();
    EXPECT_EQ(seen.headers["host"], "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(seen.headers["content-length"], "3");
    EXPECT_EQ(seen.body, "abc");
    for (const char* dropped : { "transfer-encoding", "connection", "cookie", "proxy-authorization", "sec-fetch-site", "origin", "x-http-method-override" })
        EXPECT_EQ(seen.headers.count(dropped), 0u) << dropped;
    EXPECT_EQ(seen.headers["x-page"], "1");
    EXPECT_EQ(seen.headers["authorization"], "Bearer " + kKey);

    // An override to a method a page may use goes as it is.
    fetch(server.url("/echo/fields"), json { { "headers", { { "X-HTTP-Method-Override", "PATCH" } } } });
    EXPECT_EQ(server.seen().back().headers["x-http-method-override"], "PATCH");
}

TEST_F(ServiceRequestsTest, AnotherPortOfTheSameHostGetsNoKeyDirectlyOrByRedirect)
{
    EchoServer other;
    auto answer = fetch(other.url("/echo/direct"));
    ASSERT_TRUE(answer.error);
    // Plain http is allowed to this host: what's wrong is the port.
    EXPECT_EQ(*answer.error, "Echo's key goes to 127.0.0.1 only at port " + std::to_string(server.port()) + ", not " + std::to_string(other.port()));

    answer = fetch(server.url("/redirect?to=" + httplib::detail::encode_query_param(other.url("/echo/redirected"))));
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.result["status"], 302);
    EXPECT_TRUE(other.seen().empty());
}

TEST_F(ServiceRequestsTest, MethodBodyAndTimeoutComeFromThePagesOptions)
{
    struct Case {
        json init;
        std::string method;
        std::string body;
        std::optional<std::string> contentType;
        long idleSeconds;
    };
    const Case cases[] = {
        { json::object(), "GET", "", std::nullopt, 60 },
        { json { { "method", "patch" }, { "body", { { "a", 1 } } } }, "PATCH", R"({"a":1})", "application/json", 60 },
        { json { { "method", "POST" }, { "body", json::array({ 1, "x" }) } }, "POST", R"([1,"x"])", "application/json", 60 },
        { json { { "method", "post" }, { "body", { { "a", 1 } } }, { "headers", { { "content-type", "application/merge-patch+json" } } } }, "POST",
            R"({"a":1})", "application/merge-patch+json", 60 },
        { json { { "method", "post" }, { "body", "a=1" } }, "POST", "a=1", std::nullopt, 60 },
        { json { { "method", "post" }, { "body", 5 } }, "POST", "", std::nullopt, 60 },
        { json { { "method", 7 }, { "body", nullptr }, { "timeout", 0 } }, "GET", "", std::nullopt, 1 },
        { json { { "timeout", 500 } }, "GET", "", std::nullopt, 120 },
        { json { { "timeout", "30" } }, "GET", "", std::nullopt, 60 },
        { json { { "timeout", 0.25 } }, "GET", "", std::nullopt, 1 },
        { json { { "timeout", 30 } }, "GET", "", std::nullopt, 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.init.dump());
        auto request = ServiceRequests::authorisedRequest(echo, server.url("/echo"), kKey, false, c.init);
        EXPECT_EQ(request.idleTimeout.count(), c.idleSeconds);
        EXPECT_FALSE(request.followRedirects);
        EXPECT_EQ(request.maxBodyBytes, ServiceRequests::kAnswerByteLimit);

        auto answer = fetch(server.url("/echo"), c.init);
        ASSERT_FALSE(answer.error) << *answer.error;
        auto seen = server.seen().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.headers.count("content-type") ? std::optional(seen.headers["content-type"]) : std::nullopt, c.contentType);
    }
}

TEST_F(ServiceRequestsTest, TheBodyIsReadAsJSONThenAsTextWithTheKeyMasked)
{
    struct Case {
        std::string path;
        json body;
    };
    const Case cases[] = {
        { "/body/42", 42 },
        { "/body/null", nullptr },
        { "/body/true", true },
        { "/body/empty", "" },
        { "/body/image", nullptr },
        { "/body/key", json { { "you", "Bearer " + kBullets }, { "list", { kBullets, "x" + kBullets + "x" } } } },
        { "/body/keytext", "your key is " + kBullets + "." },
    };
    for (const auto& c : cases) {
        auto answer = fetch(server.url(c.path));
        ASSERT_FALSE(answer.error) << c.path << ": " << *answer.error;
        EXPECT_EQ(answer.result["body"], c.body) << c.path;
    }
    // A header value that is not UTF-8 is Latin-1 text, and the answer stays JSON the page can take.
    auto answer = fetch(server.url("/body/latin1"));
    EXPECT_EQ(answer.result["headers"]["x-name"], "café " + kBullets);
    EXPECT_NO_THROW(answer.result.dump());
}

// Whether a text spells the key as it is, percent-decoded, or base64-decoded (either alphabet).
bool spellsKey(const std::string& text, const std::string& key)
{
    std::string unescaped;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[at + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[at + 2]))) {
            unescaped += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            unescaped += text[at] == '+' ? ' ' : text[at];
        }
    }
    if (text.find(key) != std::string::npos || unescaped.find(key) != std::string::npos)
        return true;
    // Any stretch of base64 in the text, realigned at each of its first four characters.
    std::string standard = text;
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    for (size_t start = 0; start < standard.size(); ++start) {
        std::string run;
        for (size_t at = start; at < standard.size() && (std::isalnum(static_cast<unsigned char>(standard[at])) || standard[at] == '+' || standard[at] == '/'); ++at)
            run += standard[at];
        run.resize(run.size() / 4 * 4);
        if (auto decoded = core::decodeBase64(run); decoded && decoded->find(key) != std::string::npos)
            return true;
    }
    return false;
}

void gatherStrings(const json& value, std::vector<std::string>& into)
{
    if (value.is_string())
        into.push_back(value.get<std::string>());
    if (!value.is_structured())
        return;
    for (const auto& [name, member] : value.items()) {
        if (value.is_object())
            into.push_back(name);
        gatherStrings(member, into);
    }
}

TEST_F(ServiceRequestsTest, AnEchoedKeyIsMaskedInItsEscapedEncodedAndSplitForms)
{
    auto escaped = [](const std::string& text) {
        std::string out;
        char unit[8];
        for (unsigned char c : text) {
            std::snprintf(unit, sizeof unit, "\\u%04x", c);
            out += unit;
        }
        return out;
    };
    auto base64url = [](std::string text) {
        text = core::encodeBase64(text);
        std::replace(text.begin(), text.end(), '+', '-');
        std::replace(text.begin(), text.end(), '/', '_');
        return text;
    };
    const std::string odd = "sk/live+01234 56789";
    struct Case {
        std::string name;
        std::string key;
        json headers;
        std::string body;
    };
    const Case cases[] = {
        { "escaped in JSON", kKey, json::object(), R"({"echo":"Bearer )" + escaped(kKey) + R"(","city":"Oslo"})" },
        { "escaped in a member's name", kKey, json::object(), R"({")" + escaped(kKey) + R"(":1,"city":"Oslo"})" },
        { "base64 of the header", kKey, { { "X-Echo", core::encodeBase64("Bearer " + kKey) } },
            json { { "a", core::encodeBase64("Bearer " + kKey) }, { "b", core::encodeBase64("Authorization: Bearer " + kKey + "\r\n") },
                { "c", base64url("x" + kKey) }, { "city", "Oslo" } }
                .dump() },
        { "percent-encoded", odd, { { "X-Echo", "token=sk%2Flive%2B01234%2056789" } },
            json { { "a", "sk%2flive%2b01234%2056789" }, { "b", "t=sk%2Flive%2B01234+56789&city=Oslo" }, { "city", "Oslo" } }.dump() },
        { "split over two fields", kKey, { { "X-First", "Bearer " + kKey.substr(0, 9) }, { "X-Second", kKey.substr(9) } },
            R"({"city":"Oslo"})" },
        { "split over three fields", kKey, { { "X-A", kKey.substr(0, 6) }, { "X-B", kKey.substr(6, 6) }, { "X-C", kKey.substr(12) } },
            R"({"city":"Oslo"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connect(json { { "token", c.key } });
        auto answer = fetch(server.url("/answer?headers=" + httplib::detail::encode_query_param(c.headers.dump())
            + "&body=" + httplib::detail::encode_query_param(c.body)));
        ASSERT_FALSE(answer.error) << *answer.error;
        std::vector<std::string> texts;
        gatherStrings(answer.result["body"], texts);
        std::vector<std::string> fields;
        for (const auto& [name, value] : c.headers.items())
            fields.push_back(answer.result["headers"].value(core::asciiLowered(name), ""));
        texts.insert(texts.end(), fields.begin(), fields.end());
        for (const auto& text : texts)
            EXPECT_FALSE(spellsKey(text, c.key)) << text;
        // Nor do the fields spell it when the page joins them, in any order.
        std::sort(fields.begin(), fields.end());
        do {
            std::string joined;
            for (const auto& field : fields)
                joined += field;
            EXPECT_FALSE(spellsKey(joined, c.key)) << joined;
        } while (std::next_permutation(fields.begin(), fields.end()));
        // What isn't the key comes through.
        EXPECT_EQ(answer.result["body"].value("city", ""), "Oslo") << answer.result.dump();
        EXPECT_NE(answer.result.dump().find(kBullets), std::string::npos) << answer.result.dump();
    }
}

TEST_F(ServiceRequestsTest, TheKeyIsMaskedWhereverItStandsAndAnEmptyKeyMasksNothing)
{
    struct Case {
        std::string text;
        std::string token;
        std::string masked;
    };
    const Case cases[] = {
        { "a KEY b KEY", "KEY", "a " + kBullets + " b " + kBullets },
        { "aaaa", "aa", kBullets + kBullets },
        { "nothing here", "", "nothing here" },
        { "", "", "" },
        // A key that is part of the mask itself is not looked for in what was put in.
        { "\u2022", "\u2022", kBullets },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceRequests::masked(c.text, c.token), c.masked) << c.text;

    // An open connection may hold the empty text as its key: the answer comes back whole.
    connect(json { { "token", "" } });
    auto answer = fetch(server.url("/body/keytext"));
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.result["body"], "your key is " + kKey + ".");
    EXPECT_TRUE(server.seen().back().headers["authorization"].starts_with("Bearer"));
}

TEST_F(ServiceRequestsTest, ALargeAnswerIsReadMaskedAndWrittenOutOffTheMainLoop)
{
    // A page's reply takes the answer as JSON text, written on a worker.
    std::optional<std::string> text;
    bool settledAsValue = false;
    host::BridgeReply reply([&](const json*, const std::string*) { settledAsValue = true; },
        [&](std::string valueJSON) { text = std::move(valueJSON); });
    ServiceRequests::accountsFetch(app(), "echo", echo, server.url("/numbers"), json::object(), ServiceRequests::Attempt::First, reply);
    // The loop looks at the condition between its tasks: a long turn is a task that held it.
    test::LongestTurn turns;
    ASSERT_TRUE(env.loop.runUntil([&] {
        turns.look();
        return text || settledAsValue;
    }, 30s));
    ASSERT_TRUE(text);
    auto answer = json::parse(*text);
    EXPECT_EQ(answer["status"], 200);
    ASSERT_TRUE(answer["body"].is_array());
    EXPECT_EQ(answer["body"][0], ServiceRequests::kMask);
    EXPECT_GT(answer["body"].size(), ServiceRequests::kAnswerByteLimit / 3);
    EXPECT_LT(turns.longest(), 100ms);
}

TEST_F(ServiceRequestsTest, FailuresBeforeAndAfterSendingAreSentencesWithoutTheKey)
{
    // Nothing listens on a port that was bound and let go.
    int closedPort = 0;
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        closedPort = ntohs(address.sin_port);
        ::close(fd);
    }
    const std::string closedURL = "http://127.0.0.1:" + std::to_string(closedPort);
    // The key may go there: what fails is the connection.
    echo.hosts.push_back("127.0.0.1:" + std::to_string(closedPort));
    struct Case {
        std::string url;
        json init;
        std::string sentence;
    };
    const Case cases[] = {
        { closedURL + "/bot{token}/getMe", json::object(), "Echo: Couldn't connect to server" },
        { server.url("/large"), json::object(), "Echo: the answer is larger than 4 MB" },
        { server.url("/stall"), json { { "timeout", 0 } }, "Echo: Timeout was reached" },
        { "http://127.0.0.1:{token}/echo", json::object(), "not a web address: http://127.0.0.1:{token}/echo" },
        { "http://{token}.127.0.0.1/echo", json::object(), "{token} only goes in the path or query of an address" },
        { "http://{token}@127.0.0.1/echo", json::object(), "{token} only goes in the path or query of an address" },
        { server.url("/echo#{token}"), json::object(), "{token} only goes in the path or query of an address" },
        { "not an address {token}", json::object(), "not a web address: not an address {token}" },
        { server.url("/echo"), json { { "method", "GET /admin HTTP/1.1\r\nX: y" } }, "not an HTTP method: GET /admin HTTP/1.1\r\nX: y" },
        { server.url("/echo"), json { { "method", "" } }, "not an HTTP method: " },
        { "https://evil.example/{token}", json::object(), "Echo's key only goes to " + echo.hosts[0] + ", " + echo.hosts[1] + ", over https" },
        { "http://127.0.0.1.evil.example/echo", json::object(), "Echo's key only goes to " + echo.hosts[0] + ", " + echo.hosts[1] + ", over https" },
    };
    for (const auto& c : cases) {
        auto answer = fetch(c.url, c.init);
        ASSERT_TRUE(answer.error) << c.url;
        EXPECT_EQ(*answer.error, c.sentence) << c.url;
    }

    // A key that could move the address's path or host does not go into one.
    for (const char* key : { "a/b", "a?b", "a#b", "a@b", "a b", "a\nb" }) {
        connect(json { { "token", key } });
        auto answer = fetch(server.url("/echo/{token}"));
        ASSERT_TRUE(answer.error) << key;
        EXPECT_EQ(*answer.error, "Echo's key holds characters that can't go into an address");
        // In a header it goes as it is.
        EXPECT_FALSE(fetch(server.url("/echo")).error) << key;
    }

    Connections::writeAppConnectionGrants(app(), {});
    EXPECT_EQ(fetch(server.url("/echo")).error, "echo isn't connected");
}

TEST_F(ServiceRequestsTest, RedirectsAreFollowedByHandOnlyToTheProvidersHosts)
{
    auto to = [this](const std::string& target, int status = 302) {
        return server.url("/redirect?status=" + std::to_string(status) + "&to=" + httplib::detail::encode_query_param(target));
    };
    // Another host: "localhost" is not among echo's hosts.
    auto elsewhere = "http://localhost:" + std::to_string(server.port()) + "/echo/elsewhere";
    auto chain = server.url("/echo/end");
    for (int hop = 0; hop < 6; ++hop)
        chain = to(chain);
    struct Case {
        std::string url;
        json init;
        int status;
        std::string lastTarget;
        std::string lastMethod;
    };
    const Case cases[] = {
        { to(server.url("/echo/there")), json::object(), 200, "/echo/there", "GET" },
        { to("/echo/relative"), json::object(), 200, "/echo/relative", "GET" },
        { to(elsewhere), json::object(), 302, "", "GET" },
        { to("ftp://127.0.0.1/file"), json::object(), 302, "", "GET" },
        // Five are followed; the sixth redirect is the answer.
        { chain, json::object(), 302, "", "GET" },
        { to(server.url("/echo/seen"), 303), json { { "method", "POST" }, { "body", { { "a", 1 } } } }, 200, "/echo/seen", "GET" },
        { to(server.url("/echo/kept"), 307), json { { "method", "POST" }, { "body", { { "a", 1 } } } }, 200, "/echo/kept", "POST" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto before = server.seen().size();
        auto answer = fetch(c.url, c.init);
        ASSERT_FALSE(answer.error) << *answer.error;
        EXPECT_EQ(answer.result["status"], c.status);
        auto seen = server.seen();
        EXPECT_TRUE(std::none_of(seen.begin() + static_cast<long>(before), seen.end(),
            [](const auto& request) { return request.target.starts_with("/echo/elsewhere"); }));
        if (c.status != 200) {
            EXPECT_FALSE(answer.result["headers"]["location"].get<std::string>().empty());
            EXPECT_TRUE(seen.back().target.starts_with("/redirect"));
            continue;
        }
        EXPECT_EQ(seen.back().target, c.lastTarget);
        EXPECT_EQ(seen.back().method, c.lastMethod);
        EXPECT_EQ(seen.back().headers["authorization"], "Bearer " + kKey);
        EXPECT_EQ(seen.back().body, c.lastMethod == "POST" ? R"({"a":1})" : "");
    }
    auto all = server.seen();
    EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const auto& request) { return request.target == "/echo/end"; }));
}

TEST_F(ServiceRequestsTest, ARefusedTokenIsRefreshedOnceAndTheRequestSentAgain)
{
    // The endpoint gives a working key: the page sees only the second answer.
    connect(json { { "token", "stale" }, { "refresh", "r1" }, { "clientId", "cid" }, { "clientSecret", "s e" } });
    server.answerToken(200, R"({"access_token":"fresh","expires_in":3600})");
    auto answer = fetch(server.url("/protected"));
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.result["status"], 200);
    EXPECT_EQ(answer.result["body"], (json { { "me", "person" } }));
    EXPECT_EQ(server.forms(), (std::vector<std::string> { "client_id=cid&client_secret=s%20e&grant_type=refresh_token&refresh_token=r1" }));
    EXPECT_EQ(server.tokenHeaders(), (std::vector<std::string> { "application/x-www-form-urlencoded | application/json" }));
    auto stored = record();
    EXPECT_EQ(stored["token"], "fresh");
    EXPECT_EQ(stored["refresh"], "r1"); // kept: the answer had none
    EXPECT_NEAR(stored["expires"].get<double>(), now() + 3600, 30);
    EXPECT_EQ(stored["clientSecret"], "s e");

    // The new key is refused too: that 401 is the answer, after one refresh.
    connect(json { { "token", "stale" }, { "refresh", "r1" }, { "clientId", "cid" } });
    server.answerToken(200, R"({"access_token":"still-stale","refresh_token":"r2"})");
    answer = fetch(server.url("/protected"));
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.result["status"], 401);
    EXPECT_EQ(answer.result["ok"], false);
    EXPECT_EQ(server.forms().size(), 2u);
    EXPECT_EQ(record()["refresh"], "r2");
    EXPECT_FALSE(record().contains("expires"));

    // Without a refresh entry the 401 goes to the page as it is.
    connect(json { { "token", "stale" }, { "expires", now() - 7200 } });
    answer = fetch(server.url("/protected"));
    EXPECT_EQ(answer.result["status"], 401);
    EXPECT_EQ(server.forms().size(), 2u);
    EXPECT_EQ(server.tokenAuthorizations(), (std::vector<std::string> { "", "" }));

    // A client that registered for HTTP Basic sends its id and secret that way, and keeps doing so.
    connect(json { { "token", "stale" }, { "refresh", "r1" }, { "clientId", "c id" }, { "clientSecret", "s:e" },
        { "clientAuthMethod", "client_secret_basic" } });
    server.answerToken(200, R"({"access_token":"fresh"})");
    answer = fetch(server.url("/protected"));
    EXPECT_EQ(answer.result["status"], 200);
    EXPECT_EQ(server.forms().back(), "client_id=c%20id&grant_type=refresh_token&refresh_token=r1");
    EXPECT_EQ(server.tokenAuthorizations().back(), "Basic " + core::encodeBase64("c%20id:s%3Ae"));
    EXPECT_EQ(record()["clientAuthMethod"], "client_secret_basic");
}

TEST_F(ServiceRequestsTest, ATokenThatExpiresWithinAMinuteIsRefreshedBeforeTheRequest)
{
    struct Case {
        double expiresIn;
        json refresh;
        size_t tokenRequests;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        { 30, "r1", 1, std::nullopt },
        { -3600, "r1", 1, std::nullopt },
        { 90, "r1", 0, std::nullopt },
        { 30, nullptr, 0, "echo: sign in again" },
        { 30, 7, 0, "echo: sign in again" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expiresIn);
        server.clearTokenAnswers();
        auto before = server.forms().size();
        connect(json { { "token", "fresh-soon-stale" }, { "expires", now() + c.expiresIn }, { "refresh", c.refresh }, { "clientId", "cid" } });
        server.answerToken(200, R"({"access_token":"fresh"})");
        auto answer = fetch(server.url("/echo"));
        EXPECT_EQ(server.forms().size() - before, c.tokenRequests);
        EXPECT_EQ(answer.error, c.error);
        if (!c.error) {
            EXPECT_EQ(server.seen().back().headers["authorization"], c.tokenRequests ? "Bearer fresh" : "Bearer fresh-soon-stale");
        }
    }
}

TEST_F(ServiceRequestsTest, ARefreshThatFailsSaysSoAndLeavesTheConnectionAsItWas)
{
    AccountProvider mcp = echo;
    mcp.mcp = "https://mcp.example.com/v1/mcp?team=a#top";
    struct Case {
        json record;
        std::optional<std::tuple<int, std::string, std::string>> tokenAnswer;
        std::string sentence;
        std::optional<std::string> form;
        const AccountProvider* provider;
    };
    const json usual = { { "token", "old" }, { "refresh", "r1" }, { "clientId", "cid" } };
    AccountProvider noAddress = echo;
    noAddress.tokenURL = "::not a url";
    const Case cases[] = {
        { usual, std::tuple { 400, R"({"error":"invalid_grant"})", "application/json" }, "Echo: sign in again (invalid_grant)", std::nullopt,
            nullptr },
        { usual, std::tuple { 200, R"({"error":"invalid_grant"})", "application/json" }, "Echo: sign in again (invalid_grant)", std::nullopt,
            nullptr },
        { usual, std::tuple { 400, R"({"error":"invalid_grant","error_description":"Used up"})", "application/json" },
            "Echo: sign in again (Used up)", std::nullopt, nullptr },
        { usual, std::tuple { 502, "<html><body>Bad gateway</body></html>", "text/html" }, "Echo: sign in again (no answer from the sign-in)",
            std::nullopt, nullptr },
        { usual, std::tuple { 200, R"({"token_type":"bearer"})", "application/json" }, "Echo: sign in again", std::nullopt, nullptr },
        { usual, std::tuple { 400, R"({"error":"invalid_grant"})", "application/json" }, "Echo: sign in again (invalid_grant)",
            "client_id=cid&grant_type=refresh_token&refresh_token=r1&resource=https%3A%2F%2Fmcp.example.com%2Fv1%2Fmcp", &mcp },
        { json { { "token", "old" }, { "refresh", "r1" } }, std::nullopt, "echo: sign in again", std::nullopt, nullptr },
        { json { { "token", "old" }, { "clientId", "cid" } }, std::nullopt, "echo: sign in again", std::nullopt, nullptr },
        { usual, std::nullopt, "Echo: sign in again (no token address)", std::nullopt, &noAddress },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence + " " + c.record.dump());
        connect(c.record, c.provider);
        auto before = record();
        auto forms = server.forms().size();
        if (c.tokenAnswer)
            std::apply([this](auto... part) { server.answerToken(part...); }, *c.tokenAnswer);
        std::optional<std::optional<std::string>> outcome;
        ServiceRequests::refreshConnection(app(), "echo", [&outcome](std::optional<std::string> failure) { outcome = failure; });
        ASSERT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(*outcome, c.sentence);
        EXPECT_EQ(record(), before);
        EXPECT_EQ(server.forms().size() - forms, c.tokenAnswer ? 1u : 0u);
        if (c.form) {
            EXPECT_EQ(server.forms().back(), *c.form);
        } else if (c.tokenAnswer) {
            EXPECT_EQ(server.forms().back().find("resource"), std::string::npos);
        }
    }

    // New tokens the keyring does not keep are no refresh: the page is told.
    connect(usual);
    server.answerToken(200, R"({"access_token":"new"})");
    env.platform.secrets.refusesWrites = true;
    std::optional<std::optional<std::string>> outcome;
    ServiceRequests::refreshConnection(app(), "echo", [&outcome](std::optional<std::string> failure) { outcome = failure; });
    ASSERT_TRUE(env.loop.runUntil([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(*outcome, "Echo: sign in again (the keyring didn't keep the new key)");
    EXPECT_EQ(record()["token"], "old");
}

} // namespace
