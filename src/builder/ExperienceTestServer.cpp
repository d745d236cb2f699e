#include "builder/ExperienceTestServer.h"

#include "builder/TestToolCatalogue.h"
#include "builder/TestToolCaller.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "host/SupportFolder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace builder {

namespace {

using Status = TestServerListener::Status;
using json = nlohmann::json;

constexpr const char* kConfigFileName = "mcp.json";
// Deeper values would overflow the stack as they are written back (an id is echoed).
constexpr int kMaxJSONDepth = 512;

json parseMessage(const std::string& body)
{
    int deepest = 0;
    auto message = json::parse(
        body,
        [&deepest](int depth, json::parse_event_t, json&) {
            deepest = std::max(deepest, depth);
            return true;
        },
        false);
    return deepest > kMaxJSONDepth ? json(json::value_t::discarded) : message;
}

std::optional<std::string> jsonText(const json& value)
{
    try {
        return value.dump();
    } catch (const json::exception&) {
        return std::nullopt; // text that is not UTF-8
    }
}

// Every answer with an id is "200 OK"; one that cannot be written as JSON has no body.
void replyEnvelope(const TestServerListener::Reply& reply, const json& envelope)
{
    reply(Status::OK, jsonText(envelope));
}

void replyResult(const TestServerListener::Reply& reply, const json& id, json result)
{
    replyEnvelope(reply, json { { "jsonrpc", "2.0" }, { "id", id }, { "result", std::move(result) } });
}

json toolAnswer(json content, bool isError)
{
    return json { { "content", std::move(content) }, { "isError", isError } };
}

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::string freshToken()
{
    auto uuid = core::makeUUID();
    if (!uuid.has_value()) {
        core::logLine("Test server: no token: " + uuid.error().message());
        return {};
    }
    return upperCase(uuid.value());
}

} // namespace

ExperienceTestServer::ExperienceTestServer(core::Environment& environment)
    : ExperienceTestServer(environment.loop(), environment.shared<TestToolCatalogue>().list(), nullptr)
{
}

ExperienceTestServer::ExperienceTestServer(core::EventLoop& mainLoop, const json& toolList, TestToolCaller* toolCaller,
    TestServerListener::Limits limits)
    : m_mainLoop(mainLoop)
    , m_toolCaller(toolCaller)
    , m_toolsResult(std::make_unique<const json>(json { { "tools", toolList } }))
    , m_limits(limits)
    , m_token(freshToken())
{
}

ExperienceTestServer::~ExperienceTestServer()
{
    // Its thread reads this object: it goes first.
    m_listener.reset();
}

ExperienceTestServer& ExperienceTestServer::shared()
{
    return core::env().shared<ExperienceTestServer>();
}

std::optional<std::filesystem::path> ExperienceTestServer::startTestServer()
{
    return startTestServer(host::supportFolderURL());
}

std::optional<std::filesystem::path> ExperienceTestServer::startTestServer(const std::filesystem::path& supportFolder)
{
    if (!m_listener) {
        if (m_token.empty())
            m_token = freshToken();
        if (m_token.empty())
            return std::nullopt;
        auto listener = TestServerListener::listen(
            m_token,
            // The listener's thread ends before this object does; the main
            // thread's tasks check that it is still there.
            [this, weak = m_weakFactory.makeWeakPtr()](std::string body, Reply reply) { handleTestRPC(body, std::move(reply), weak); },
            m_limits);
        if (!listener.has_value()) {
            core::logLine("Test server: " + listener.error().message());
            return std::nullopt;
        }
        m_listener = std::move(listener).value();
        m_port = m_listener->port();
    }

    // The file carries the token that lets its reader run code in apps: only the person may read it.
    json config { { "mcpServers",
        { { "app", { { "type", "http" }, { "url", "http://127.0.0.1:" + std::to_string(m_port) + "/mcp?token=" + m_token } } } } } };
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(supportFolder, ec))) {
        core::logLine("Test server: " + supportFolder.string() + " is a link; the token is not written there");
        return std::nullopt;
    }
    auto file = supportFolder / kConfigFileName;
    auto written = core::writeFileAtomically(file, config.dump(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (!written.has_value()) {
        core::logLine("Test server: " + written.error().message());
        return std::nullopt;
    }
    m_configFiles.insert(file);
    return file;
}

void ExperienceTestServer::stopTestServer()
{
    if (!m_listener)
        return;
    // Its thread goes first; tool calls on their way to the main thread find no connection to answer.
    m_listener.reset();
    m_port = 0;
    for (const auto& file : m_configFiles) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file.parent_path(), ec)))
            std::filesystem::remove(file, ec);
    }
    m_configFiles.clear();
    m_token.clear();
}

void ExperienceTestServer::handleTestRPC(const std::string& body, Reply reply, const core::WeakPtr<ExperienceTestServer>& weak) const
{
    auto message = parseMessage(body);
    if (!message.is_object()) {
        reply(Status::BadRequest, std::nullopt);
        return;
    }
    auto method = message.find("method");
    if (method == message.end() || !method->is_string()) {
        reply(Status::BadRequest, std::nullopt);
        return;
    }
    auto id = message.find("id");
    if (id == message.end()) {
        reply(Status::Accepted, std::nullopt);
        return;
    }
    const auto& name = method->get_ref<const std::string&>();
    auto params = message.find("params");
    if (name == "initialize") {
        json version = kDefaultProtocolVersion;
        if (params != message.end() && params->is_object()) {
            auto asked = params->find("protocolVersion");
            if (asked != params->end() && asked->is_string())
                version = *asked;
        }
        replyResult(reply, *id,
            json { { "protocolVersion", std::move(version) }, { "capabilities", { { "tools", json::object() } } },
                { "serverInfo", { { "name", "app" }, { "version", "0.1" } } } });
    } else if (name == "ping") {
        replyResult(reply, *id, json::object());
    } else if (name == "tools/list") {
        replyResult(reply, *id, *m_toolsResult);
    } else if (name == "tools/call") {
        callTool(std::move(*id), params != message.end() ? *params : json(), std::move(reply), weak);
    } else {
        replyEnvelope(reply,
            json { { "jsonrpc", "2.0" }, { "id", *id }, { "error", { { "code", -32601 }, { "message", "Method not found" } } } });
    }
}

void ExperienceTestServer::callTool(json id, const json& params, Reply reply, const core::WeakPtr<ExperienceTestServer>& weak) const
{
    std::string name;
    json arguments = json::object();
    if (params.is_object()) {
        if (auto found = params.find("name"); found != params.end() && found->is_string())
            name = *found;
        if (auto found = params.find("arguments"); found != params.end() && found->is_object())
            arguments = *found;
    }
    m_mainLoop.post([weak, id = std::move(id), name = std::move(name), arguments = std::move(arguments),
                        reply = std::move(reply)]() mutable {
        auto* self = weak.get();
        if (!self)
            return;
        if (!self->m_toolCaller) {
            json content = json::array({ { { "type", "text" }, { "text", "This build has no test tools to run: check the app's files instead." } } });
            replyResult(reply, id, toolAnswer(std::move(content), true));
            return;
        }
        self->m_toolCaller->callTestTool(name, arguments, [id = std::move(id), reply = std::move(reply)](json content, bool isError) {
            replyResult(reply, id, toolAnswer(std::move(content), isError));
        });
    });
}

} // namespace builder
