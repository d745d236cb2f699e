#pragma once

#include "connections/MCPServers.h"
#include "core/WeakPtr.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace bridge {
class BridgeDispatcher;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// The page action "mcp": the local MCP servers the person defined and the
// web servers an app is signed in to; list them, list their tools, call a
// tool. A local server runs only after the person allowed it for the app; a
// web server needs a sign-in or a connection the person lends. While the
// builder test-drives the app nothing is asked, and tool calls are logged
// and still made. Keeps no state; alerts, sign-ins and clients hold the
// reply. Main thread only.
class MCPFamily {
public:
    static constexpr const char* kExampleAddress = "https://mcp.example.com/mcp";
    static constexpr const char* kAccessOff = "MCP tools are off for this app (Settings › Access)";
    static constexpr const char* kCallUsage = "call(server, tool, args)";
    static constexpr const char* kWebUsage = "mcp: connect, servers, tools or call";
    static constexpr const char* kLocalUsage = "mcp: servers, tools or call";
    static constexpr const char* kAppClosed = "the app closed";

    // Answers through `reply` once, at once or after an alert, a sign-in or a server's answer.
    static void handleMCPCall(const nlohmann::json& body, host::BridgeReply reply, host::HTMLExperienceWindowController& app);

    static void connectMCPServer(const std::string& url, const nlohmann::json& options, const host::BridgeReply& reply,
        host::HTMLExperienceWindowController& app);
    // Lends the app the first stored connection of the service; false when
    // there is none and a sign-in follows.
    static bool offerMCPConnection(const std::string& serviceId, host::HTMLExperienceWindowController& app, const host::BridgeReply& reply,
        const std::string& name, const std::string& url, const nlohmann::json& options);
    static void callWebMCPServer(const std::string& name, const std::string& url, const std::string& op, const nlohmann::json& body,
        const host::BridgeReply& reply, host::HTMLExperienceWindowController& app);
    static void callLocalMCPServer(const core::WeakPtr<host::HTMLExperienceWindowController>& app, const MCPServers::Server& server,
        const std::string& op, const host::BridgeReply& reply, const std::string& name, const nlohmann::json& body);
    // The first-use alert of a local server: on "Allow" the server is allowed
    // for the app and `allowed` runs.
    static void askToRunMCPServer(const MCPServers::Server& server, host::HTMLExperienceWindowController& app, const host::BridgeReply& reply,
        std::function<void()> allowed);
};

void installMCPFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace connections
