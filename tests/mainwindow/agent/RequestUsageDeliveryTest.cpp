// A builder request's usage records, from the real agent CLI's turn against
// the scripted Messages server to the backend's ingest function.
#include "bridge/BridgeDispatcher.h"
#include "builder/AgentFiles.h"
#include "builder/ConnectorCatalog.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/OrvaneUsage.h"
#include "online/UsageSenders.h"
#include "platform/fake/FakeWebView.h"
#include "registry/GitTestSupport.h"
#include "support/AgentEnvironment.h"
#include "support/BackendStub.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;
constexpr const char* kIngest = "/functions/v1/ingest";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

TEST(RequestUsageDeliveryTest, TheBackendReceivesARequestsStartAndEnd)
{
    ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
    test::BackendStub backend;
    backend.reply(kIngest, { 200, "{}" });
    test::TestEnvironment env { information(backend.host()) };
    test::isolateGit(env.home);
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    // The program finds the real CLI as the person's `claude`.
    fs::create_directories(env.paths.home / ".local" / "bin");
    fs::create_symlink(kAgentCLI, env.paths.home / ".local" / "bin" / "claude");
    // The usage events of new apps, as the program's wiring sends them.
    env.environment.shared<online::UsageSenders>().attach(bridge::BridgeDispatcher::shared().usage());
    auto& controller = PersonalizeWindowController::shared();
    ASSERT_TRUE(host::newAppOfKind("anything"));
    env.loop.runUntilIdle();
    ASSERT_TRUE(builder::AgentFiles(builder::ConnectorCatalog()).writeAgentFiles().has_value());
    static_cast<platform::fake::FakeWebView&>(controller.webView().view()).postMessage("personalize", R"({"action":"loaded"})");
    env.loop.runUntilIdle();

    test::ScriptedMessagesServer server(std::vector<json> { json { { "content", { { { "type", "text" }, { "text", "Here is the plan." } } } } } });
    for (const auto& [name, value] : test::offlineAgentEnvironment(env, server))
        env.home.setVariable(name, value);

    controller.sendBuildRequest("Make me a weather app", {});
    ASSERT_TRUE(env.loop.runUntil([&] { return !controller.run().process && !controller.run().working; }, 120s));
    env.loop.runUntilIdle();
    ASSERT_FALSE(server.messageRequests().empty());

    auto& usage = online::OrvaneUsage::shared();
    usage.flushUsageQueue();
    ASSERT_TRUE(env.loop.runUntil([&] { return !usage.queue().isInFlight(); }, 20s));
    std::vector<json> events;
    for (const auto& request : backend.requests())
        if (request.path == kIngest) {
            auto body = json::parse(request.body);
            for (const auto& event : body["events"])
                events.push_back(event);
        }
    auto named = [&](const std::string& name) {
        std::vector<json> found;
        for (const auto& event : events)
            if (event["name"] == name)
                found.push_back(event["props"]);
        return found;
    };
    // The new app was built first.
    ASSERT_EQ(named("app_built").size(), 1u);
    EXPECT_EQ(named("app_built")[0]["kind"], "created");

    auto started = named("request_started");
    auto finished = named("request_finished");
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(started[0]["kind"], "build");
    EXPECT_EQ(started[0]["app_origin"], "blank");
    EXPECT_EQ(finished[0]["request_id"], started[0]["request_id"]);
    EXPECT_EQ(finished[0]["app_key"], started[0]["app_key"]);
    EXPECT_EQ(finished[0]["outcome"], "nothing_changed");
    EXPECT_EQ(finished[0]["kind"], "question");
    EXPECT_EQ(finished[0]["plan_only"], true);
    EXPECT_EQ(finished[0]["session"], "new");
    EXPECT_GE(finished[0].value("turns", 0), 1);
    EXPECT_TRUE(finished[0].contains("model"));
    EXPECT_EQ(usage.queue().usageQueueCount(), 0u);
}

} // namespace
