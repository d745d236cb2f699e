// The day record of 40 apps, each with a history of five versions: the time
// the main loop is blocked while the record is built with the files and git
// on a worker, beside the same record built wholly on the main loop, and
// their ratio. Medians of five rounds. Needs no display.

#include "BenchSupport.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/DailyUsageState.h"
#include "core/Process.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using bench::Clock;

constexpr int kApps = 40;
constexpr int kVersions = 5;
constexpr int kRounds = 5;

// A page of about 20 KB that calls the API as built apps do.
std::string pageScript(int app)
{
    std::string script = "<!doctype html><script>\nzelk.ready(() => {\n";
    for (int i = 0; i < 400; ++i)
        script += "  zelk.storage.get('item" + std::to_string(i) + "').then((v) => zelk.notify(v, " + std::to_string(app) + "));\n";
    return script + "  apps.ask('mail.threads_with', {});\n});\n</script>\n";
}

// Git as a person runs it, kept from the person's settings.
void git(const std::filesystem::path& folder, std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = { "/usr/bin/git", "-c", "user.name=Person", "-c", "user.email=person@example.com", "-c", "init.defaultBranch=main" };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = folder;
    options.environmentOverrides = { { "GIT_CONFIG_NOSYSTEM", "1" }, { "GIT_CONFIG_GLOBAL", "/dev/null" } };
    auto result = core::runProcess(options);
    if (!result.has_value() || result.value().exitCode != 0) {
        std::fprintf(stderr, "git failed in %s\n", folder.c_str());
        std::exit(1);
    }
}

void makeApp(const std::string& id, int number)
{
    auto folder = host::AppControllers::shared().appController(id)->folder();
    std::filesystem::create_directories(folder);
    git(folder, { "init", "-q" });
    for (int version = 0; version < kVersions; ++version) {
        test::writeFile(folder / "index.html", pageScript(number + version));
        test::writeFile(folder / "js" / "app.js", "zelk.clipboard.read(); zelk.ai.ask('v" + std::to_string(version) + "');\n");
        test::writeFile(folder / "features" / ("f" + std::to_string(version) + ".js"), "zelk.speak('x');\n");
        test::writeFile(folder / "app.json",
            json({ { "summary", "App " + std::to_string(number) + " for someone@example.com" },
                     { "flow", json::array({ { { "kind", "trigger" }, { "id", "every_morning" } }, { { "kind", "output" }, { "id", "notify" } } }) } })
                .dump());
        git(folder, { "add", "-A" });
        git(folder, { "commit", "-q", "-m", "v" + std::to_string(version) });
    }
}

// Runs the loop's tasks until `done`, adding up the time spent in them and keeping the longest.
void runCounting(core::ManualEventLoop& loop, const std::function<bool()>& done, double& busy, double& longest)
{
    while (!done()) {
        auto start = Clock::now();
        if (loop.runUntilIdle() > 0) {
            auto spent = bench::millisecondsSince(start);
            busy += spent;
            longest = std::max(longest, spent);
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

} // namespace

int main()
{
    test::TestEnvironment t;
    std::vector<std::string> ids;
    for (int i = 0; i < kApps; ++i)
        ids.push_back("anything-" + std::to_string(i + 2));
    t.defaults.set("ZelkAICreatedApps", ids);
    for (int i = 0; i < kApps; ++i)
        makeApp(ids[i], i);
    auto& daily = online::DailyUsageState::shared();

    std::vector<double> onWorker, longestTask, onMain;
    size_t size = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Files and git on the worker: the call itself and the loop's task that assembles the record.
        std::optional<json> record;
        auto start = Clock::now();
        daily.buildDailyUsageRecord([&](json built) { record = std::move(built); });
        double busy = bench::millisecondsSince(start);
        double longest = busy;
        runCounting(t.loop, [&] { return record.has_value(); }, busy, longest);
        onWorker.push_back(busy);
        longestTask.push_back(longest);

        // Everything on the main loop.
        start = Clock::now();
        auto here = daily.dailyUsageRecord();
        onMain.push_back(bench::millisecondsSince(start));
        if (here != *record)
            std::printf("round %d: the two records differ\n", round);
        size = here.dump().size();
    }

    double worker = bench::median(onWorker);
    double main = bench::median(onMain);
    std::printf("day record: %d apps, %d versions each, %zu bytes\n", kApps, kVersions, size);
    std::printf("main loop blocked, files and git on a worker: %.1f ms (longest task %.1f ms)\n", worker, bench::median(longestTask));
    std::printf("main loop blocked, built wholly on it: %.1f ms\n", main);
    std::printf("ratio: %.1fx less blocking\n", main / worker);
    return 0;
}
