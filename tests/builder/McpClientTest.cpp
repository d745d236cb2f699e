#include "builder/TestServerFixture.h"

#include "support/McpClient.h"

using nlohmann::json;

namespace {

struct McpClientTest : test::TestServerFixture { };

// The pinned MCP SDK on Node.js, reading the server from the file the start wrote.
TEST_F(McpClientTest, ARealClientInitialisesListsTheToolsAndCallsThem)
{
    ASSERT_TRUE(config);
    auto report = test::runMcpClient(env.loop, *config);
    ASSERT_TRUE(report.is_object());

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
