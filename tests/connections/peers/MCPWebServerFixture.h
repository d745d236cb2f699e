#pragma once

#include "connections/MCPClient.h"
#include "connections/MCPWeb.h"
#include "connections/MCPWebClient.h"
#include "connections/MCPWebSignIn.h"
#include "core/HttpClient.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace test {

using connections::MCPOutcome;
using connections::MCPWeb;
using connections::MCPWebClient;
using connections::MCPWebSignIn;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";

// Sign-in to, and tools of, a real MCP server over https made with the
// pinned SDK (tests/support/mcp-web-server.mjs). curl, following
// redirects, stands in for the browser.
struct MCPWebServerFixture : testing::Test {
    test::TestEnvironment env;
    test::TestCertificates certificates { env.home.path() / "tls" };
    core::ChildProcess server { env.loop };
    int port = 0;
    std::string serverErrors;

    void start(const std::string& mode)
    {
        env.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
        env.defaults.set("ZelkAICreatedApps", json { "notes" });
        core::ProcessOptions options;
        options.arguments = { "node", std::string(ZELKAI_TESTS_DIR) + "/support/mcp-web-server.mjs", ZELKAI_NPM_DIR,
            certificates.certificateFile.string(), certificates.keyFile.string(), mode };
        options.endsWithParent = true;
        core::ChildProcess::Handlers handlers;
        handlers.standardOutputLine = [this](const std::string& line) {
            auto said = json::parse(line, nullptr, false);
            if (said.is_object() && said.contains("port"))
                port = said["port"].get<int>();
        };
        handlers.standardErrorLine = [this](const std::string& line) { serverErrors += line + "\n"; };
        ASSERT_TRUE(server.start(options, handlers).has_value());
        ASSERT_TRUE(turn([this] { return port != 0; })) << serverErrors;
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    static host::HTMLExperienceWindowController& app() { return *host::AppControllers::shared().appController("notes"); }

    // Turns the main loop and GLib's context, where the sign-in listens.
    bool turn(const std::function<bool()>& done, std::chrono::seconds bound = 30s)
    {
        return env.loop.runUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return done();
            },
            bound);
    }
    // What curl prints for the address, following redirects and trusting the test authority.
    std::string curl(std::vector<std::string> arguments)
    {
        core::ProcessOptions options;
        options.arguments = { "curl", "-sS", "-L", "--max-redirs", "5", "--cacert", certificates.caFile.string() };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.timeLimit = 30s;
        auto pending = std::async(std::launch::async, [options] { return core::runProcess(options); });
        EXPECT_TRUE(turn([&] { return pending.wait_for(0s) == std::future_status::ready; }, 40s));
        auto ran = pending.get();
        return ran.has_value() ? ran.value().standardOutput + ran.value().standardError : std::string("(curl did not run)");
    }
    json serverLog() { return json::parse(curl({ base() + "/test/log" }), nullptr, false); }

    MCPWeb::ProbeOutcome probe()
    {
        std::optional<MCPWeb::ProbeOutcome> outcome;
        MCPWeb::probe(base() + "/mcp", [&outcome](MCPWeb::ProbeOutcome answer) { outcome = std::move(answer); });
        EXPECT_TRUE(turn([&] { return outcome.has_value(); }));
        return outcome.value_or(MCPWeb::ProbeOutcome { MCPWeb::ProbeOutcome::Kind::Failure, "never answered", {} });
    }

    struct Reply {
        bool came = false;
        json result;
        std::optional<std::string> error;
    };
    // Signs in as mcp.connect would; the reply lands in `reply`.
    void signIn(const MCPWeb::ProbeOutcome& outcome, const std::string& name, json options, Reply& reply)
    {
        MCPWebSignIn::signInToMCPServer(outcome,
            { app().weakPtr(),
                [&reply](const json* result, const std::string* error) {
                    EXPECT_FALSE(reply.came) << "answered twice";
                    reply.came = true;
                    if (result)
                        reply.result = *result;
                    if (error)
                        reply.error = *error;
                },
                "mcp-" + name, name, base() + "/mcp", std::move(options) });
    }
    // Signs in through the browser and waits for the page's answer.
    Reply signInThroughTheBrowser(const std::string& name, json options = json::object())
    {
        auto outcome = probe();
        EXPECT_EQ(outcome.kind, MCPWeb::ProbeOutcome::Kind::SignIn) << outcome.failure;
        Reply reply;
        auto opened = env.platform.apps.opened.size();
        signIn(outcome, name, std::move(options), reply);
        EXPECT_TRUE(turn([&] { return env.platform.apps.opened.size() > opened || reply.came; }));
        if (reply.came)
            return reply;
        browserPage = curl({ env.platform.apps.opened.back().link });
        EXPECT_TRUE(turn([&] { return reply.came; }));
        return reply;
    }
    std::optional<json> stored(const std::string& account)
    {
        auto text = env.platform.secrets.get(account, kService);
        return text ? std::optional(json::parse(*text)) : std::nullopt;
    }
    MCPOutcome call(const std::string& name, const std::string& method, const json& params = json::object())
    {
        std::optional<MCPOutcome> outcome;
        MCPWebClient::webClient(app(), name, base() + "/mcp").call(method, params, [&outcome](MCPOutcome answer) { outcome = std::move(answer); });
        EXPECT_TRUE(turn([&] { return outcome.has_value(); }));
        return outcome.value_or(core::Error("never answered"));
    }
    static std::string failure(const MCPOutcome& outcome) { return outcome.has_value() ? "(success)" : outcome.error().message(); }
    // The text the echo tool answers.
    std::string echo(const std::string& name, const std::string& text)
    {
        auto outcome = call(name, "tools/call", { { "name", "echo" }, { "arguments", { { "text", text } } } });
        if (!outcome.has_value())
            return "failed: " + outcome.error().message();
        return outcome.value()["content"][0].value("text", "");
    }

    std::string browserPage;
};

} // namespace test
