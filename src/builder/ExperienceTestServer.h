#pragma once

#include "builder/TestServerListener.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace core {
class Environment;
class EventLoop;
} // namespace core

namespace builder {

class TestToolCaller;

// The MCP server through which the builder's coding agent tests the app it
// builds: JSON-RPC over HTTP on the loopback address, reached with the token
// that `mcp.json` in the builder's support folder carries. `initialize`,
// `ping` and `tools/list` are answered on the listener's thread; `tools/call`
// runs its tool on the main thread. It listens only while a builder turn
// needs it: from the start of the turn until its agent ends, with one port
// and one token; each start after a stop has a new port and a new token.
class ExperienceTestServer {
public:
    // The shared one; every tools/call answers as a failed tool until the
    // start-up wiring attaches the tools.
    explicit ExperienceTestServer(core::Environment& environment);
    // `toolCaller` may be null: every tools/call then answers as a failed tool.
    ExperienceTestServer(core::EventLoop& mainLoop, const nlohmann::json& toolList, TestToolCaller* toolCaller,
        TestServerListener::Limits limits = {});
    ~ExperienceTestServer();
    ExperienceTestServer(const ExperienceTestServer&) = delete;
    ExperienceTestServer& operator=(const ExperienceTestServer&) = delete;

    static ExperienceTestServer& shared();

    // Main thread. The caller must outlive this server.
    void setToolCaller(TestToolCaller* toolCaller) { m_toolCaller = toolCaller; }

    // Main thread. Starts listening unless it already does, then writes
    // `mcp.json` into the builder's support folder (of the current app or its
    // project) and answers its path. Nothing when it cannot listen or write.
    std::optional<std::filesystem::path> startTestServer();
    std::optional<std::filesystem::path> startTestServer(const std::filesystem::path& supportFolder);
    // Main thread. The turn is over: the listener closes, the `mcp.json` files
    // it wrote go, and the token is void.
    void stopTestServer();
    bool isListening() const { return m_listener != nullptr; }

    const std::string& token() const { return m_token; }
    // 0 until listening.
    std::uint16_t port() const { return m_port; }

    // The revision `initialize` answers when the client names none.
    static constexpr const char* kDefaultProtocolVersion = "2025-06-18";

private:
    using Reply = TestServerListener::Reply;
    // On the listener's thread.
    void handleTestRPC(const std::string& body, Reply reply, const core::WeakPtr<ExperienceTestServer>& weak) const;
    void callTool(nlohmann::json id, const nlohmann::json& params, Reply reply, const core::WeakPtr<ExperienceTestServer>& weak) const;

    core::EventLoop& m_mainLoop;
    TestToolCaller* m_toolCaller;
    std::unique_ptr<const nlohmann::json> m_toolsResult;
    const TestServerListener::Limits m_limits;
    std::string m_token;
    std::uint16_t m_port = 0;
    std::unique_ptr<TestServerListener> m_listener;
    // The `mcp.json` files written with the current token.
    std::set<std::filesystem::path> m_configFiles;
    core::WeakPtrFactory<ExperienceTestServer> m_weakFactory { this };
};

} // namespace builder
