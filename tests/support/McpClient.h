#pragma once

#include "core/ManualEventLoop.h"
#include "core/Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <future>

namespace test {

// Turns the main loop until `done` answers true, within its own bound;
// answers whether it did.
using LoopTurner = std::function<bool(const std::function<bool()>& done)>;

// Runs the real MCP client (the pinned SDK on Node.js) against the server
// that the given mcp.json names, turning the main loop meanwhile, and answers
// its report (see mcp-client.mjs); null when it did not run through. `calls`
// ([{name, arguments}]) replaces the client's two calls.
inline nlohmann::json runMcpClient(const LoopTurner& turn, const std::filesystem::path& config,
    const nlohmann::json& calls = nullptr)
{
    std::string tests = ZELKAI_TESTS_DIR;
    core::ProcessOptions options;
    options.arguments = { "node", tests + "/support/mcp-client.mjs", config.string(), ZELKAI_NPM_DIR };
    if (!calls.is_null())
        options.arguments.push_back(calls.dump());
    options.timeLimit = std::chrono::seconds(60);
    auto pending = std::async(std::launch::async, [options] { return core::runProcess(options); });
    EXPECT_TRUE(turn([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto run = pending.get();
    if (!run.has_value()) {
        ADD_FAILURE() << run.error().message();
        return nullptr;
    }
    EXPECT_TRUE(run.value().succeeded()) << run.value().standardError;
    auto report = nlohmann::json::parse(run.value().standardOutput, nullptr, false);
    if (!report.is_object()) {
        ADD_FAILURE() << run.value().standardOutput << run.value().standardError;
        return nullptr;
    }
    if (report.contains("error")) {
        ADD_FAILURE() << report["error"].dump();
        return nullptr;
    }
    return report;
}

inline nlohmann::json runMcpClient(core::ManualEventLoop& loop, const std::filesystem::path& config,
    const nlohmann::json& calls = nullptr)
{
    return runMcpClient([&loop](const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(90)); },
        config, calls);
}

} // namespace test
