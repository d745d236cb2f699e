#include "connections/MCPClient.h"

#include "core/Environment.h"
#include "core/ParseJson.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/ToolSearchPath.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace connections {

using nlohmann::json;

namespace {

constexpr char kKeySeparator = '\x01';

} // namespace

// The server's output cut into lines and parsed on the reading thread, which
// alone touches it: a line of megabytes never holds the main loop.
struct MCPClient::OutputReader {
    // What one read brought: its messages in order, and whether a line ran
    // past the limit (then nothing more is read).
    struct Read {
        std::vector<json> messages;
        bool overflowed = false;
    };

    Read take(std::string_view bytes)
    {
        Read read;
        if (discarding)
            return read;
        size_t searchFrom = buffer.size();
        buffer.append(bytes);
        size_t lineStart = 0;
        for (auto newline = buffer.find('\n', searchFrom); newline != std::string::npos; newline = buffer.find('\n', lineStart)) {
            auto parsed = core::parseJson(std::string_view(buffer).substr(lineStart, newline - lineStart));
            if (parsed.has_value() && parsed.value().is_object() && !parsed.value().empty())
                read.messages.push_back(std::move(parsed).value());
            lineStart = newline + 1;
        }
        buffer.erase(0, lineStart);
        if (buffer.size() > kLineLimit) {
            discarding = true;
            read.overflowed = true;
            std::string().swap(buffer);
        }
        return read;
    }

    std::string buffer; // output after the last line feed
    bool discarding = false;
};

// The environment's clients by "<app key>\x01<server name>"; the processes
// of clients that left while their process still ran, until it ends; and
// what was let go, until the next turn of the loop.
struct MCPClient::Table {
    explicit Table(core::Environment& environment)
        : loop(environment.loop())
    {
    }
    ~Table()
    {
        // While the loop is still there: a client's teardown cancels its timers.
        clients.clear();
        released.clear();
        ending.clear();
        ended.clear();
    }

    void release(std::unique_ptr<MCPClient> client)
    {
        released.push_back(std::move(client));
        sweepSoon();
    }
    // A process of `ending` has ended.
    void reap(core::ChildProcess* process)
    {
        auto found = std::find_if(ending.begin(), ending.end(), [process](const auto& item) { return item.get() == process; });
        if (found == ending.end())
            return;
        ended.push_back(std::move(*found));
        ending.erase(found);
        sweepSoon();
    }
    void sweepSoon()
    {
        if (sweepPosted)
            return;
        sweepPosted = true;
        loop.post([weak = weakFactory.makeWeakPtr()] {
            if (auto* table = weak.get()) {
                table->sweepPosted = false;
                auto clients = std::move(table->released);
                auto processes = std::move(table->ended);
            }
        });
    }

    core::EventLoop& loop;
    std::map<std::string, std::unique_ptr<MCPClient>> clients;
    std::vector<std::unique_ptr<MCPClient>> released;
    std::vector<std::unique_ptr<core::ChildProcess>> ending;
    std::vector<std::unique_ptr<core::ChildProcess>> ended;
    bool sweepPosted = false;
    core::WeakPtrFactory<Table> weakFactory { this };
};

struct MCPClient::Deferred {
    std::string method;
    json params;
    MCPCompletion completion;
};

std::string MCPClient::appKey(const std::string& appId)
{
    return appId + (core::env().defaults().isTrialRun() ? ".trial" : "");
}

MCPClient& MCPClient::mcpClientFor(const MCPServers::Server& server, const std::string& appKey)
{
    auto& environment = core::env();
    auto& table = environment.shared<Table>();
    auto key = appKey + kKeySeparator + server.name;
    std::unique_ptr<MCPClient> old;
    if (auto found = table.clients.find(key); found != table.clients.end()) {
        if (found->second->isRunning()) {
            found->second->touchIdle();
            return *found->second;
        }
        // Its process has ended, and its end may not have been handled yet:
        // its requests fail once the new client is in its place.
        old = std::move(found->second);
        table.clients.erase(found);
    }
    std::unique_ptr<MCPClient> client(new MCPClient(environment.loop(), table));
    auto& made = *client;
    table.clients[key] = std::move(client);
    made.start(server, appKey);
    if (old) {
        old->m_failure = kServerStopped;
        old->failRequests();
        dispose(table, std::move(old));
    }
    return made;
}

