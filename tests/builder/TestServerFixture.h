#pragma once

#include "builder/ExperienceTestServer.h"
#include "builder/TestToolCatalogue.h"
#include "builder/TestToolCaller.h"
#include "support/RawHttp.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace test {

// Answers each tool at once with the text "ran " and its name (failed for
// the name "fails"), or keeps the completions while `hold` is set.
struct RecordingToolCaller final : builder::TestToolCaller {
    explicit RecordingToolCaller(core::EventLoop& loop)
        : loop(loop)
    {
    }

    struct Call {
        std::string name;
        nlohmann::json arguments;
        bool onMainThread = false;
        Completion completion;
    };

    void callTestTool(const std::string& name, const nlohmann::json& arguments, Completion completion) override
    {
        calls.push_back({ name, arguments, loop.isMainThread(), {} });
        if (hold) {
            calls.back().completion = std::move(completion);
            return;
        }
        completion(nlohmann::json::array({ { { "type", "text" }, { "text", "ran " + name } } }), name == "fails");
    }

    core::EventLoop& loop;
    bool hold = false;
    std::vector<Call> calls;
};

// A started server with a recording tool caller, and raw HTTP to it.
struct TestServerFixture : testing::Test {
    TestServerFixture() { config = server.startTestServer(support); }

    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
    std::string target() const { return "/mcp?token=" + server.token(); }

    // A POST of the body with the token, the right Host and any extra header lines.
    std::string post(const std::string& body, const std::string& extraHeaders = "") const
    {
        return "POST " + target() + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Type: application/json\r\n" + extraHeaders
            + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Runs the exchange on another thread while the main loop turns.
    Exchange send(std::vector<std::string> parts, AfterSending after = AfterSending::KeepOpen,
        std::chrono::milliseconds wait = std::chrono::seconds(5))
    {
        auto pending = std::async(std::launch::async, [this, parts, after, wait] { return exchange(server.port(), parts, after, wait); });
        EXPECT_TRUE(env.loop.runUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(30)));
        return pending.get();
    }

    // The body of a "200 OK" answer to one JSON-RPC message, as JSON.
    nlohmann::json call(const nlohmann::json& message)
    {
        auto reply = send({ post(message.dump()) });
        EXPECT_EQ(reply.head().substr(0, 17), "HTTP/1.1 200 OK\r\n") << reply.received;
        return nlohmann::json::parse(reply.body(), nullptr, false);
    }

    TestEnvironment env;
    RecordingToolCaller tools { env.loop };
    builder::ExperienceTestServer server { env.loop, builder::testToolList(), &tools };
    std::filesystem::path support = env.home.path() / "project" / ".support";
    std::optional<std::filesystem::path> config;
};

inline std::string bodylessReply(const std::string& status)
{
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

inline std::string jsonReplyHead(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n";
}

} // namespace test
