#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test {

// A stand-in for the Messages API on 127.0.0.1 at a free port, so the real
// agent CLI runs whole turns offline: point ANTHROPIC_BASE_URL at baseURL().
//
// Each POST /v1/messages (any query) is answered with the next scripted
// assistant turn: as a server-sent event stream (message_start, per block
// content_block_start / _delta / _stop, message_delta, message_stop) when the
// request asks for a stream, else as one message object. Once the
// script has run out, a request gets a turn holding only the text kOutOfTurns.
// Any other request is answered 404. Every request is recorded.
//
// A turn is a JSON object:
//   {"content": [block, ...], "stop_reason": "..."}
// "stop_reason" may be left out: "tool_use" when a block uses a tool, else
// "end_turn". A block is one of
//   {"type": "text", "text": "..."}
//   {"type": "thinking", "thinking": "...", "signature": "..."}
//   {"type": "tool_use", "name": "Write", "input": {...}, "id": "..."}   (id optional)
// A fixture file holds a JSON array of turns.
class ScriptedMessagesServer {
public:
    static constexpr const char* kOutOfTurns = "(no scripted turn left)";

    struct Request {
        std::string method;
        std::string path; // with its query
        nlohmann::json body; // null when the body is not JSON
    };

    // Starts listening at once; throws when no port can be bound.
    explicit ScriptedMessagesServer(std::vector<nlohmann::json> turns);
    ~ScriptedMessagesServer();
    ScriptedMessagesServer(const ScriptedMessagesServer&) = delete;
    ScriptedMessagesServer& operator=(const ScriptedMessagesServer&) = delete;

    // A fixture file's turns, each "{{name}}" in a string value replaced by its value.
    static std::vector<nlohmann::json> turnsFromFile(const std::filesystem::path& file,
        const std::map<std::string, std::string>& values = {});

    // Holds back the answer to the request for turn `index` (0 is the first)
    // until releaseHeldTurn(), or `bound` at most, so that a test can look at
    // what the program shows in the middle of a run.
    void holdTurn(size_t index, std::chrono::seconds bound = std::chrono::seconds(60));
    // The held turn's request has come and waits.
    bool isHoldingTurn() const;
    void releaseHeldTurn();

    std::string baseURL() const;
    // Every request so far, in the order they arrived.
    std::vector<Request> requests() const;
    // The bodies of the Messages requests so far.
    std::vector<nlohmann::json> messageRequests() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Every string inside a JSON value (a recorded request), each followed by a newline.
std::string textOf(const nlohmann::json& value);

// The tool results of a recorded request, by tool use id.
std::map<std::string, nlohmann::json> toolResults(const nlohmann::json& request);

} // namespace test
