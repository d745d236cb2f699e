#include "online/OrvaneUsage.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "core/IsoDate.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "online/UsageDayCounters.h"
#include "online/UsageSenders.h"
#include "platform/fake/FakeWebView.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace Usage = online::Usage;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kIngest = "/functions/v1/ingest";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

std::string jq(const fs::path& file, const std::string& filter)
{
    core::ProcessOptions options;
    options.arguments = { "/usr/bin/jq", "-c", filter, file.string() };
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value());
    if (!result.has_value())
        return {};
    EXPECT_EQ(result.value().exitCode, 0) << result.value().standardError;
    auto output = result.value().standardOutput;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

struct OrvaneUsageTest : testing::Test {
    test::BackendStub backend;
    test::TestEnvironment t { information(backend.host()) };
    online::OrvaneUsage& usage = online::OrvaneUsage::shared();
    online::UsageQueue& queue = usage.queue();
    fs::path file = t.paths.dataHome / "ZelkAI" / "usage-queue.json";

    json record(const std::string& id, std::chrono::seconds age = 0s)
    {
        return { { "event_id", id }, { "name", "message_shown" }, { "ts", core::formatISO8601(t.loop.wallNow() - age) },
            { "props", json::object() } };
    }
    // A queue file left by an earlier run, its records "e0", "e1", ….
    void plant(size_t count)
    {
        json records = json::array();
        for (size_t i = 0; i < count; ++i)
            records.push_back(record("e" + std::to_string(i)));
        test::writeFile(file, records.dump());
    }
    std::vector<json> posts()
    {
        std::vector<json> bodies;
        for (const auto& request : backend.requests())
            if (request.path == kIngest)
                bodies.push_back(json::parse(request.body));
        return bodies;
    }
    // Runs the loop until the usage queue has no batch in flight.
    void waitForReply() { ASSERT_TRUE(t.loop.runUntil([&] { return !queue.isInFlight(); }, 20s)); }
    std::vector<std::string> ids()
    {
        std::vector<std::string> found;
        for (const auto& r : queue.records())
            found.push_back(r.value("event_id", ""));
        return found;
    }
    host::HTMLExperienceWindowController& app(const std::string& appId)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        fs::create_directories(controller.folder());
        return controller;
    }
};

TEST_F(OrvaneUsageTest, AFlushSendsTheOldest500AndOnlyA200RemovesThem)
{
    struct Case {
        int status;
        size_t left;
        const char* first;
    } cases[] = { { 200, 735, "e500" }, { 503, 1235, "e0" }, { 204, 1235, "e0" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        test::BackendStub stub;
        test::TestEnvironment env { information(stub.host()) };
        auto& queue = online::OrvaneUsage::shared().queue();
        auto file = env.paths.dataHome / "ZelkAI" / "usage-queue.json";
        json records = json::array();
        for (int i = 0; i < 1234; ++i)
            records.push_back({ { "event_id", "e" + std::to_string(i) }, { "name", "n" }, { "ts", core::formatISO8601(env.loop.wallNow()) } });
        test::writeFile(file, records.dump());
        stub.reply(kIngest, { c.status, "{}" });

        online::OrvaneUsage::shared().flushUsageQueue();
        // A second and a third flush while the first batch is out send nothing.
        online::OrvaneUsage::shared().flushUsageQueue();
        online::OrvaneUsage::shared().trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
        online::OrvaneUsage::shared().flushUsageQueue();
        ASSERT_TRUE(env.loop.runUntil([&] { return !queue.isInFlight(); }, 20s));

        auto requests = stub.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, kIngest);
        EXPECT_EQ(requests[0].headers,
            (std::map<std::string, std::string> { { "apikey", "sb_publishable_test" }, { "Content-Type", "application/json" } }));
        auto body = json::parse(requests[0].body);
        ASSERT_EQ(body["events"].size(), 500u);
        EXPECT_EQ(body["events"][0]["event_id"], "e0");
        EXPECT_EQ(body["events"][499]["event_id"], "e499");
        EXPECT_FALSE(body.contains("day"));

        // The record appended while the batch was out stays, last.
        EXPECT_EQ(queue.usageQueueCount(), c.left);
        EXPECT_EQ(jq(file, "length"), std::to_string(c.left));
        EXPECT_EQ(jq(file, ".[0].event_id"), "\"" + std::string(c.first) + "\"");
        EXPECT_EQ(jq(file, ".[-1].name"), "\"message_shown\"");
    }
}

