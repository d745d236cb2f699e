#pragma once

#include "connections/MCPMessages.h"
#include "core/WeakPtr.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
struct HttpResponse;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// One MCP server spoken to over Streamable HTTP for one app: each JSON-RPC
// message is its own POST, answered with a JSON body or an event stream. The
// client does the handshake before its first request and holds the requests
// made meanwhile, echoes the server's session id, adds the token of the
// app's connection for "mcp-<name>", refreshes that token when it is about
// to expire or was refused with 401, and starts a new session when the
// server has forgotten its own (404). Clients live in one table of the
// environment, by app key and server name. Main thread only.
class MCPWebClient {
public:
    static constexpr std::chrono::seconds kMessageTimeLimit { 60 };
    // A token expiring sooner than this is refreshed before sending.
    static constexpr std::chrono::seconds kExpiryMargin { 60 };
    // How much of an error answer's body goes into its sentence.
    static constexpr std::size_t kSnippetBytes = 300;
    static constexpr const char* kAppClosed = "the app closed";
    static constexpr const char* kNoAnswer = "no answer";

    // The app's client for the server, made with `url` when there is none;
    // an existing client is returned as it is.
    static MCPWebClient& webClient(host::HTMLExperienceWindowController& app, const std::string& name, const std::string& url);
    // The app key's cached client for the server, if any.
    static MCPWebClient* cachedWebClient(const std::string& appKey, const std::string& name);
    // Drops the app key's clients: their calls still waiting fail with "the
    // server stopped" on the next turn, and answers still on their way are
    // dropped. Another app whose key merely begins with this one keeps its clients.
    static void forgetWebClients(const std::string& appKey);

    ~MCPWebClient();
    MCPWebClient(const MCPWebClient&) = delete;
    MCPWebClient& operator=(const MCPWebClient&) = delete;

    // Sends a request once the handshake is over; the completion runs once,
    // on the main thread, also when the client is dropped first.
    void call(const std::string& method, const nlohmann::json& params, MCPCompletion completion);

    const std::string& name() const { return m_name; }
    const std::string& url() const { return m_url; }
    const std::optional<std::string>& session() const { return m_session; }
    bool isReady() const { return m_ready; }

    // The first bytes of an error body as text: at most `limit` bytes, cut
    // back to a whole character; empty when those bytes are no UTF-8.
    static std::string textSnippet(std::string_view body, std::size_t limit = kSnippetBytes);
    // The JSON objects an answer body holds, in order: the body itself when
    // it is one, else each "data:" line of an event stream parsed alone.
    static std::vector<nlohmann::json> answerCandidates(const std::string& body);

private:
    struct Table;
    using Held = std::function<void(std::optional<std::string> failure)>;
    // What a message has been through: each happens at most once to it.
    struct Retried {
        bool refreshed = false; // its token was refreshed
        bool reestablished = false; // it waited for a new session
    };

    MCPWebClient(host::HTMLExperienceWindowController& app, std::string name, std::string url);
    std::string serviceId() const { return "mcp-" + m_name; }
    void startHandshake();
    void initializeFinished(MCPOutcome outcome);
    void post(nlohmann::json message, Retried retried, MCPCompletion completion);
    // Refreshes the app's token, then sends the message again (or fails it with the refresh's sentence).
    void refreshThenPost(host::HTMLExperienceWindowController& app, nlohmann::json message, Retried retried, MCPCompletion completion);
    void handleAnswer(core::HttpResponse response, const std::string& token, bool canRefresh, nlohmann::json message, Retried retried,
        MCPCompletion completion);
    // Holds a message until the next handshake ends, then sends it again.
    void holdForHandshake(nlohmann::json message, Retried retried, MCPCompletion completion);
    // Runs `send` once the handshake under way succeeds; its failure fails the completion instead.
    void holdUntilReady(MCPCompletion completion, std::function<void(MCPWebClient&, MCPCompletion)> send);
    core::WeakPtr<MCPWebClient> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

    core::WeakPtr<host::HTMLExperienceWindowController> m_app;
    std::string m_name;
    std::string m_url;
    std::optional<std::string> m_session;
    bool m_ready = false;
    bool m_starting = false;
    bool m_dropped = false; // left the table: answers are no longer handled
    std::vector<Held> m_queued;
    // The completions of the calls not yet answered; each runs once.
    std::vector<std::weak_ptr<MCPCompletion>> m_calls;
    std::int64_t m_nextId = 1;
    core::WeakPtrFactory<MCPWebClient> m_weakFactory { this };
};

} // namespace connections
