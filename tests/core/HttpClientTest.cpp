#include "core/HttpClient.h"

#include "support/LoopbackListener.h"
#include "support/MappedLibraries.h"
#include "support/SilentListener.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A loopback server with a few fixed answers.
class Server {
public:
    Server()
    {
        m_server.Get("/text", [](const httplib::Request&, httplib::Response& response) { response.set_content("plain body", "text/plain"); });
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        m_server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Mixed-Case", " kept ");
            response.set_content(std::string(100000, 'x'), "application/octet-stream");
        });
        m_server.Get("/moved", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/text"); });
        m_server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("X-Test") + ":" + request.body, "text/plain");
        });
        // The content type and length the request came with.
        auto framing = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Content-Type") + "|" + request.get_header_value("Content-Length") + "|" + request.body,
                "text/plain");
        };
        m_server.Post("/framing", framing);
        m_server.Patch("/framing", framing);
        m_server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            // Says nothing until the test ends (or 5 s).
            for (int i = 0; i < 500 && !m_stopping; ++i)
                std::this_thread::sleep_for(10ms);
            response.set_content("late", "text/plain");
        });
        m_server.Get("/drip", [this](const httplib::Request&, httplib::Response& response) {
            // A byte every 50 ms for 5 s: never idle, never quick.
            response.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                if (offset >= 100 || m_stopping) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(50ms);
                return sink.write("x", 1);
            });
        });
        m_listener.emplace(m_server);
    }
    ~Server()
    {
        m_stopping = true;
    }
    std::string url(const std::string& path) const { return m_listener->address() + path; }

private:
    httplib::Server m_server;
    std::atomic<bool> m_stopping { false };
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

core::HttpResponse fetch(test::TestEnvironment& t, core::HttpRequest request)
{
    std::optional<core::HttpResponse> answer;
    core::HttpClient::shared().send(std::move(request), [&](core::HttpResponse response) {
        EXPECT_TRUE(t.loop.isMainThread());
        answer = std::move(response);
    });
    EXPECT_TRUE(t.loop.runUntil([&] { return answer.has_value(); }, 20s));
    return answer.value_or(core::HttpResponse {});
}

TEST(HttpClient, AnswersOnTheMainLoop)
{
    test::TestEnvironment t;
    Server server;
    struct Case {
        const char* name;
        core::HttpRequest request;
        long status;
        std::string body;
        bool error;
    } cases[] = {
        { "plain GET", { .url = server.url("/text") }, 200, "plain body", false },
        { "status kept", { .url = server.url("/missing") }, 404, "not here", false },
        { "redirect not followed", { .url = server.url("/moved") }, 302, "", false },
        { "redirect followed when asked", { .url = server.url("/moved"), .followRedirects = true }, 200, "plain body", false },
        { "headers and body", { .method = "POST", .url = server.url("/echo"), .headers = { { "X-Test", "yes" } }, .body = "{\"a\":1}" }, 200,
            "yes:{\"a\":1}", false },
        { "a body gets no content type of its own", { .method = "POST", .url = server.url("/framing"), .body = "a=1" }, 200, "|3|a=1", false },
        { "the caller's content type", { .method = "POST", .url = server.url("/framing"), .headers = { { "content-type", "text/csv" } }, .body = "a" },
            200, "text/csv|1|a", false },
        { "an empty body has a length", { .method = "PATCH", .url = server.url("/framing") }, 200, "|0|", false },
        { "other schemes refused", { .url = "file:///etc/hostname" }, 0, "", true },
        { "idle transfer ends", { .url = server.url("/stall"), .idleTimeout = 1s }, 0, "", true },
        { "body at the limit", { .url = server.url("/big"), .maxBodyBytes = 100000 }, 200, std::string(100000, 'x'), false },
        { "body over the limit", { .url = server.url("/big"), .maxBodyBytes = 99999 }, 0, "", true },
        { "slow transfer ends at its time", { .url = server.url("/drip"), .idleTimeout = 2s, .totalTimeout = 1s }, 0, "", true },
    };
    for (auto& c : cases) {
        auto response = fetch(t, c.request);
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.body, c.body) << c.name;
        EXPECT_EQ(!response.error.empty(), c.error) << c.name << ": " << response.error;
    }
}

// libcurl is mapped by the first transfer, on a worker, not at the start;
// requests sent meanwhile wait for it and all answer, and a cancel drops them.
TEST(HttpClient, TheFirstTransferLoadsTheLibraryOffTheMainLoop)
{
    EXPECT_FALSE(test::mappedAtStart("libcurl"));
    test::TestEnvironment t;
    Server server;
    test::SilentListener silent;
    core::HttpClient client(t.environment);
    int dropped = 0;
    client.send({ .url = silent.address() + "/never" }, [&](core::HttpResponse) { ++dropped; });
    client.cancelAll();
    std::vector<long> statuses;
    for (const char* path : { "/text", "/missing", "/text" }) {
        client.send({ .url = server.url(path) }, [&](core::HttpResponse response) {
            EXPECT_TRUE(t.loop.isMainThread());
            statuses.push_back(response.status);
        });
    }
    ASSERT_TRUE(t.loop.runUntil([&] { return statuses.size() == 3; }, 20s));
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<long> { 200, 200, 404 }));
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(test::mappedNow("libcurl"));
}