TEST_F(OrvaneUsageTest, ADayRecordTravelsBesideABatchInFlightAndAnAcceptedOneIsRemembered)
{
    struct Case {
        int status;
        std::optional<std::string> lastDay;
    } cases[] = { { 200, online::usageDayString() }, { 500, std::nullopt } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        test::BackendStub stub;
        test::TestEnvironment env { information(stub.host()) };
        stub.reply(kIngest, { c.status, "{}" });
        auto& usage = online::OrvaneUsage::shared();
        usage.trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
        usage.flushUsageQueue();
        usage.flushUsageQueue(json { { "day", "2026-01-01" } });
        ASSERT_TRUE(env.loop.runUntil(
            [&] { return stub.requests().size() == 2 && !usage.queue().isInFlight() && (c.status != 200 || env.defaults.has("UsageLastDay")); },
            20s));
        std::vector<json> bodies;
        for (const auto& request : stub.requests())
            bodies.push_back(json::parse(request.body));
        std::sort(bodies.begin(), bodies.end(), [](const json& a, const json& b) { return a.contains("day") < b.contains("day"); });
        EXPECT_EQ(bodies[0]["events"].size(), 1u);
        EXPECT_EQ(bodies[1], json({ { "events", json::array() }, { "day", { { "day", "2026-01-01" } } } }));
        EXPECT_EQ(env.defaults.string("UsageLastDay"), c.lastDay);
    }
}

TEST_F(OrvaneUsageTest, TheQueueKeepsTheNewest2000)
{
    plant(2000);
    queue.appendUsageRecord(record("new"), t.loop.wallNow());
    auto found = ids();
    ASSERT_EQ(found.size(), 2000u);
    EXPECT_EQ(found.front(), "e1");
    EXPECT_EQ(found.back(), "new");
}

