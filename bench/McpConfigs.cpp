// What reading the MCP server configurations costs the main thread, which
// the mcp family does on every page call: mcpServerConfigs 100 times against
// a 5 MB ~/.claude.json (the agent's file grows with its project history),
// parsing the file on every call, and reusing the parse while the file's
// device, inode, size and times are unchanged.
// Run: build/bench/bench_mcp_configs

#include "BenchSupport.h"
#include "connections/MCPServers.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <thread>

namespace {

// A file like a long-used one: project entries with their history, and a few servers.
std::string claudeJSON(size_t bytes)
{
    nlohmann::json file { { "numStartups", 412 }, { "mcpServers", nlohmann::json::object() }, { "projects", nlohmann::json::object() } };
    for (int i = 0; i < 8; ++i)
        file["mcpServers"]["server-" + std::to_string(i)] = { { "type", "stdio" }, { "command", "npx" },
            { "args", { "-y", "@example/server-" + std::to_string(i) } }, { "env", { { "TOKEN", "t" } } } };
    size_t size = file.dump().size();
    for (int project = 0; size < bytes; ++project) {
        nlohmann::json history = nlohmann::json::array();
        for (int entry = 0; entry < 40; ++entry)
            history.push_back({ { "display", "make the timer count down from five minutes and ring " + std::to_string(entry) },
                { "pastedContents", nlohmann::json::object() } });
        nlohmann::json entry { { "allowedTools", nlohmann::json::array() }, { "history", history }, { "hasTrustDialogAccepted", true } };
        size += entry.dump().size();
        file["projects"]["/home/person/projects/app-" + std::to_string(project)] = std::move(entry);
    }
    return file.dump();
}

} // namespace

int main()
{
    test::TestEnvironment env;
    auto file = env.paths.home / ".claude.json";
    test::writeFile(file, claudeJSON(5 << 20));
    // A file changed within the last second is always read again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    constexpr int kCalls = 100;
    std::printf("mcpServerConfigs against a %.1f MB ~/.claude.json, %d calls each\n",
        static_cast<double>(std::filesystem::file_size(file)) / (1 << 20), kCalls);
    for (auto [parse, name] : { std::pair { connections::MCPServers::Parse::Fresh, "parsed on every call" },
             std::pair { connections::MCPServers::Parse::ReuseWhileUnchanged, "parse reused while unchanged" } }) {
        std::vector<double> times;
        size_t servers = 0;
        for (int call = 0; call < kCalls; ++call) {
            auto start = bench::Clock::now();
            servers += connections::mcpServerConfigs(parse).size();
            times.push_back(bench::millisecondsSince(start));
        }
        double total = 0;
        for (double time : times)
            total += time;
        std::printf("  %-30s median %8.3f ms, mean %8.3f ms per call (%zu servers each)\n", name, bench::median(times), total / kCalls,
            servers / kCalls);
    }
    return 0;
}
