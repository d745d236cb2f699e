#include "connections/MCPWebClient.h"

#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/MCPClient.h"
#include "connections/ServiceRequests.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/HttpClient.h"
#include "core/Identity.h"
#include "core/ParseJson.h"
#include "host/HTMLExperienceWindowController.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace connections {

namespace {

using nlohmann::json;

constexpr const char* kKeySeparator = "\x01";

// Every text of the value with the token masked, keys included.
json maskedJson(const json& value, const std::string& token)
{
    if (token.empty())
        return value;
    if (value.is_string())
        return ServiceRequests::masked(value.get<std::string>(), token);
    if (value.is_array()) {
        json items = json::array();
        for (const auto& item : value)
            items.push_back(maskedJson(item, token));
        return items;
    }
    if (value.is_object()) {
        json object = json::object();
        for (const auto& [key, item] : value.items())
            object[ServiceRequests::masked(key, token)] = maskedJson(item, token);
        return object;
    }
    return value;
}

bool isUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 character;
        U8_NEXT(bytes, at, length, character);
        if (character < 0)
            return false;
    }
    return true;
}

std::string trimmedBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> headerValue(const core::HttpResponse& response, const std::string& lowerName)
{
    for (const auto& [name, value] : response.headers)
        if (name == lowerName)
            return value;
    return std::nullopt;
}

void fail(const MCPCompletion& completion, const std::string& sentence)
{
    if (completion)
        completion(core::Error(sentence));
}

} // namespace

struct MCPWebClient::Table {
    explicit Table(core::Environment& environment)
        : loop(environment.loop())
    {
    }
    ~Table()
    {
        clients.clear();
        released.clear();
    }

    // A client leaves at once; it is let go on the next turn, as its own
    // callbacks may be what dropped it.
    void release(std::unique_ptr<MCPWebClient> client)
    {
        client->m_dropped = true;
        for (auto& call : client->m_calls) {
            auto completion = call.lock();
            if (!completion || !*completion)
                continue;
            loop.post([completion = std::exchange(*completion, nullptr)] { fail(completion, MCPClient::kServerStopped); });
        }
        client->m_calls.clear();
        released.push_back(std::move(client));
        loop.post([weak = weakFactory.makeWeakPtr()] {
            if (auto* table = weak.get())
                table->released.clear();
        });
    }

    core::EventLoop& loop;
    std::map<std::string, std::unique_ptr<MCPWebClient>> clients;
    std::vector<std::unique_ptr<MCPWebClient>> released;
    core::WeakPtrFactory<Table> weakFactory { this };
};

MCPWebClient::MCPWebClient(host::HTMLExperienceWindowController& app, std::string name, std::string url)
    : m_app(app.weakPtr())
    , m_name(std::move(name))
    , m_url(std::move(url))
{
}

MCPWebClient::~MCPWebClient() = default;

MCPWebClient& MCPWebClient::webClient(host::HTMLExperienceWindowController& app, const std::string& name, const std::string& url)
{
    auto& table = core::env().shared<Table>();
    auto key = MCPClient::appKey(app.appId()) + kKeySeparator + name;
    auto& client = table.clients[key];
    if (!client)
        client.reset(new MCPWebClient(app, name, url));
    return *client;
}

MCPWebClient* MCPWebClient::cachedWebClient(const std::string& appKey, const std::string& name)
{
    auto& table = core::env().shared<Table>();
    auto found = table.clients.find(appKey + kKeySeparator + name);
    return found == table.clients.end() ? nullptr : found->second.get();
}

void MCPWebClient::forgetWebClients(const std::string& appKey)
{
    auto& table = core::env().shared<Table>();
    const std::string prefix = appKey + kKeySeparator;
    for (auto it = table.clients.lower_bound(prefix); it != table.clients.end() && it->first.starts_with(prefix);) {
        table.release(std::move(it->second));
        it = table.clients.erase(it);
    }
}

