#include "support/ScriptedMessagesServer.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test {

struct ScriptedMessagesServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::vector<nlohmann::json> turns;
    size_t nextTurn = 0;
    std::vector<Request> requests;
    // The turn held back, whether its request waits, and whether it may go.
    std::optional<size_t> heldTurn;
    std::chrono::seconds holdBound { 60 };
    bool holding = false;
    bool released = false;
    std::condition_variable releasedChanged;
};

namespace {

void addEvent(std::string& stream, const nlohmann::json& event)
{
    stream += "event: " + event["type"].get<std::string>() + "\ndata: " + event.dump() + "\n\n";
}

// "tool_use" when a block uses a tool, else "end_turn", unless the turn says.
std::string stopReasonOf(const nlohmann::json& turn)
{
    bool usesTool = false;
    for (const auto& block : turn.value("content", nlohmann::json::array()))
        usesTool = usesTool || block.value("type", "") == "tool_use";
    return turn.value("stop_reason", usesTool ? "tool_use" : "end_turn");
}

// The turn as the event stream of one streamed message.
std::string eventStream(const nlohmann::json& turn, const std::string& model, size_t turnNumber)
{
    nlohmann::json content = turn.value("content", nlohmann::json::array());
    std::string stopReason = stopReasonOf(turn);

    std::string stream;
    addEvent(stream, {
        { "type", "message_start" },
        { "message", {
            { "id", "msg_scripted_" + std::to_string(turnNumber) },
            { "type", "message" },
            { "role", "assistant" },
            { "model", model },
            { "content", nlohmann::json::array() },
            { "stop_reason", nullptr },
            { "stop_sequence", nullptr },
            { "usage", { { "input_tokens", 10 }, { "output_tokens", 1 } } },
        } },
    });
    for (size_t index = 0; index < content.size(); ++index) {
        const auto& block = content[index];
        auto type = block.value("type", "text");
        nlohmann::json start, deltas = nlohmann::json::array();
        if (type == "thinking") {
            start = { { "type", "thinking" }, { "thinking", "" }, { "signature", "" } };
            deltas.push_back({ { "type", "thinking_delta" }, { "thinking", block.value("thinking", "") } });
            deltas.push_back({ { "type", "signature_delta" }, { "signature", block.value("signature", "") } });
        } else if (type == "tool_use") {
            auto id = block.value("id", "toolu_" + std::to_string(turnNumber) + "_" + std::to_string(index));
            start = { { "type", "tool_use" }, { "id", id }, { "name", block.value("name", "") }, { "input", nlohmann::json::object() } };
            deltas.push_back({ { "type", "input_json_delta" }, { "partial_json", block.value("input", nlohmann::json::object()).dump() } });
        } else {
            start = { { "type", "text" }, { "text", "" } };
            deltas.push_back({ { "type", "text_delta" }, { "text", block.value("text", "") } });
        }
        addEvent(stream, { { "type", "content_block_start" }, { "index", index }, { "content_block", start } });
        for (const auto& delta : deltas)
            addEvent(stream, { { "type", "content_block_delta" }, { "index", index }, { "delta", delta } });
        addEvent(stream, { { "type", "content_block_stop" }, { "index", index } });
    }
    addEvent(stream, {
        { "type", "message_delta" },
        { "delta", { { "stop_reason", stopReason }, { "stop_sequence", nullptr } } },
        { "usage", { { "output_tokens", 5 } } },
    });
    addEvent(stream, { { "type", "message_stop" } });
    return stream;
}

// The turn as one message, for a request that asks for no stream.
nlohmann::json wholeMessage(const nlohmann::json& turn, const std::string& model, size_t turnNumber)
{
    return {
        { "id", "msg_scripted_" + std::to_string(turnNumber) },
        { "type", "message" },
        { "role", "assistant" },
        { "model", model },
        { "content", turn.value("content", nlohmann::json::array()) },
        { "stop_reason", stopReasonOf(turn) },
        { "stop_sequence", nullptr },
        { "usage", { { "input_tokens", 10 }, { "output_tokens", 5 } } },
    };
}

void fillStrings(nlohmann::json& value, const std::map<std::string, std::string>& values)
{
    if (value.is_string()) {
        auto text = value.get<std::string>();
        for (const auto& [name, replacement] : values) {
            auto placeholder = "{{" + name + "}}";
            for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + replacement.size()))
                text.replace(at, placeholder.size(), replacement);
        }
        value = text;
    } else if (value.is_structured()) {
        for (auto& item : value)
            fillStrings(item, values);
    }
}

} // namespace

