// Replaying a stored chat of 2000 entries (turns with steps, a few pictures)
// into the real chat page, against evaluating the same JSON into an empty
// page function, in the same page and run.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_transcript_replay

#include "core/UserDefaults.h"
#include "host/EditingWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/WebView.h"
#include "registry/Projects.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 2000;
constexpr int kRounds = 5;
constexpr int kPictures = 4;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a script and waits for its answer.
std::string evaluate(platform::WebView& view, const std::string& script)
{
    std::optional<std::string> answer;
    view.evaluateScript(script, [&](core::Result<std::string> result) { answer = result.has_value() ? result.value() : "failed"; });
    test::runMainLoopUntil([&] { return answer.has_value(); }, std::chrono::seconds(120));
    return answer.value_or("no answer");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.Bench", R"({"CFBundleIdentifier":"app.zelkai.Bench","CFBundleDisplayName":"ZelkAI"})");
    auto project = registry::newProject();
    registry::addAppToProject("notes", "notes", project, registry::FolderNaming::KeepName);
    desktop.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    desktop.defaults.set("ZelkAICurrentApp", "notes");
    auto folder = registry::projectFolderURL(project);
    for (int i = 0; i < kPictures; ++i)
        test::writeFile(folder / ".support" / "attachments" / ("shot" + std::to_string(i) + ".png"), std::string(200 * 1024, char('a' + i)));

    mainwindow::PersonalizeWindowController controller(desktop.environment);
    for (int i = 0; i < kEntries; ++i) {
        if (i % 2 == 0) {
            mainwindow::ChatEntry ask { .type = "user", .text = "Please change part " + std::to_string(i) + " so it shows the totals" };
            if (i % (kEntries / kPictures) == 0)
                ask.images = std::vector<std::string> { ".support/attachments/shot" + std::to_string(i / (kEntries / kPictures)) + ".png" };
            controller.appendChatEntry(std::move(ask));
        } else {
            controller.appendChatEntry({ .type = "zelk",
                .text = "Done: the **totals** now show under the list, and the `sum` updates as you type.",
                .steps = std::vector<std::vector<std::string>> { { "search", "Reading index.html" }, { "file-pen", "Editing index.html" },
                    { "message-square", "Checking the sums", "note" }, { "check", "Checked the app" } },
                .secs = 14,
                .version = std::string(40, 'a'),
                .versionTitle = "Totals under the list",
                .undoable = true });
        }
    }
    controller.show();
    if (!test::runMainLoopUntil([&] { return controller.pageLoaded(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the chat page never loaded\n");
        return 1;
    }
    auto& view = controller.webView().view();
    const std::string count = "document.querySelectorAll('#log > .msg').length";
    test::runMainLoopUntil([&] { return evaluate(view, count) == std::to_string(kEntries); }, std::chrono::seconds(120));

    std::vector<double> listTimes, replayTimes, emptyTimes;
    for (int round = 0; round < kRounds; ++round) {
        evaluate(view, "chat.clear(); 0");
        auto start = Clock::now();
        auto list = controller.transcriptPageList();
        listTimes.push_back(millisecondsSince(start));
        auto replay = *mainwindow::pageCallScript("chat", "load", nlohmann::json::array({ list }));
        auto drawn = evaluate(view, replay + "; document.body.offsetHeight; " + count);
        replayTimes.push_back(millisecondsSince(start));
        if (drawn != std::to_string(kEntries)) {
            std::fprintf(stderr, "the page drew %s entries\n", drawn.c_str());
            return 1;
        }

        auto empty = "((entries) => entries.length)(" + *mainwindow::pageJSON(list) + ")";
        start = Clock::now();
        evaluate(view, empty);
        emptyTimes.push_back(millisecondsSince(start));
    }
    double replay = median(replayTimes);
    double empty = median(emptyTimes);
    std::printf("replaying %d entries (%d pictures), median of %d rounds\n", kEntries, kPictures, kRounds);
    std::printf("  native list          %8.1f ms\n", median(listTimes));
    std::printf("  replay into the page %8.1f ms (list, call, drawing and layout)\n", replay);
    std::printf("  same JSON, empty fn  %8.1f ms\n", empty);
    std::printf("  ratio                %8.1f\n", replay / empty);
    return 0;
}