void MCPWebClient::call(const std::string& method, const json& params, MCPCompletion given)
{
    auto once = std::make_shared<MCPCompletion>(std::move(given));
    std::erase_if(m_calls, [](const auto& call) { return call.expired(); });
    m_calls.push_back(once);
    MCPCompletion completion = [once](MCPOutcome outcome) {
        if (auto completion = std::exchange(*once, nullptr))
            completion(std::move(outcome));
    };
    if (m_ready) {
        auto id = m_nextId++;
        post(MCPMessages::requestMessage(id, method, params), Retried {}, std::move(completion));
        return;
    }
    holdUntilReady(std::move(completion), [method, params](MCPWebClient& client, MCPCompletion completion) {
        client.call(method, params, std::move(completion));
    });
    if (!m_starting)
        startHandshake();
}

void MCPWebClient::startHandshake()
{
    m_starting = true;
    post(MCPMessages::initializeMessage(0), Retried {}, [weak = weakPtr()](MCPOutcome outcome) {
        if (auto* client = weak.get())
            client->initializeFinished(std::move(outcome));
    });
}

void MCPWebClient::initializeFinished(MCPOutcome outcome)
{
    m_starting = false;
    std::optional<std::string> failure;
    if (outcome.has_value()) {
        post(MCPMessages::initializedNotification(), Retried {}, nullptr);
        m_ready = true;
    } else {
        failure = m_name + ": " + outcome.error().message();
    }
    // A callback that holds a message again lands in a fresh list.
    auto held = std::move(m_queued);
    m_queued.clear();
    for (auto& callback : held)
        callback(failure);
}

void MCPWebClient::holdForHandshake(json message, Retried retried, MCPCompletion completion)
{
    retried.reestablished = true;
    holdUntilReady(std::move(completion), [message = std::move(message), retried](MCPWebClient& client, MCPCompletion completion) {
        client.post(message, retried, std::move(completion));
    });
}

void MCPWebClient::holdUntilReady(MCPCompletion completion, std::function<void(MCPWebClient&, MCPCompletion)> send)
{
    m_queued.push_back([weak = weakPtr(), completion = std::move(completion), send = std::move(send)](std::optional<std::string> failure) {
        auto* client = weak.get();
        if (!client)
            return;
        if (failure)
            fail(completion, *failure);
        else
            send(*client, completion);
    });
}

void MCPWebClient::refreshThenPost(host::HTMLExperienceWindowController& app, json message, Retried retried, MCPCompletion completion)
{
    ServiceRequests::refreshConnection(app, serviceId(),
        [weak = weakPtr(), message = std::move(message), retried, completion = std::move(completion)](std::optional<std::string> failure) {
            auto* client = weak.get();
            if (!client || client->m_dropped)
                return;
            if (failure)
                fail(completion, *failure);
            else
                client->post(message, { true, retried.reestablished }, completion);
        });
}

void MCPWebClient::post(json message, Retried retried, MCPCompletion completion)
{
    auto* app = m_app.get();
    if (!app) {
        fail(completion, kAppClosed);
        return;
    }
    auto record = Connections::connectionForApp(serviceId(), *app);
    bool canRefresh = record && record->is_object() && record->contains("refresh");
    if (canRefresh && !retried.refreshed) {
        auto expires = record->find("expires");
        auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        if (expires != record->end() && expires->is_number() && now + kExpiryMargin.count() > expires->get<double>()) {
            refreshThenPost(*app, std::move(message), retried, std::move(completion));
            return;
        }
    }
    // The app's connection names the server its token is for: messages go
    // there, and the token goes nowhere else.
    std::optional<AccountProvider> provider;
    if (record && record->is_object())
        if (auto stored = record->find("provider"); stored != record->end() && stored->is_object())
            provider = providerFromStored(*stored);
    std::string address = provider && provider->mcp ? *provider->mcp : m_url;
    std::string token;
    if (auto stored = record ? Connections::tokenOf(*record) : std::nullopt; stored && provider && provider->allows(address))
        token = *stored;

    core::HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.idleTimeout = kMessageTimeLimit;
    request.maxBodyBytes = ServiceRequests::kAnswerByteLimit;
    request.headers = { { "Content-Type", "application/json" }, { "Accept", "application/json, text/event-stream" },
        { "MCP-Protocol-Version", MCPMessages::kProtocolVersion } };
    if (!token.empty())
        request.headers.emplace_back("Authorization", "Bearer " + token);
    if (m_session)
        request.headers.emplace_back("Mcp-Session-Id", *m_session);
    try {
        request.body = message.dump();
    } catch (const json::exception&) {
        // Sent without a body, as the server then says what it lacks.
    }
    core::HttpClient::shared().send(std::move(request),
        [weak = weakPtr(), token, canRefresh, message = std::move(message), retried, completion = std::move(completion)](
            core::HttpResponse response) mutable {
            auto* client = weak.get();
            if (!client || client->m_dropped)
                return;
            client->handleAnswer(std::move(response), token, canRefresh, std::move(message), retried, std::move(completion));
        });
}

