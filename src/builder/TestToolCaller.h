#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>

namespace builder {

// Runs the builder's test tools for the test server.
class TestToolCaller {
public:
    // The tool's MCP content items and whether the tool failed.
    using Completion = std::function<void(nlohmann::json content, bool isError)>;

    virtual ~TestToolCaller() = default;

    // Called on the main thread with the tool's name and its arguments (an
    // object). Calls `completion` exactly once, on the main thread, now or
    // after the tool's own waits.
    virtual void callTestTool(const std::string& name, const nlohmann::json& arguments, Completion completion) = 0;
};

} // namespace builder