void MCPClient::stopMCPClients(const std::string& appKey)
{
    auto& table = core::env().shared<Table>();
    auto prefix = appKey + kKeySeparator;
    std::vector<std::unique_ptr<MCPClient>> stopped;
    for (auto it = table.clients.begin(); it != table.clients.end();) {
        if (it->first.starts_with(prefix)) {
            stopped.push_back(std::move(it->second));
            it = table.clients.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& client : stopped) {
        if (client->isRunning())
            client->m_process->terminate();
        client->m_failure = kServerStopped;
        client->failRequests();
        dispose(table, std::move(client));
    }
}

void MCPClient::dispose(Table& table, std::unique_ptr<MCPClient> client)
{
    client->m_discarding = true;
    client->m_idle.invalidate();
    if (client->isRunning())
        table.ending.push_back(std::move(client->m_process));
    // Not now: the caller may be running inside this client.
    table.release(std::move(client));
}

MCPClient::MCPClient(core::EventLoop& loop, Table& table)
    : m_loop(loop)
    , m_table(table)
{
}

MCPClient::~MCPClient()
{
    for (const auto& [id, waiting] : m_waiting)
        m_loop.cancel(waiting.deadline);
}

bool MCPClient::isRunning() const
{
    return m_process && m_process->isRunning();
}

int MCPClient::processId() const
{
    return m_process ? m_process->pid() : -1;
}

void MCPClient::start(const MCPServers::Server& server, const std::string& appKey)
{
    const auto& home = core::env().paths().home;
    auto environment = core::processEnvironment();
    auto path = environment.find("PATH");
    environment["PATH"] = core::toolSearchPath(path != environment.end() ? std::optional(path->second) : std::nullopt, home);
    for (const auto& [name, value] : server.env)
        environment[name] = value;

    core::ProcessOptions options;
    // The command is looked up on the PATH above.
    options.arguments = { "/usr/bin/env", server.command.value_or("false") };
    options.arguments.insert(options.arguments.end(), server.args.begin(), server.args.end());
    options.environment = std::move(environment);
    options.workingDirectory = home;
    options.inputStaysOpen = true;
    options.discardsStandardError = true;
    // A server started through a launcher (npx, uvx) leaves nothing running.
    options.endsGroupWithChild = true;
    options.endsWithParent = true;
    options.owner = appKey;

    auto weak = m_weakFactory.makeWeakPtr();
    m_process = std::make_unique<core::ChildProcess>(m_loop);
    core::ChildProcess::Handlers handlers;
    handlers.prepareOutputData = [weak, reader = std::make_shared<OutputReader>()](std::string_view bytes) -> core::Task {
        auto read = std::make_shared<OutputReader::Read>(reader->take(bytes));
        if (read->messages.empty() && !read->overflowed)
            return nullptr;
        return [weak, read] {
            if (auto* self = weak.get())
                self->receive(std::move(read->messages), read->overflowed);
        };
    };
    handlers.exited = [weak, table = &m_table, process = m_process.get()](core::ProcessResult) {
        table->reap(process);
        if (auto* self = weak.get())
            self->processEnded();
    };
    auto started = m_process->start(std::move(options), std::move(handlers));
    if (!started.has_value()) {
        // The system's words, without the program's name in front.
        const auto& message = started.error().message();
        auto colon = message.rfind(": ");
        m_failure = server.name + " didn't start: " + (colon == std::string::npos ? message : message.substr(colon + 2));
        return;
    }
    request("initialize", MCPMessages::initializeParams(), Force::Yes, [weak](MCPOutcome outcome) {
        if (auto* self = weak.get())
            self->handshakeDone(std::move(outcome));
    });
    touchIdle();
}

void MCPClient::request(const std::string& method, const json& params, Force force, MCPCompletion completion)
{
    if (m_failure) {
        completion(core::Error(*m_failure));
        return;
    }
    if (force == Force::No && !m_ready) {
        m_queued.push_back({ method, params, std::move(completion) });
        return;
    }
    auto id = m_nextId++;
    auto weak = m_weakFactory.makeWeakPtr();
    auto deadline = m_loop.postDelayed(kRequestTimeLimit, [weak, id] {
        if (auto* self = weak.get())
            self->deadlinePassed(id);
    });
    m_waiting[id] = { std::move(completion), deadline };
    send(MCPMessages::requestMessage(id, method, params));
    touchIdle();
}

void MCPClient::send(const json& message)
{
    if (!isRunning())
        return;
    std::string line;
    try {
        line = message.dump();
    } catch (const json::exception&) {
        return;
    }
    line += '\n';
    m_process->writeInput(line);
}

void MCPClient::receive(std::vector<json> messages, bool overflowed)
{
    for (auto& message : messages) {
        if (m_discarding)
            return;
        handleMessage(std::move(message));
    }
    if (overflowed && !m_discarding) {
        // A server that never ends its line is of no more use.
        m_discarding = true;
        if (!m_failure)
            m_failure = kServerStopped;
        m_process->terminate();
        failRequests();
    }
}

void MCPClient::handleMessage(json message)
{
    auto id = MCPMessages::respondedId(message);
    if (!id)
        return;
    auto found = m_waiting.find(*id);
    if (found == m_waiting.end())
        return;
    auto waiting = std::move(found->second);
    m_waiting.erase(found);
    m_loop.cancel(waiting.deadline);
    waiting.completion(MCPMessages::responseOutcome(std::move(message)));
}

void MCPClient::handshakeDone(MCPOutcome outcome)
{
    if (!outcome.has_value()) {
        m_failure = outcome.error().message();
    } else {
        send(MCPMessages::initializedNotification());
        m_ready = true;
    }
    runQueued();
}

void MCPClient::runQueued()
{
    auto queued = std::move(m_queued);
    m_queued.clear();
    for (auto& deferred : queued)
        request(deferred.method, deferred.params, Force::No, std::move(deferred.completion));
}

void MCPClient::deadlinePassed(std::int64_t id)
{
    auto found = m_waiting.find(id);
    if (found == m_waiting.end())
        return;
    auto completion = std::move(found->second.completion);
    m_waiting.erase(found);
    completion(core::Error(kTookOverAMinute));
}

void MCPClient::touchIdle()
{
    m_idle.startSingleShot(kIdleStop, [this] {
        if (isRunning())
            m_process->terminate();
    });
}

void MCPClient::processEnded()
{
    if (!m_failure)
        m_failure = kServerStopped;
    m_discarding = true;
    failRequests();
    for (auto it = m_table.clients.begin(); it != m_table.clients.end(); ++it) {
        if (it->second.get() == this) {
            auto self = std::move(it->second);
            m_table.clients.erase(it);
            dispose(m_table, std::move(self));
            break;
        }
    }
}

void MCPClient::failRequests()
{
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    auto queued = std::move(m_queued);
    m_queued.clear();
    core::Error failure(m_failure.value_or(kServerStopped));
    for (auto& [id, entry] : waiting) {
        m_loop.cancel(entry.deadline);
        entry.completion(failure);
    }
    for (auto& deferred : queued)
        deferred.completion(failure);
}

} // namespace connections