ScriptedMessagesServer::ScriptedMessagesServer(std::vector<nlohmann::json> turns)
    : m_state(std::make_unique<State>())
{
    m_state->turns = std::move(turns);
    State* state = m_state.get();
    auto record = [state](const httplib::Request& request) {
        Request recorded { request.method, request.target, nlohmann::json::parse(request.body, nullptr, false) };
        if (recorded.body.is_discarded())
            recorded.body = nullptr;
        std::lock_guard lock(state->mutex);
        state->requests.push_back(std::move(recorded));
    };
    state->server.Post("/v1/messages", [state, record](const httplib::Request& request, httplib::Response& response) {
        record(request);
        nlohmann::json turn;
        size_t number = 0;
        {
            std::lock_guard lock(state->mutex);
            number = state->nextTurn;
            if (state->nextTurn < state->turns.size())
                turn = state->turns[state->nextTurn++];
            else
                turn = { { "content", { { { "type", "text" }, { "text", kOutOfTurns } } } } };
        }
        if (std::unique_lock lock(state->mutex); state->heldTurn == number) {
            state->holding = true;
            state->releasedChanged.wait_for(lock, state->holdBound, [state] { return state->released; });
            state->holding = false;
        }
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        std::string model = body.is_object() && body.contains("model") && body["model"].is_string() ? body["model"].get<std::string>() : "scripted";
        if (body.is_object() && body.value("stream", false) == true)
            response.set_content(eventStream(turn, model, number + 1), "text/event-stream");
        else
            response.set_content(wholeMessage(turn, model, number + 1).dump(), "application/json");
    });
    state->server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404)
            response.set_content("{\"type\":\"error\",\"error\":{\"type\":\"not_found_error\",\"message\":\"not scripted\"}}", "application/json");
    });
    state->server.set_pre_routing_handler([state, record](const httplib::Request& request, httplib::Response&) {
        if (request.method != "POST" || request.path != "/v1/messages")
            record(request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    state->port = state->server.bind_to_any_port("127.0.0.1");
    if (state->port <= 0)
        throw std::runtime_error("The scripted Messages server could not bind a port.");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // stop() only ends a server that is already running.
    for (int wait = 0; wait < 500 && !state->server.is_running(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

ScriptedMessagesServer::~ScriptedMessagesServer()
{
    releaseHeldTurn();
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

void ScriptedMessagesServer::holdTurn(size_t index, std::chrono::seconds bound)
{
    std::lock_guard lock(m_state->mutex);
    m_state->heldTurn = index;
    m_state->holdBound = bound;
    m_state->released = false;
}

bool ScriptedMessagesServer::isHoldingTurn() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->holding;
}

void ScriptedMessagesServer::releaseHeldTurn()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
    }
    m_state->releasedChanged.notify_all();
}

std::vector<nlohmann::json> ScriptedMessagesServer::turnsFromFile(const std::filesystem::path& file,
    const std::map<std::string, std::string>& values)
{
    std::ifstream stream(file);
    if (!stream)
        throw std::runtime_error("No fixture at " + file.string());
    std::stringstream text;
    text << stream.rdbuf();
    auto turns = nlohmann::json::parse(text.str());
    if (!turns.is_array())
        throw std::runtime_error("A fixture of turns is a JSON array: " + file.string());
    fillStrings(turns, values);
    return turns.get<std::vector<nlohmann::json>>();
}

std::string ScriptedMessagesServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_state->port);
}

std::vector<ScriptedMessagesServer::Request> ScriptedMessagesServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

std::vector<nlohmann::json> ScriptedMessagesServer::messageRequests() const
{
    std::vector<nlohmann::json> bodies;
    std::lock_guard lock(m_state->mutex);
    for (const auto& request : m_state->requests)
        if (request.method == "POST" && request.path.rfind("/v1/messages", 0) == 0
            && (request.path.size() == 12 || request.path[12] == '?'))
            bodies.push_back(request.body);
    return bodies;
}

namespace {

void collectText(const nlohmann::json& value, std::string& text)
{
    if (value.is_string()) {
        text += value.get<std::string>();
        text += '\n';
    } else if (value.is_structured()) {
        for (const auto& item : value)
            collectText(item, text);
    }
}

} // namespace

std::string textOf(const nlohmann::json& value)
{
    std::string text;
    collectText(value, text);
    return text;
}

std::map<std::string, nlohmann::json> toolResults(const nlohmann::json& request)
{
    std::map<std::string, nlohmann::json> results;
    for (const auto& message : request.value("messages", nlohmann::json::array())) {
        if (message.value("role", "") != "user" || !message["content"].is_array())
            continue;
        for (const auto& block : message["content"])
            if (block.value("type", "") == "tool_result")
                results[block.value("tool_use_id", "")] = block;
    }
    return results;
}

} // namespace test
