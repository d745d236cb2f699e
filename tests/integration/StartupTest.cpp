#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "support/ScopedTempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The real program, started as a person would, in its own HOME and with its
// own bus name so it can't meet another running copy.
struct StartupTest : testing::Test {
    StartupTest()
    {
        std::string id = "app.zelkai.Test" + std::to_string(getpid());
        info = home.path() / "Info.json";
        std::ofstream(info) << R"({"CFBundleIdentifier": ")" << id
                            << R"(", "CFBundleDisplayName": "ZelkAI", "CFBundleURLTypes": [{"CFBundleURLSchemes": ["zelkai"]}]})";
        home.setVariable("ZELKAI_INFO_FILE", info.string());
        home.setVariable("XCTestConfigurationFilePath", std::nullopt);
    }

    core::ProcessOptions programOptions(std::vector<std::string> arguments = {})
    {
        core::ProcessOptions options;
        options.arguments = { ZELKAI_BINARY };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        return options;
    }

    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

    test::ScopedTempHome home;
    std::filesystem::path info;
    core::ManualEventLoop loop;
    std::vector<std::string> lines;
};

TEST_F(StartupTest, LaunchesOnceKeepsRunningTakesLinksFromASecondCopyAndQuits)
{
    core::ChildProcess program(loop);
    std::optional<core::ProcessResult> exit;
    ASSERT_TRUE(program.start(programOptions(), {
        nullptr,
        [&](const std::string& line) { lines.push_back(line); },
        [&](core::ProcessResult result) { exit = result; },
    }).has_value());

    ASSERT_TRUE(loop.runUntil([&] { return count("ZelkAI applicationDidFinishLaunching") > 0 || exit; }, 30s));
    ASSERT_FALSE(exit.has_value()) << "the program ended at launch";

    // Past the deferred start, it is still running.
    EXPECT_FALSE(loop.runUntil([&] { return exit.has_value(); }, 2500ms));

    // A second copy hands its link to the first and ends.
    auto second = core::runProcess([&] {
        auto options = programOptions({ "zelkai://notes/open" });
        options.timeLimit = 30s;
        return options;
    }());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second.value().exitCode, 0);
    EXPECT_EQ(second.value().standardError.find("applicationDidFinishLaunching"), std::string::npos);
    EXPECT_TRUE(loop.runUntil([&] { return count("zelkai://notes/open") > 0; }, 10s));

    program.terminate(); // SIGTERM, as a session ending sends
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(count("ZelkAI applicationDidFinishLaunching"), 1u);
}

} // namespace
