// Reading the agent's output: a stream of more than 50 MB, made of the line
// shapes of a recorded turn and of tool results of several megabytes, read
// through a child process, cut into lines, parsed and handled as the builder
// handles them (a chat that keeps nothing, no run files written), against
// parsing the same lines from memory in a plain loop. The long lines are
// also measured on their own.
// Run: build/bench/bench_agent_stream

#include "builder/AgentChat.h"
#include "builder/AgentOutput.h"
#include "builder/RunFiles.h"
#include "core/GLibEventLoop.h"
#include "core/Log.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Shows nothing and keeps nothing; its run files lie where no folder can be made.
class QuietChat : public builder::AgentChat {
public:
    builder::AgentTurnFields& agentTurn() override { return m_fields; }
    void sendChatUnlessViewing(std::string_view, const nlohmann::json&) override { ++calls; }
    void pushStep(const std::string&, const std::string&) override { ++calls; }
    builder::RunFiles runFiles() const override { return builder::RunFiles("/proc/zelkai-bench/.support"); }

    core::WeakPtr<QuietChat> makeWeakPtr() { return m_weakFactory.makeWeakPtr(); }

    size_t calls = 0;

private:
    builder::AgentTurnFields m_fields;
    core::WeakPtrFactory<QuietChat> m_weakFactory { this };
};

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A tool result of about `size` bytes of source text, as the agent writes it.
std::string toolResultLine(const nlohmann::json& shape, size_t size)
{
    std::string text;
    for (int row = 1; text.size() < size; ++row)
        text += std::to_string(row) + "\t  const label = \"Caf\xC3\xA9 \xE2\x80\x94 row " + std::to_string(row) + "\"; // \\d+ {\"a\": [1, 2]}\n";
    auto line = shape;
    line["message"]["content"][0]["content"] = text;
    return line.dump();
}

struct Timing {
    double seconds;
    size_t events;
};

Timing bareParse(const std::vector<std::string>& lines)
{
    auto start = Clock::now();
    size_t objects = 0;
    for (const auto& line : lines)
        if (nlohmann::json::parse(line, nullptr, false).is_object())
            ++objects;
    return { std::chrono::duration<double>(Clock::now() - start).count(), objects };
}

Timing readThroughAgent(const std::filesystem::path& file)
{
    core::GLibEventLoop loop;
    QuietChat chat;
    core::ChildProcess child(loop);
    core::ProcessOptions options;
    options.arguments = { "/bin/cat", file.string() };
    auto start = Clock::now();
    auto started = child.start(options, builder::agentOutputHandlers(chat.makeWeakPtr(), [&](builder::AgentTurnEnd) { loop.quit(); }));
    if (!started.has_value()) {
        std::printf("could not start cat: %s\n", started.error().message().c_str());
        return { 0, 0 };
    }
    loop.run();
    return { std::chrono::duration<double>(Clock::now() - start).count(), chat.calls };
}

void compare(const char* name, const std::vector<std::string>& lines, const std::filesystem::path& file)
{
    std::string stream;
    for (const auto& line : lines)
        stream += line + "\n";
    test::writeFile(file, stream);
    double megabytes = stream.size() / 1e6;
    // Once each to warm the caches, then measured.
    bareParse(lines);
    readThroughAgent(file);
    auto bare = bareParse(lines);
    auto read = readThroughAgent(file);
    std::printf("%-12s %7.1f MB in %6zu lines: bare parse %7.1f MB/s, reader %7.1f MB/s, reader/bare time %.2fx (%zu chat calls)\n", name,
        megabytes, lines.size(), megabytes / bare.seconds, megabytes / read.seconds, read.seconds / bare.seconds, read.events);
}

} // namespace

int main()
{
    core::setLogSink([](const std::string&) { });
    test::ScopedTempHome home;
    auto recorded = linesOf(test::readFile(ZELKAI_RECORDED_TURN));
    nlohmann::json userShape;
    for (const auto& line : recorded) {
        auto json = nlohmann::json::parse(line);
        if (json.value("type", "") == "user")
            userShape = json;
    }
    if (recorded.empty() || userShape.is_null()) {
        std::printf("the recorded turn is missing at %s\n", ZELKAI_RECORDED_TURN);
        return 1;
    }

    std::vector<std::string> longLines;
    for (size_t megabytes : { 2, 3, 4, 5, 6, 4, 3, 5 })
        longLines.push_back(toolResultLine(userShape, megabytes << 20));
    std::vector<std::string> mixed;
    size_t size = 0;
    for (size_t turn = 0; size < (55u << 20); ++turn) {
        for (const auto& line : recorded) {
            mixed.push_back(line);
            size += line.size() + 1;
        }
        if (turn % 300 == 0 && turn / 300 < longLines.size()) {
            mixed.push_back(longLines[turn / 300]);
            size += mixed.back().size() + 1;
        }
    }

    std::printf("agent output: the builder's reader (child process, lines, parse, handleAgentEvent) against nlohmann::json::parse "
                "over the same lines in memory (aim: reader within 1.3x)\n");
    compare("whole stream", mixed, home.path() / "whole.jsonl");
    compare("long lines", longLines, home.path() / "long.jsonl");
    return 0;
}
