#include "connections/MCPMessages.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::MCPMessages;
using connections::MCPOutcome;
using nlohmann::json;

// What a reply callback was given.
struct Reply {
    std::optional<json> result;
    std::optional<std::string> error;
    int calls = 0;

    host::BridgeReply callback()
    {
        return [this](const json* value, const std::string* sentence) {
            ++calls;
            if (value)
                result = *value;
            if (sentence)
                error = *sentence;
        };
    }
};

TEST(MCPMessages, TheHandshakeAndRequestsAreCompactJSONRPC)
{
    test::TestEnvironment env(R"({"CFBundleDisplayName": "Orvane", "CFBundleIdentifier": "app.zelkai.ZelkAI"})");
    auto message = MCPMessages::initializeMessage(1);
    EXPECT_EQ(message, json::parse(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",
        "capabilities":{},"clientInfo":{"name":"Orvane","version":"1"}}})"));
    EXPECT_EQ(message.dump().find('\n'), std::string::npos);
    EXPECT_EQ(MCPMessages::initializedNotification(), json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_EQ(MCPMessages::requestMessage(7, "tools/list", json::object()),
        json::parse(R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{}})"));
}

TEST(MCPMessages, OnlyAResponsesNumericIdAnswersARequest)
{
    struct Case {
        const char* message;
        std::optional<std::int64_t> id;
    };
    const Case cases[] = {
        { R"({"id":3,"result":{}})", 3 },
        { R"({"id":3.0,"result":{}})", 3 },
        { R"({"id":"3","result":{}})", std::nullopt },
        { R"({"id":3.5,"result":{}})", std::nullopt },
        { R"({"id":null,"result":{}})", std::nullopt },
        { R"({"result":{}})", std::nullopt },
        { R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})", std::nullopt },
        // The server's own request with an id ours also has is not our answer.
        { R"({"jsonrpc":"2.0","id":2,"method":"ping"})", std::nullopt },
        { R"({"jsonrpc":"2.0","id":2,"method":"ping","result":{}})", std::nullopt },
        { R"({"id":18446744073709551615,"result":{}})", std::nullopt },
        { R"([{"id":1}])", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCPMessages::respondedId(json::parse(c.message)), c.id) << c.message;
}

TEST(MCPMessages, AResponseBecomesAResultOrAFailure)
{
    struct Case {
        const char* response;
        std::optional<const char*> result; // none: a failure
        const char* failure;
    };
    const Case cases[] = {
        { R"({"id":1,"result":{"tools":[]}})", R"({"tools":[]})", "" },
        { R"({"id":1,"error":{"code":-32601,"message":"no such tool"},"result":{"tools":[]}})", std::nullopt, "no such tool" },
        { R"({"id":1,"error":"broken","result":{"a":1}})", R"({"a":1})", "" },
        { R"({"id":1,"error":42,"result":{"a":1}})", R"({"a":1})", "" },
        { R"({"id":1,"error":{"code":1}})", std::nullopt, "the tool failed" },
        { R"({"id":1,"error":{"message":5}})", std::nullopt, "the tool failed" },
        { R"({"id":1,"error":{"message":""}})", std::nullopt, "" },
        { R"({"id":1})", "{}", "" },
        { R"({"id":1,"result":null})", "{}", "" },
        { R"({"id":1,"result":[1,2]})", "{}", "" },
        { R"({"id":1,"result":"done"})", "{}", "" },
    };
    for (const auto& c : cases) {
        auto outcome = MCPMessages::responseOutcome(json::parse(c.response));
        ASSERT_EQ(outcome.has_value(), c.result.has_value()) << c.response;
        if (c.result)
            EXPECT_EQ(outcome.value(), json::parse(*c.result)) << c.response;
        else
            EXPECT_EQ(outcome.error().message(), c.failure) << c.response;
    }
}