TEST(HttpClient, KeepsTheFinalAnswersHeadersAndNamesTheSizeLimit)
{
    test::TestEnvironment t;
    Server server;
    auto big = fetch(t, { .url = server.url("/big") });
    EXPECT_EQ(big.header("x-mixed-case"), "kept");
    EXPECT_EQ(big.header("content-type"), "application/octet-stream");
    EXPECT_EQ(big.header("X-Mixed-Case"), "");

    auto followed = fetch(t, { .url = server.url("/moved"), .followRedirects = true });
    EXPECT_EQ(followed.header("location"), "") << "the redirect's own fields are dropped";
    EXPECT_EQ(followed.header("content-type"), "text/plain");

    auto tooLarge = fetch(t, { .url = server.url("/big"), .maxBodyBytes = 10 });
    EXPECT_EQ(tooLarge.error, core::kBodyTooLarge);
    EXPECT_TRUE(tooLarge.headers.empty());
}

TEST(HttpClient, TrustsTheExtraAuthorityFileForHttps)
{
    test::TestEnvironment t;
    test::TestCertificates certificates(t.home.path() / "tls");
    test::TestCertificates stranger(t.home.path() / "other-tls");
    test::TlsLoopbackServer tls(certificates);
    tls.server().Get("/text", [](const httplib::Request&, httplib::Response& response) { response.set_content("over tls", "text/plain"); });
    tls.start();
    struct Case {
        const char* name;
        std::optional<std::string> caFile;
        long status;
    } cases[] = {
        { "only the system store", std::nullopt, 0 },
        { "the test authority", certificates.caFile.string(), 200 },
        { "another authority", stranger.caFile.string(), 0 },
        { "a file that isn't there", (t.home.path() / "none.pem").string(), 0 },
        { "an empty setting", "", 0 },
    };
    for (const auto& c : cases) {
        t.home.setVariable(core::HttpClient::kExtraCAFileVariable, c.caFile);
        auto response = fetch(t, { .url = tls.address() + "/text" });
        EXPECT_EQ(response.status, c.status) << c.name << ": " << response.error;
        EXPECT_EQ(response.body, c.status ? "over tls" : "") << c.name;
        EXPECT_EQ(response.error.empty(), c.status != 0) << c.name;
    }
}

TEST(HttpClient, ASecureOnlyTransferTakesNoPlainHttpAndReportsItsProgress)
{
    test::TestEnvironment t;
    test::TestCertificates certificates(t.home.path() / "tls");
    Server plain;
    test::TlsLoopbackServer tls(certificates);
    tls.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(300000, 'x'), "application/octet-stream");
    });
    tls.server().Get("/to-plain", [&](const httplib::Request&, httplib::Response& response) { response.set_redirect(plain.url("/text")); });
    tls.start();
    t.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());

    std::vector<double> fractions;
    core::HttpRequest big { .url = tls.address() + "/big", .secureOnly = true };
    big.progress = [&](double fraction) { fractions.push_back(fraction); };
    auto answer = core::HttpClient::perform(big);
    EXPECT_EQ(answer.status, 200) << answer.error;
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1);

    auto refused = core::HttpClient::perform({ .url = plain.url("/text"), .secureOnly = true });
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, "only https addresses are fetched");
    auto redirected = core::HttpClient::perform({ .url = tls.address() + "/to-plain", .secureOnly = true, .followRedirects = true });
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.body, "");
    // Without the rule the same redirect is followed.
    EXPECT_EQ(core::HttpClient::perform({ .url = tls.address() + "/to-plain", .followRedirects = true }).body, "plain body");
}

// Transfers to a backend that takes the connection and never answers, as
// many as a page can start, hold up no other transfer.
TEST(HttpClient, TransfersThatNeverGetAnAnswerHoldUpNoOther)
{
    test::TestEnvironment t;
    Server server;
    test::SilentListener silent;
    constexpr int kStalled = 8;
    int ended = 0;
    for (int i = 0; i < kStalled; ++i)
        core::HttpClient::shared().send({ .url = silent.address() + "/fetch" }, [&](core::HttpResponse) { ++ended; });
    ASSERT_TRUE(t.loop.runUntil([&] { return silent.connections() == kStalled; }, 20s)) << silent.connections();

    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(t, { .url = server.url("/text") }).body, "plain body");
    // Each used to wait for a worker, held by the stalled ones for their minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(ended, 0);
}

TEST(HttpClient, TransfersUnderWayEndAtOnceWhenCancelledOrWhenTheClientGoes)
{
    test::TestEnvironment t;
    Server server;
    test::SilentListener silent;
    core::HttpClient client(t.environment);
    int ended = 0;
    auto hang = [&](core::HttpClient& on) {
        on.send({ .url = silent.address() + "/config.json" }, [&](core::HttpResponse) { ++ended; });
    };
    hang(client);
    hang(client);
    ASSERT_TRUE(t.loop.runUntil([&] { return silent.connections() == 2; }, 20s));

    // Cancelled: the hanging ones never answer, and the client goes on with new ones.
    client.cancelAll();
    std::optional<core::HttpResponse> after;
    client.send({ .url = server.url("/text") }, [&](core::HttpResponse response) { after = std::move(response); });
    ASSERT_TRUE(t.loop.runUntil([&] { return after.has_value(); }, 20s));
    EXPECT_EQ(after->body, "plain body");
    EXPECT_EQ(ended, 0);

    // At quit the client goes with a transfer under way, without waiting for it.
    auto quitting = std::make_unique<core::HttpClient>(t.environment);
    hang(*quitting);
    ASSERT_TRUE(t.loop.runUntil([&] { return silent.connections() == 3; }, 20s));
    auto started = std::chrono::steady_clock::now();
    quitting.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    t.loop.runUntilIdle();
    EXPECT_EQ(ended, 0);
}

} // namespace
