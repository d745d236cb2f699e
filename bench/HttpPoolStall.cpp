// Another transfer's time while transfers to a backend that never answers are
// under way (as four slow accounts.fetch calls leave them), and how long the
// client takes to go at quit with such transfers in flight.
// Run: build/bench/bench_http_pool_stall

#include "BenchSupport.h"
#include "core/HttpClient.h"
#include "support/LoopbackListener.h"
#include "support/SilentListener.h"
#include "support/TestEnvironment.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr int kTransfers = 200;

struct Figures {
    double median = 0;
    double worst = 0;
    int failed = 0;
};

// Times kTransfers fetches of a small answer, one after the other, each from
// its send to its completion on the loop.
Figures timeFetches(test::TestEnvironment& t, core::HttpClient& client, const std::string& url)
{
    std::vector<double> times;
    Figures figures;
    for (int i = 0; i < kTransfers; ++i) {
        std::optional<core::HttpResponse> answer;
        auto start = bench::Clock::now();
        client.send({ .url = url }, [&](core::HttpResponse response) { answer = std::move(response); });
        if (!t.loop.runUntil([&] { return answer.has_value(); }, 120s) || answer->status != 200) {
            ++figures.failed;
            continue;
        }
        times.push_back(bench::millisecondsSince(start));
    }
    if (!times.empty()) {
        figures.median = bench::median(times);
        figures.worst = *std::max_element(times.begin(), times.end());
    }
    return figures;
}

} // namespace

int main()
{
    test::TestEnvironment t;
    httplib::Server server;
    server.Get("/small", [](const httplib::Request&, httplib::Response& response) { response.set_content("{\"ok\":true}", "application/json"); });
    test::LoopbackListener listener(server);
    test::SilentListener silent;
    const auto url = listener.address() + "/small";

    std::printf("%d transfers of a small answer from a loopback server, one after the other (ms)\n", kTransfers);
    std::printf("%-34s %8s %8s %7s\n", "transfers that never answer", "median", "worst", "failed");
    for (int stalled : { 0, 4, 16, 64 }) {
        core::HttpClient client(t.environment);
        int before = silent.connections();
        for (int i = 0; i < stalled; ++i)
            client.send({ .url = silent.address() + "/accounts/fetch" }, [](core::HttpResponse) { });
        t.loop.runUntil([&] { return silent.connections() >= before + stalled; }, 10s);
        auto figures = timeFetches(t, client, url);
        std::printf("%-34d %8.2f %8.2f %7d\n", stalled, figures.median, figures.worst, figures.failed);
    }

    // At quit: the client goes with transfers to the silent backend in flight.
    for (int stalled : { 1, 16 }) {
        auto client = std::make_unique<core::HttpClient>(t.environment);
        int before = silent.connections();
        for (int i = 0; i < stalled; ++i)
            client->send({ .url = silent.address() + "/catalog.json" }, [](core::HttpResponse) { });
        t.loop.runUntil([&] { return silent.connections() >= before + stalled; }, 10s);
        auto start = bench::Clock::now();
        client.reset();
        std::printf("the client goes with %2d hanging transfers in %.2f ms\n", stalled, bench::millisecondsSince(start));
    }
    return 0;
}
