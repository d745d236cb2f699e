#include "builder/TestServerFixture.h"

#include "core/Process.h"

using nlohmann::json;

namespace {

struct McpClientTest : test::TestServerFixture { };

// The pinned MCP SDK on Node.js, reading the server from the file the start wrote.
TEST_F(McpClientTest, ARealClientInitialisesListsTheToolsAndCallsThem)
{
    ASSERT_TRUE(config);
    std::string tests = ZELKAI_TESTS_DIR;
    core::ProcessOptions options;
    options.arguments = { "node", tests + "/builder/mcp-client.mjs", config->string(), tests + "/peers" };
    options.timeLimit = std::chrono::seconds(60);
    auto pending = std::async(std::launch::async, [&] { return core::runProcess(options); });
    ASSERT_TRUE(env.loop.runUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(90)));
    auto run = pending.get();
    ASSERT_TRUE(run.has_value()) << run.error().message();
    ASSERT_TRUE(run.value().succeeded()) << run.value().standardError;
    auto report = json::parse(run.value().standardOutput, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.value().standardOutput << run.value().standardError;
    ASSERT_FALSE(report.contains("error")) << report["error"].get<std::string>();

    EXPECT_EQ(report["serverInfo"], json({ { "name", "app" }, { "version", "0.1" } }));
    EXPECT_EQ(report["ping"], json::object());
    // Its event stream GET is refused and it carries on.
    json expectedHttp = json::array({
        { { "method", "POST" }, { "status", 200 } }, // initialize
        { { "method", "POST" }, { "status", 202 } }, // initialized
        { { "method", "GET" }, { "status", 405 } }, // event stream
    });
    ASSERT_GE(report["http"].size(), 3u) << report["http"].dump();
    for (const auto& exchange : expectedHttp)
        EXPECT_NE(std::find(report["http"].begin(), report["http"].end(), exchange), report["http"].end()) << exchange.dump();

    std::vector<std::string> names;
    for (const auto& tool : report["tools"])
        names.push_back(tool["name"]);
    EXPECT_EQ(names, (std::vector<std::string> { "try", "press", "eval", "delete", "copy", "add_piece", "access", "run_now", "check_provides", "resolve" }));
    EXPECT_EQ(report["tools"], builder::testToolList());

    ASSERT_EQ(tools.calls.size(), 2u);
    EXPECT_EQ(tools.calls[0].name, "eval");
    EXPECT_EQ(tools.calls[0].arguments, json({ { "js", "return 1" } }));
    EXPECT_EQ(report["calls"][0], json({ { "content", { { { "type", "text" }, { "text", "ran eval" } } } }, { "isError", false } }));
    EXPECT_EQ(report["calls"][1], json({ { "content", { { { "type", "text" }, { "text", "ran fails" } } } }, { "isError", true } }));
}

} // namespace
