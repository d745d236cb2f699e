#pragma once

#include "core/Result.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace connections {

// What one request to an MCP server gives: its result object, or a failure
// whose message is the sentence the page reads after the server's name.
using MCPOutcome = core::Result<nlohmann::json>;
using MCPCompletion = std::function<void(MCPOutcome)>;

// The JSON-RPC messages both MCP transports send, and how their answers
// become the page's replies. Messages are compact JSON objects.
class MCPMessages {
public:
    static constexpr const char* kProtocolVersion = "2025-06-18";
    static constexpr const char* kToolFailed = "the tool failed";

    // protocolVersion, no client capabilities, clientInfo with the program's display name.
    static nlohmann::json initializeParams();
    static nlohmann::json initializeMessage(std::int64_t id);
    static nlohmann::json requestMessage(std::int64_t id, const std::string& method, const nlohmann::json& params);
    // "notifications/initialized": no id, no params.
    static nlohmann::json initializedNotification();

    // The request id a message answers: its "id" when that is a number with
    // an integer value. A message holding "method" is the server's own
    // request or notification and answers nothing, whatever its id.
    static std::optional<std::int64_t> respondedId(const nlohmann::json& message);
    // An "error" object fails (its "message", else "the tool failed");
    // otherwise the "result" object, or an empty object.
    static MCPOutcome responseOutcome(nlohmann::json response);

    // The page's reply to tools/list: the server's "tools" as sent, else [].
    static void toolListReply(const MCPOutcome& outcome, const std::string& serverName, const host::BridgeReply& reply);
    // The page's reply to tools/call.
    static void toolCallReply(const MCPOutcome& outcome, const std::string& serverName, const std::string& toolName,
        const host::BridgeReply& reply);
    // A call's result as {text, content, data}; "isError" true gives the
    // sentence "<label>: <text>" instead.
    static void toolResultReply(const nlohmann::json& result, const std::string& label, const host::BridgeReply& reply);
};

} // namespace connections