void MCPWebClient::handleAnswer(core::HttpResponse response, const std::string& token, bool canRefresh, json message, Retried retried,
    MCPCompletion completion)
{
    std::optional<std::int64_t> id;
    if (auto found = message.find("id"); found != message.end() && found->is_number_integer())
        id = found->get<std::int64_t>();
    if (response.status == 0) {
        fail(completion, response.error.empty() ? kNoAnswer : ServiceRequests::masked(response.error, token));
        return;
    }
    if (auto session = headerValue(response, "mcp-session-id"))
        m_session = *session;
    if (response.status == 401) {
        auto* app = m_app.get();
        if (!retried.refreshed && canRefresh && app) {
            refreshThenPost(*app, std::move(message), retried, std::move(completion));
            return;
        }
        fail(completion, "signed out: " + core::Identity::shared().bridgeAPIName() + ".mcp.connect again (behind a button)");
        return;
    }
    // A message refreshed before it went out may still wait for a new session.
    if (response.status == 404 && m_session && !retried.reestablished) {
        // The server has forgotten the session: a new handshake, then the message again.
        m_session.reset();
        m_ready = false;
        if (id == 0) {
            post(std::move(message), { retried.refreshed, true }, std::move(completion));
            return;
        }
        holdForHandshake(std::move(message), retried, std::move(completion));
        if (!m_starting)
            startHandshake();
        return;
    }
    if (!id) {
        if (completion)
            completion(json::object());
        return;
    }
    if (response.status < 200 || response.status > 299) {
        fail(completion, std::to_string(response.status) + " " + ServiceRequests::masked(textSnippet(response.body), token));
        return;
    }
    for (const auto& candidate : answerCandidates(response.body)) {
        if (candidate.empty() || MCPMessages::respondedId(candidate) != id)
            continue;
        auto outcome = MCPMessages::responseOutcome(candidate);
        if (!outcome.has_value())
            fail(completion, ServiceRequests::masked(outcome.error().message(), token));
        else if (completion)
            completion(maskedJson(outcome.value(), token));
        return;
    }
    fail(completion, "no answer from " + m_name);
}

std::string MCPWebClient::textSnippet(std::string_view body, std::size_t limit)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
    auto length = static_cast<int32_t>(std::min(body.size(), limit + 4));
    size_t end = 0;
    for (int32_t at = 0; at < length;) {
        UChar32 character;
        U8_NEXT(bytes, at, length, character);
        if (static_cast<size_t>(at) > limit)
            break; // the character reaches past the cut: it is left out whole
        if (character < 0)
            return "";
        end = static_cast<size_t>(at);
    }
    return std::string(body.substr(0, end));
}

std::vector<json> MCPWebClient::answerCandidates(const std::string& body)
{
    if (auto whole = core::parseJson(body); whole.has_value() && whole.value().is_object())
        return { std::move(whole).value() };
    std::vector<json> candidates;
    if (!isUtf8(body))
        return candidates;
    std::string_view rest(body);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.starts_with("data:"))
            continue;
        auto parsed = core::parseJson(trimmedBlanks(line.substr(5)));
        if (parsed.has_value() && parsed.value().is_object())
            candidates.push_back(std::move(parsed).value());
    }
    return candidates;
}

} // namespace connections
