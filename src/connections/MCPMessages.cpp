#include "connections/MCPMessages.h"

#include "core/Identity.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace connections {

using nlohmann::json;

json MCPMessages::initializeParams()
{
    return json { { "protocolVersion", kProtocolVersion }, { "capabilities", json::object() },
        { "clientInfo", { { "name", core::Identity::shared().appDisplayName() }, { "version", "1" } } } };
}

json MCPMessages::initializeMessage(std::int64_t id)
{
    return requestMessage(id, "initialize", initializeParams());
}

json MCPMessages::requestMessage(std::int64_t id, const std::string& method, const json& params)
{
    return json { { "jsonrpc", "2.0" }, { "id", id }, { "method", method }, { "params", params } };
}

json MCPMessages::initializedNotification()
{
    return json { { "jsonrpc", "2.0" }, { "method", "notifications/initialized" } };
}

std::optional<std::int64_t> MCPMessages::respondedId(const json& message)
{
    if (!message.is_object() || message.contains("method"))
        return std::nullopt;
    auto id = message.find("id");
    if (id == message.end())
        return std::nullopt;
    if (id->is_number_integer() && !id->is_number_unsigned())
        return id->get<std::int64_t>();
    if (id->is_number_unsigned()) {
        auto value = id->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (id->is_number_float()) {
        double value = id->get<double>();
        // 3.0 is request 3; 3.5 is no request's id.
        if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 9.0e15)
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

MCPOutcome MCPMessages::responseOutcome(json response)
{
    if (auto error = response.find("error"); error != response.end() && error->is_object()) {
        auto message = error->find("message");
        return core::Error(message != error->end() && message->is_string() ? message->get<std::string>() : std::string(kToolFailed));
    }
    if (auto result = response.find("result"); result != response.end() && result->is_object())
        return std::move(*result);
    return json::object();
}

void MCPMessages::toolListReply(const MCPOutcome& outcome, const std::string& serverName, const host::BridgeReply& reply)
{
    if (!outcome.has_value()) {
        std::string sentence = serverName + ": " + outcome.error().message();
        reply(nullptr, &sentence);
        return;
    }
    auto tools = outcome.value().find("tools");
    json result = tools != outcome.value().end() ? *tools : json::array();
    reply(&result, nullptr);
}

void MCPMessages::toolCallReply(const MCPOutcome& outcome, const std::string& serverName, const std::string& toolName,
    const host::BridgeReply& reply)
{
    std::string label = serverName + "." + toolName;
    if (!outcome.has_value()) {
        std::string sentence = label + ": " + outcome.error().message();
        reply(nullptr, &sentence);
        return;
    }
    toolResultReply(outcome.value(), label, reply);
}

void MCPMessages::toolResultReply(const json& result, const std::string& label, const host::BridgeReply& reply)
{
    json content = json::array();
    if (auto items = result.find("content"); items != result.end() && items->is_array()) {
        bool allObjects = true;
        for (const auto& item : *items)
            allObjects = allObjects && item.is_object();
        if (allObjects)
            content = *items;
    }
    std::string text;
    bool first = true;
    for (const auto& item : content) {
        auto piece = item.find("text");
        if (piece == item.end() || !piece->is_string())
            continue;
        if (!first)
            text += '\n';
        text += piece->get_ref<const std::string&>();
        first = false;
    }
    if (auto isError = result.find("isError"); isError != result.end() && isError->is_boolean() && isError->get<bool>()) {
        std::string sentence = label + ": " + text;
        reply(nullptr, &sentence);
        return;
    }
    json answer { { "text", text }, { "content", std::move(content) } };
    if (auto structured = result.find("structuredContent"); structured != result.end()) {
        answer["data"] = *structured;
    } else {
        if (auto parsed = core::parseJson(text); parsed.has_value())
            answer["data"] = std::move(parsed).value();
    }
    reply(&answer, nullptr);
}

} // namespace connections
