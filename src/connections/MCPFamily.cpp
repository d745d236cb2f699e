#include "connections/MCPFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "connections/AppAlerts.h"
#include "connections/Connections.h"
#include "connections/JsonFields.h"
#include "connections/MCPClient.h"
#include "connections/MCPMessages.h"
#include "connections/MCPWeb.h"
#include "connections/MCPWebClient.h"
#include "connections/MCPWebSignIn.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Url.h"
#include "host/AppAlert.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>

namespace connections {

namespace {

using nlohmann::json;

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

// A tool's answer can run to megabytes: a worker reads it and writes it out.
void answerOnWorker(const host::BridgeReply& reply, std::function<void(const host::BridgeReply&)> build)
{
    host::replyFromWorker(core::env().loop(), reply, std::move(build));
}

bool isTrue(const json& options, const char* key)
{
    auto found = options.find(key);
    return found != options.end() && found->is_boolean() && found->get<bool>();
}

const std::string& apiName()
{
    return core::Identity::shared().bridgeAPIName();
}

// An address a web server may be signed in at: it parses, its scheme is
// exactly "https" and it has a host.
bool isServerAddress(const std::string& url)
{
    // "https:///mcp" reads as the host "mcp": the authority is checked here.
    const std::string scheme = "https://";
    if (!url.starts_with(scheme) || url.size() == scheme.size() || std::string("/?#").find(url[scheme.size()]) != std::string::npos)
        return false;
    auto parsed = core::Url::parse(url);
    return parsed && parsed->host();
}

json toolCallParams(const std::string& tool, const json& body)
{
    return { { "name", tool }, { "arguments", objectIn(body, "args") } };
}

void listServers(const std::vector<MCPServers::Server>& locals, const std::map<std::string, std::string>& web,
    const host::BridgeReply& reply, host::HTMLExperienceWindowController& app)
{
    auto allowed = appMCPServerNames(app);
    auto servers = json::array();
    for (const auto& server : locals) {
        // A web server the app is signed in to hides a local one of its name.
        if (web.contains(server.name))
            continue;
        servers.push_back({ { "name", server.name }, { "from", server.from }, { "supported", server.isSupported() },
            { "allowed", std::find(allowed.begin(), allowed.end(), server.name) != allowed.end() } });
    }
    bool access = app.hasAccess("mcp");
    for (const auto& [name, url] : web)
        servers.push_back({ { "name", name }, { "from", name + " (signed in)" }, { "supported", true }, { "allowed", access }, { "url", url } });
    answer(reply, servers);
}

} // namespace

void MCPFamily::handleMCPCall(const json& body, host::BridgeReply reply, host::HTMLExperienceWindowController& app)
{
    auto op = textIn(body, "op").value_or("");
    auto locals = mcpServerConfigs();
    auto web = signedInMCPServers(app);
    if (op == "connect") {
        connectMCPServer(textIn(body, "url").value_or(""), objectIn(body, "options"), reply, app);
        return;
    }
    if (op == "servers") {
        listServers(locals, web, reply, app);
        return;
    }

    auto server = textIn(body, "server");
    if (server) {
        if (auto signedIn = web.find(*server); signedIn != web.end()) {
            if (!app.hasAccess("mcp")) {
                refuse(reply, kAccessOff);
                return;
            }
            callWebMCPServer(*server, signedIn->second, op, body, reply, app);
            return;
        }
    }
    auto local = server ? std::find_if(locals.begin(), locals.end(), [&server](const auto& entry) { return entry.name == *server; })
                        : locals.end();
    if (local == locals.end()) {
        refuse(reply, "no MCP server called " + server.value_or("?") + ": " + apiName() + ".mcp.servers() lists them");
        return;
    }
    if (!local->isSupported()) {
        refuse(reply, *server + " is a web MCP server: connect it with " + apiName() + ".mcp.connect(its address) behind a button");
        return;
    }
    auto allowed = appMCPServerNames(app);
    if (std::find(allowed.begin(), allowed.end(), *server) != allowed.end() && app.hasAccess("mcp")) {
        callLocalMCPServer(app.weakPtr(), *local, op, reply, *server, body);
        return;
    }
    if (app.isTesting()) {
        app.appendTestLog("MCP " + *server + " (the person allows it)");
        refuse(reply, "in a test " + *server + " isn't allowed yet: the person allows it the first time");
        return;
    }
    askToRunMCPServer(*local, app, reply, [weakApp = app.weakPtr(), server = *local, op, reply, body] {
        callLocalMCPServer(weakApp, server, op, reply, server.name, body);
    });
}

void MCPFamily::connectMCPServer(const std::string& url, const json& options, const host::BridgeReply& reply,
    host::HTMLExperienceWindowController& app)
{
    if (!isServerAddress(url)) {
        refuse(reply, std::string("connect(url): the server's https address, e.g. ") + kExampleAddress);
        return;
    }
    std::string name;
    if (auto given = textIn(options, "name")) {
        std::transform(given->begin(), given->end(), given->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        static const std::regex kName("^[a-z0-9-]{1,40}$");
        if (std::regex_match(*given, kName))
            name = *given;
    }
    if (name.empty())
        name = mcpServerId(url);
    auto serviceId = "mcp-" + name;
    bool again = isTrue(options, "again");
    if (!again && Connections::connectionForApp(serviceId, app)) {
        answer(reply, { { "name", name } });
        return;
    }
    if (app.isTesting()) {
        app.appendTestLog("sign in to " + name + " MCP (the person signs in in their browser)");
        answer(reply, nullptr);
        return;
    }
    if (!again && offerMCPConnection(serviceId, app, reply, name, url, options))
        return;
    MCPWebSignIn::Request request { app.weakPtr(), reply, serviceId, name, url, options };
    MCPWeb::probe(url, [request = std::move(request)](MCPWeb::ProbeOutcome outcome) mutable {
        MCPWebSignIn::signInToMCPServer(outcome, std::move(request));
    });
}

bool MCPFamily::offerMCPConnection(const std::string& serviceId, host::HTMLExperienceWindowController& app, const host::BridgeReply& reply,
    const std::string& name, const std::string& url, const json& options)
{
    auto ids = Connections::connectionIdsOfService(serviceId);
    if (ids.empty())
        return false;
    auto connectionId = ids.front();
    if (Connections::connectionsWithoutAsking()) {
        Connections::grantConnection(serviceId, connectionId, app);
        answer(reply, { { "name", name } });
        return true;
    }
    auto weakApp = app.weakPtr();
    host::AppAlert::present(app, AppAlerts::connectionAlert(app, connectionId),
        [weakApp, reply, serviceId, connectionId, name, url, options](const platform::AlertAnswer& alertAnswer) {
            Connections::useConnectionAnswer(alertAnswer.response, weakApp, serviceId, connectionId, [&](int outcome) {
                if (outcome == 0) {
                    answer(reply, { { "name", name } });
                } else if (outcome == 1) {
                    auto* app = weakApp.get();
                    if (!app) {
                        refuse(reply, kAppClosed);
                        return;
                    }
                    auto again = options;
                    again["again"] = true;
                    connectMCPServer(url, again, reply, *app);
                } else {
                    refuse(reply, "the person didn't let this app use their " + name + " connection");
                }
            });
        });
    return true;
}

void MCPFamily::callWebMCPServer(const std::string& name, const std::string& url, const std::string& op, const json& body,
    const host::BridgeReply& reply, host::HTMLExperienceWindowController& app)
{
    auto& client = MCPWebClient::webClient(app, name, url);
    if (op == "tools") {
        client.call("tools/list", json::object(), [reply, name](MCPOutcome outcome) {
            answerOnWorker(reply, [outcome = std::move(outcome), name](const host::BridgeReply& answer) { MCPMessages::toolListReply(outcome, name, answer); });
        });
        return;
    }
    if (op != "call") {
        refuse(reply, kWebUsage);
        return;
    }
    auto tool = textIn(body, "tool");
    if (!tool) {
        refuse(reply, kCallUsage);
        return;
    }
    if (app.isTesting())
        app.appendTestLog("MCP " + name + "." + *tool);
    client.call("tools/call", toolCallParams(*tool, body),
        [reply, name, tool = *tool](MCPOutcome outcome) {
            answerOnWorker(reply, [outcome = std::move(outcome), name, tool](const host::BridgeReply& answer) {
                MCPMessages::toolCallReply(outcome, name, tool, answer);
            });
        });
}

void MCPFamily::callLocalMCPServer(const core::WeakPtr<host::HTMLExperienceWindowController>& app, const MCPServers::Server& server,
    const std::string& op, const host::BridgeReply& reply, const std::string& name, const json& body)
{
    auto* controller = app.get();
    if (!controller) {
        refuse(reply, kAppClosed);
        return;
    }
    auto& client = MCPClient::mcpClientFor(server, MCPClient::appKey(controller->appId()));
    if (op == "tools") {
        client.request("tools/list", json::object(), MCPClient::Force::No,
            [reply, name](MCPOutcome outcome) {
                answerOnWorker(reply, [outcome = std::move(outcome), name](const host::BridgeReply& answer) { MCPMessages::toolListReply(outcome, name, answer); });
            });
        return;
    }
    if (op != "call") {
        refuse(reply, kLocalUsage);
        return;
    }
    auto tool = textIn(body, "tool");
    if (!tool) {
        refuse(reply, kCallUsage);
        return;
    }
    if (controller->isTesting())
        controller->appendTestLog("MCP " + name + "." + *tool);
    client.request("tools/call", toolCallParams(*tool, body), MCPClient::Force::No,
        [reply, name, tool = *tool](MCPOutcome outcome) {
            answerOnWorker(reply, [outcome = std::move(outcome), name, tool](const host::BridgeReply& answer) {
                MCPMessages::toolCallReply(outcome, name, tool, answer);
            });
        });
}

void MCPFamily::askToRunMCPServer(const MCPServers::Server& server, host::HTMLExperienceWindowController& app, const host::BridgeReply& reply,
    std::function<void()> allowed)
{
    auto name = AppAlerts::appName(app);
    std::string commandLine = server.command.value_or("");
    for (const auto& argument : server.args)
        commandLine += " " + argument;
    platform::AlertRequest alert;
    alert.message = "Let " + name + " use " + server.name + "?";
    alert.informative = "It's one of your MCP servers (from " + server.from + "). " + name
        + " will run it on this computer and use its tools directly, like Claude does:\n\n" + commandLine;
    alert.buttons = { "Allow", "Don't Allow" };
    host::AppAlert::present(app, std::move(alert),
        [weakApp = app.weakPtr(), reply, serverName = server.name, allowed = std::move(allowed)](const platform::AlertAnswer& alertAnswer) {
            if (alertAnswer.response != platform::kAlertFirstButton) {
                refuse(reply, "the person didn't allow " + serverName);
                return;
            }
            auto* app = weakApp.get();
            if (!app) {
                refuse(reply, kAppClosed);
                return;
            }
            if (auto allowing = allowMCPServer(serverName, *app); !allowing.has_value()) {
                refuse(reply, allowing.error().message());
                return;
            }
            allowed();
        });
}

void installMCPFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::MCP, { "mcp" }, bridge::BridgeDispatcher::forAppCalls(MCPFamily::handleMCPCall));
}

} // namespace connections
