#pragma once

#include "connections/MCPMessages.h"
#include "connections/MCPServers.h"
#include "core/EventLoop.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class ChildProcess;
}

namespace connections {

// One local MCP server run as a child process for one app, spoken to in
// JSON-RPC over its standard input and output, one message a line. It starts
// on first use, holds requests back until its handshake is over, fails a
// request unanswered after a minute and stops after ten idle minutes.
// Clients live in one table of the environment, by app key and server name.
// Main thread only; the output is cut into lines and parsed on the thread
// that reads it.
class MCPClient {
public:
    static constexpr const char* kServerStopped = "the server stopped";
    static constexpr const char* kTookOverAMinute = "the tool took over a minute";
    static constexpr std::chrono::seconds kRequestTimeLimit { 60 };
    static constexpr std::chrono::seconds kIdleStop { 600 };
    // An output line still unfinished past this many bytes stops the server.
    static constexpr std::size_t kLineLimit = std::size_t(4) << 20;

    enum class Force { No, Yes };

    // The app's id, with ".trial" in a trial run: the first half of a client's key.
    static std::string appKey(const std::string& appId);
    // The app's running client for the server, its idle stop put off; else
    // a new client, started now, in place of any other under that key.
    static MCPClient& mcpClientFor(const MCPServers::Server& server, const std::string& appKey);
    // Stops the app's servers and forgets their clients; their requests fail
    // with "the server stopped". Another app whose key merely begins with
    // this one keeps its clients.
    static void stopMCPClients(const std::string& appKey);

    ~MCPClient();
    MCPClient(const MCPClient&) = delete;
    MCPClient& operator=(const MCPClient&) = delete;

    // Sends now, once the handshake is over (or with Force::Yes, for the
    // handshake itself); defers until then; or fails at once when the client
    // has failed. The completion runs once, on the main thread.
    void request(const std::string& method, const nlohmann::json& params, Force force, MCPCompletion completion);
    bool isRunning() const;
    // The child's pid, which is also its process group; -1 before a start.
    int processId() const;
    // Null once the client has left the table and been let go.
    core::WeakPtr<MCPClient> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

private:
    struct Table;
    struct Deferred;
    struct Waiting {
        MCPCompletion completion;
        core::TaskId deadline = 0;
    };

    MCPClient(core::EventLoop& loop, Table& table);
    // `appKey` marks the server and all it starts as the app's (core::OwnedProcesses).
    void start(const MCPServers::Server& server, const std::string& appKey);
    void send(const nlohmann::json& message);
    struct OutputReader;
    // The messages of one read of the output, parsed already; `overflowed`: a
    // line ran past kLineLimit.
    void receive(std::vector<nlohmann::json> messages, bool overflowed);
    void handleMessage(nlohmann::json message);
    void handshakeDone(MCPOutcome outcome);
    void runQueued();
    void deadlinePassed(std::int64_t id);
    void touchIdle();
    void processEnded();
    // Fails every waiting and deferred request with `failure`.
    void failRequests();
    // Leaves the table: the process, if still running, ends on its own or by
    // SIGTERM and is reaped by the table; the client goes on the next turn.
    static void dispose(Table& table, std::unique_ptr<MCPClient> client);

    core::EventLoop& m_loop;
    Table& m_table;
    std::unique_ptr<core::ChildProcess> m_process;
    bool m_discarding = false; // the output is no longer read
    std::int64_t m_nextId = 1;
    std::map<std::int64_t, Waiting> m_waiting;
    bool m_ready = false;
    std::vector<Deferred> m_queued;
    std::optional<std::string> m_failure;
    core::Timer m_idle { m_loop };
    core::WeakPtrFactory<MCPClient> m_weakFactory { this };
};

} // namespace connections
