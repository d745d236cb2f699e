// Recording usage events while 2,000 records wait: 500 events through
// trackUsageEvent (each appends and rewrites the queue file), each followed by
// a plain atomic write of the file it left. Prints both totals, their ratio
// and the main thread's time per event. Needs no display.

#include "BenchSupport.h"
#include "core/FileUtilities.h"
#include "core/IsoDate.h"
#include "online/OrvaneUsage.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using nlohmann::json;
using bench::Clock;

constexpr int kWaiting = 2000;
constexpr int kEvents = 500;

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_bench";
    return info.dump();
}

} // namespace

int main()
{
    // The backend refuses, so the waiting records stay; its reply is never looked at.
    test::BackendStub backend;
    backend.reply("/functions/v1/ingest", { 503, "" });
    test::TestEnvironment t { information(backend.host()) };

    // Records as the program writes them, about 450 bytes each.
    auto& usage = online::OrvaneUsage::shared();
    usage.trackUsageEvent(online::Usage::MessageShown { .id = "warm-up", .placement = "sidebar" });
    auto sample = usage.queue().records().front();
    json waiting = json::array();
    for (int i = 0; i < kWaiting; ++i) {
        auto record = sample;
        record["event_id"] = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
        record["ts"] = core::formatISO8601(t.loop.wallNow());
        waiting.push_back(record);
    }
    // A fresh run: the file is loaded before the first event.
    test::TestEnvironment run { information(backend.host()) };
    auto runFile = run.paths.dataHome / "ZelkAI" / "usage-queue.json";
    test::writeFile(runFile, waiting.dump());
    auto& recorder = online::OrvaneUsage::shared();
    recorder.queue().loadUsageQueue(run.loop.wallNow());

    // Each event, then a plain write of the file it left, so that both see the
    // same disk load.
    auto plainFile = run.paths.dataHome / "plain-queue.json";
    Clock::duration tracked {};
    Clock::duration plain {};
    std::string snapshot;
    for (int i = 0; i < kEvents; ++i) {
        auto start = Clock::now();
        recorder.trackUsageEvent(online::Usage::MessageActed { .id = "m-" + std::to_string(i), .placement = "sidebar", .action = "open" });
        tracked += Clock::now() - start;
        snapshot = test::readFile(runFile);
        start = Clock::now();
        (void)core::writeFileAtomically(plainFile, snapshot);
        plain += Clock::now() - start;
    }

    auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("queue: %d waiting, %zu records after, file %zu bytes\n", kWaiting, recorder.queue().usageQueueCount(), snapshot.size());
    std::printf("trackUsageEvent x %d: %.1f ms\n", kEvents, milliseconds(tracked));
    std::printf("writeFileAtomically x %d: %.1f ms\n", kEvents, milliseconds(plain));
    std::printf("ratio: %.2fx (aim <= 1.3x)\n", milliseconds(tracked) / milliseconds(plain));
    std::printf("main thread per event: %.3f ms\n", milliseconds(tracked) / kEvents);
    return 0;
}