TEST(MCPMessages, ListingRepliesWithTheToolsAsSentOrANamedFailure)
{
    Reply listed;
    json tools = json::parse(R"([{"name":"echo","description":"Echoes","inputSchema":{"type":"object","x-extra":[1]}}])");
    MCPMessages::toolListReply(MCPOutcome(json { { "tools", tools }, { "nextCursor", "2" } }), "files", listed.callback());
    EXPECT_EQ(listed.result, tools);
    EXPECT_FALSE(listed.error);

    Reply empty;
    MCPMessages::toolListReply(MCPOutcome(json::object()), "files", empty.callback());
    EXPECT_EQ(empty.result, json::array());

    Reply failed;
    MCPMessages::toolListReply(MCPOutcome(core::Error("the server stopped")), "files", failed.callback());
    EXPECT_FALSE(failed.result);
    EXPECT_EQ(failed.error, "files: the server stopped");
    EXPECT_EQ(failed.calls, 1);
}

TEST(MCPMessages, ACallsResultBecomesTextContentAndData)
{
    struct Case {
        const char* name;
        const char* result;
        std::optional<const char*> reply; // none: the sentence
        const char* sentence;
    };
    const Case cases[] = {
        { "two texts around an image", R"({"content":[{"type":"text","text":"one"},{"type":"image","data":"AAAA","mimeType":"image/png"},{"type":"text","text":"two"}]})",
            R"({"text":"one\ntwo","content":[{"type":"text","text":"one"},{"type":"image","data":"AAAA","mimeType":"image/png"},{"type":"text","text":"two"}]})", "" },
        { "a string among the items", R"({"content":[{"type":"text","text":"one"},"two"]})", R"({"text":"","content":[]})", "" },
        { "content not a list", R"({"content":{"type":"text","text":"x"}})", R"({"text":"","content":[]})", "" },
        { "a text that is not a string", R"({"content":[{"type":"text","text":5},{"text":"seven"}]})",
            R"({"text":"seven","content":[{"type":"text","text":5},{"text":"seven"}]})", "" },
        { "empty result", "{}", R"({"text":"","content":[]})", "" },
        { "a JSON array as text", R"({"content":[{"type":"text","text":"[1,2]"}]})",
            R"({"text":"[1,2]","content":[{"type":"text","text":"[1,2]"}],"data":[1,2]})", "" },
        { "a JSON scalar as text", R"({"content":[{"type":"text","text":"42"}]})",
            R"({"text":"42","content":[{"type":"text","text":"42"}],"data":42})", "" },
        { "structured content wins", R"({"content":[{"type":"text","text":"[1]"}],"structuredContent":{"n":1}})",
            R"({"text":"[1]","content":[{"type":"text","text":"[1]"}],"data":{"n":1}})", "" },
        { "structured content null", R"({"content":[{"type":"text","text":"[1]"}],"structuredContent":null})",
            R"({"text":"[1]","content":[{"type":"text","text":"[1]"}],"data":null})", "" },
        { "isError", R"({"isError":true,"content":[{"type":"text","text":"bad"},{"type":"text","text":"input"}]})", std::nullopt,
            "files.read: bad\ninput" },
        { "isError without text", R"({"isError":true,"content":[]})", std::nullopt, "files.read: " },
        { "isError as a string", R"({"isError":"true","content":[{"type":"text","text":"fine"}]})",
            R"({"text":"fine","content":[{"type":"text","text":"fine"}]})", "" },
    };
    for (const auto& c : cases) {
        Reply reply;
        MCPMessages::toolCallReply(MCPOutcome(json::parse(c.result)), "files", "read", reply.callback());
        EXPECT_EQ(reply.calls, 1) << c.name;
        if (c.reply) {
            EXPECT_EQ(reply.result, json::parse(*c.reply)) << c.name;
            EXPECT_FALSE(reply.error) << c.name;
        } else {
            EXPECT_FALSE(reply.result) << c.name;
            EXPECT_EQ(reply.error, c.sentence) << c.name;
        }
    }

    Reply failed;
    MCPMessages::toolCallReply(MCPOutcome(core::Error("")), "files", "read", failed.callback());
    EXPECT_EQ(failed.error, "files.read: ");
}

} // namespace