TEST_F(OrvaneUsageTest, SavesFromSeveralThreadsLeaveTheNewestQueueInTheFile)
{
    auto now = t.loop.wallNow();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 6; ++thread)
        threads.emplace_back([&, thread] {
            for (int i = 0; i < 40; ++i) {
                queue.appendUsageRecord(record(std::to_string(thread) + "-" + std::to_string(i)), now);
                queue.saveUsageQueue(now);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(jq(file, "length"), "240");
    EXPECT_EQ(json::parse(test::readFile(file)), json(queue.records()));
}

TEST_F(OrvaneUsageTest, AStartKeepsTheRecordsOfTheLastSevenDaysInTheirOrder)
{
    json records = json::array({ record("six days", 6 * 24h), record("eight days", 8 * 24h), record("now") });
    records.push_back({ { "event_id", "no ts" } });
    records.push_back({ { "event_id", "number ts" }, { "ts", 5 } });
    records.push_back({ { "event_id", "unreadable ts" }, { "ts", "yesterday" } });
    test::writeFile(file, records.dump());
    usage.startUsage();
    auto found = ids();
    // app_installed comes after the two kept.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], "six days");
    EXPECT_EQ(found[1], "now");
    EXPECT_EQ(queue.records()[2]["name"], "app_installed");
}

TEST_F(OrvaneUsageTest, AFileThatIsNoArrayOfObjectsLeavesTheQueueEmpty)
{
    for (const char* text : { "not json", "{}", R"([{"event_id": "a", "ts": "2026-01-01T00:00:00Z"}, 3])" }) {
        test::BackendStub stub;
        test::TestEnvironment env { information(stub.host()) };
        test::writeFile(env.paths.dataHome / "ZelkAI" / "usage-queue.json", text);
        online::OrvaneUsage::shared().queue().loadUsageQueue(env.loop.wallNow());
        EXPECT_EQ(online::OrvaneUsage::shared().queue().usageQueueCount(), 0u) << text;
    }
}

TEST_F(OrvaneUsageTest, AnEventRecordedBeforeTheStartKeepsTheLastRunsRecords)
{
    plant(3);
    usage.trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
    EXPECT_EQ(jq(file, "[.[].event_id][0:3]"), R"(["e0","e1","e2"])");
    EXPECT_EQ(jq(file, "length"), "4");
    usage.startUsage();
    EXPECT_EQ(jq(file, "[.[].name][3:]"), R"(["message_shown","app_installed"])");
}

TEST_F(OrvaneUsageTest, ARecordCarriesTheCommonPropertiesAndItsOwn)
{
    t.defaults.set("UsageInstallID", "11111111-2222-4333-8444-555555555555");
    t.defaults.set("ZelkAITrialRun", true);
    t.defaults.set("ZelkAIMode.trial", "prebuilt");
    usage.trackUsageEvent(Usage::SpaceDeleted { .apps = 2, .spaces = 1 });
    auto records = queue.records();
    ASSERT_EQ(records.size(), 1u);
    auto r = records[0];
    EXPECT_EQ(r["name"], "space_deleted");
    EXPECT_EQ(r["props"], json({ { "apps", 2 }, { "spaces", 1 } }));
    EXPECT_EQ(r["install_id"], "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(r["app_version"], "0.1.0");
    EXPECT_EQ(r["build_channel"], "release");
    EXPECT_EQ(r["distribution"], "direct");
    EXPECT_EQ(r["plan"], "free");
    EXPECT_EQ(r["build_engine"], "prebuilt_only");
    EXPECT_EQ(r["is_test"], true);
    EXPECT_EQ(r["device_id"].get<std::string>().size(), 64u);
    EXPECT_TRUE(std::regex_match(r["os_version"].get<std::string>(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_TRUE(std::regex_match(r["event_id"].get<std::string>(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")));
    EXPECT_EQ(core::parseInternetDateTime(r["ts"]), std::chrono::floor<std::chrono::seconds>(t.loop.wallNow()));
    EXPECT_EQ(r.size(), 13u);
}

TEST_F(OrvaneUsageTest, The20thWaitingRecordStartsADelivery)
{
    backend.reply(kIngest, { 200, "{}" });
    for (int i = 0; i < 19; ++i)
        usage.trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
    EXPECT_FALSE(queue.isInFlight());
    usage.trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
    EXPECT_TRUE(queue.isInFlight());
    waitForReply();
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(posts()[0]["events"].size(), 20u);
    EXPECT_EQ(queue.usageQueueCount(), 0u);
    EXPECT_EQ(jq(file, "."), "[]");
}

TEST_F(OrvaneUsageTest, TheRemoteSwitchStopsRecordingAndDeliveryOnlyWhenItReadsAsFalse)
{
    struct Case {
        const char* flag;
        bool passes;
    } cases[] = { { R"({})", true }, { R"({"usage": true})", true }, { R"({"usage": "false"})", true }, { R"({"usage": 2})", true },
        { R"({"usage": false})", false }, { R"({"usage": 0})", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        test::BackendStub stub;
        test::TestEnvironment env { information(stub.host()) };
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json::parse(c.flag)));
        auto& usage = online::OrvaneUsage::shared();
        test::writeFile(env.paths.dataHome / "ZelkAI" / "usage-queue.json", json::array({ record("waiting") }).dump());
        usage.queue().loadUsageQueue(env.loop.wallNow());
        usage.trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
        usage.flushUsageQueue();
        EXPECT_EQ(usage.queue().usageQueueCount(), c.passes ? 2u : 1u);
        EXPECT_EQ(usage.queue().isInFlight(), c.passes);
        ASSERT_TRUE(env.loop.runUntil([&] { return !usage.queue().isInFlight(); }, 20s));
        EXPECT_EQ(stub.requests().size(), c.passes ? 1u : 0u);
    }
}

TEST_F(OrvaneUsageTest, SwitchingSharingOffDropsTheWaitingRecordsAndSendsOneOnItsOwn)
{
    // Waiting in the file; the queue was not loaded yet.
    plant(37);
    t.defaults.set("UsageInstallID", "11111111-2222-4333-8444-555555555555");
    // Already allowed: nothing changes, nothing is written.
    usage.setUsageSharing(true);
    EXPECT_FALSE(t.defaults.has("UsageSharing"));
    EXPECT_FALSE(usage.isStarted());

    usage.setUsageSharing(false);
    EXPECT_EQ(t.defaults.value("UsageSharing"), json(false));
    EXPECT_EQ(jq(file, "."), "[]");
    ASSERT_TRUE(t.loop.runUntil([&] { return backend.requests().size() >= 1; }, 20s));
    auto sent = posts();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["events"].size(), 1u);
    auto off = sent[0]["events"][0];
    EXPECT_EQ(off["name"], "usage_sharing_off");
    EXPECT_EQ(off["props"], json::object());
    EXPECT_EQ(off["build_channel"], "release");
    EXPECT_EQ(off["is_test"], false);
    EXPECT_FALSE(off.contains("device_id"));
    EXPECT_FALSE(off.contains("install_id"));

    // Nothing more: no record, no counter, no delivery, no start.
    auto& notes = app("notes");
    usage.trackUsageEvent(Usage::AppError { .app = notes, .kind = Usage::ErrorKind::Js, .message = "boom" });
    usage.flushUsageQueue();
    usage.startUsage();
    t.loop.advanceBy(120s);
    EXPECT_EQ(jq(file, "."), "[]");
    t.loop.runUntilIdle();
    EXPECT_EQ(queue.usageQueueCount(), 0u);
    EXPECT_EQ(online::UsageDayCounters::shared().errors(*host::ExperienceSettings("notes").appUsageKey()), 0);
    EXPECT_FALSE(queue.isInFlight());
    EXPECT_FALSE(usage.isStarted());
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(OrvaneUsageTest, TheStartRecordsTheInstallAndAVersionChangeAndFlushesOnItsTimers)
{
    backend.reply(kIngest, { 503, "" });
    t.defaults.set("ZelkAICreatedApps", json::array({ "notes" }));
    t.defaults.set("UsageLastVersion", "0.0.9");
    usage.startUsage();
    usage.startUsage();
    auto records = queue.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["name"], "app_installed");
    EXPECT_EQ(records[0]["props"], json({ { "reinstall", true } }));
    EXPECT_EQ(records[1]["name"], "app_updated");
    EXPECT_EQ(records[1]["props"], json({ { "from", "0.0.9" }, { "to", "0.1.0" } }));
    auto installID = t.defaults.string("UsageInstallID");
    ASSERT_TRUE(installID);
    EXPECT_EQ(records[1]["install_id"], *installID);
    EXPECT_EQ(t.defaults.string("UsageLastVersion"), "0.1.0");

    // The first delivery 20 s after the start, with the day record built
    // meanwhile, then one every 60 s; the refused day record waits.
    // A delivery is looked for by what the backend got: one on loopback can
    // start and end within a single run of the loop.
    t.loop.advanceBy(19s);
    EXPECT_FALSE(queue.isInFlight());
    EXPECT_TRUE(posts().empty());
    t.loop.advanceBy(1s);
    ASSERT_TRUE(t.loop.runUntil([&] { return posts().size() == 1u; }, 60s));
    waitForReply();
    EXPECT_EQ(posts()[0]["events"].size(), 2u);
    EXPECT_TRUE(posts()[0].contains("day"));
    t.loop.advanceBy(39s);
    EXPECT_EQ(posts().size(), 1u);
    t.loop.advanceBy(1s);
    ASSERT_TRUE(t.loop.runUntil([&] { return posts().size() == 2u; }, 20s));
    waitForReply();
    EXPECT_FALSE(posts()[1].contains("day"));
    EXPECT_EQ(queue.usageQueueCount(), 2u);
}

TEST_F(OrvaneUsageTest, WithoutABackendNothingIsRecordedAndNothingStarts)
{
    test::TestEnvironment env;
    auto& usage = online::OrvaneUsage::shared();
    usage.startUsage();
    usage.trackUsageEvent(Usage::MessageShown { .id = "m", .placement = "sidebar" });
    EXPECT_FALSE(usage.isStarted());
    EXPECT_EQ(env.loop.pendingCount(), 0u);
    EXPECT_EQ(usage.queue().usageQueueCount(), 0u);
    EXPECT_FALSE(env.defaults.has("UsageInstallID"));
}

TEST_F(OrvaneUsageTest, TheSameScriptErrorIsRecordedOncePerUTCDayAndCountedEachTime)
{
    auto& notes = app("notes");
    auto key = *host::ExperienceSettings("notes").appUsageKey();
    auto& counters = online::UsageDayCounters::shared();
    auto error = [&](const std::string& message) {
        usage.trackUsageEvent(Usage::AppError { .app = notes, .kind = Usage::ErrorKind::Js, .message = message });
    };
    // Texts that differ only in digits and quoted parts are one error.
    error("Cannot read 'x' at line 12");
    error("Cannot read 'y' at line 40");
    error("Another error");
    EXPECT_EQ(queue.usageQueueCount(), 2u);
    EXPECT_EQ(counters.errors(key), 3);

    usage.trackUsageEvent(Usage::AppValue { .app = notes, .action = "send", .byPerson = true });
    usage.trackUsageEvent(Usage::AppValue { .app = notes, .action = "send", .byPerson = false });
    usage.trackUsageEvent(Usage::AppValue { .app = notes, .action = "send", .byPerson = false });
    EXPECT_EQ(counters.values(key), (online::UsageDayCounters::Values { 1, 2 }));

    // The next UTC day the error is new again, and the counts start over.
    t.loop.setWallClockStart(std::chrono::floor<std::chrono::days>(t.loop.wallNow()) + std::chrono::days(1));
    error("Cannot read 'z' at line 7");
    EXPECT_EQ(queue.usageQueueCount(), 6u);
    EXPECT_EQ(counters.errors(key), 1);
    EXPECT_EQ(counters.values(key), (online::UsageDayCounters::Values {}));
}

// A hostile page logs keys in its error text and names one as a call: none
// of it reaches the queue.
TEST_F(OrvaneUsageTest, KeysAPageLogsOrCallsNeverReachTheQueue)
{
    bridge::installBridge();
    bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    t.environment.shared<online::UsageSenders>().attach(bridge::BridgeDispatcher::shared().usage());
    auto& notes = app("notes");
    test::writeFile(notes.folder() / "index.html", "<p>notes</p>");
    notes.clearWebCache();
    t.loop.runUntilIdle();
    auto& page = static_cast<platform::fake::FakeWebView&>(notes.webView().view());
    const std::string github = "ghp_R2d2C3poBb8EeQq7Zz1Yy2Xx3Ww4Vv5Uu6Tt";
    const std::string anthropic = "sk-ant-api03-AbCdEf_GhIj-KlMn0123456789";
    const std::string bare = "Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MA";
    page.postMessage("zelk", test::pageMessage({ { "action", "log" }, { "message", "error: request failed with key " + github + " and " + anthropic } },
                                 notes.webView().pageKey()));
    page.postMessage("zelk", test::pageMessage({ { "action", "log" }, { "message", "error: token " + bare } }, notes.webView().pageKey()));
    page.postMessage("zelk", test::pageMessage({ { "action", github }, { "op", anthropic } }, notes.webView().pageKey()));
    t.loop.runUntilIdle();

    auto records = queue.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]["props"]["error_signature"], "error: request failed with key ‹key› and ‹key›");
    EXPECT_EQ(records[1]["props"]["error_signature"], "error: token ‹key›");
    EXPECT_EQ(records[2]["props"]["api"], "‹key›.‹key›");
    // The file is written off the main thread.
    ASSERT_TRUE(t.loop.runUntil([&] { return fs::exists(file) && test::readFile(file).find("‹key›.‹key›") != std::string::npos; }, 20s));
    auto saved = test::readFile(file);
    for (const auto& key : { github, anthropic, bare }) {
        EXPECT_EQ(json(records).dump().find(key.substr(0, 12)), std::string::npos) << key;
        EXPECT_EQ(saved.find(key.substr(0, 12)), std::string::npos) << key;
    }
}

} // namespace
