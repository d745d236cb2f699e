// Page → host → page round trips of a trivial call, through the app bridge
// and through a bare WebKitGTK message handler with reply, in the same run.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_bridge_round_trip

#include "BenchSupport.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "core/NotificationCenter.h"
#include "core/Process.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

using bench::runUntil;
using bench::median;

constexpr int kCalls = 2000;
constexpr int kRounds = 5;

// Runs the calls after a warm-up and answers the mean microseconds per round trip.
std::string pageFor(const std::string& call)
{
    return R"HTML(<!doctype html><script>
const call = )HTML" + call + R"HTML(;
async function run() {
  // An app page says it started, or the default replaces it after its ready time.
  if (window.zelk) await zelk.ready();
  for (let i = 0; i < 200; ++i) await call('ping');
  const start = performance.now();
  for (let i = 0; i < )HTML" + std::to_string(kCalls) + R"HTML(; ++i) await call('ping');
  const micros = (performance.now() - start) * 1000 / )HTML" + std::to_string(kCalls) + R"HTML(;
  await call('result', { micros });
}
run();
</script>)HTML";
}

} // namespace

int main()
{
    core::keepFreedMemoryForReuse(); // as the program does
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.Bench", R"({"CFBundleIdentifier":"app.zelkai.Bench","CFBundleDisplayName":"ZelkAI"})");
    auto& home = desktop.home;
    auto& platform = desktop.platform;

    std::optional<double> bridgeMicros, bareMicros;

    // The bridge: an app page calling a trivial family action.
    bridge::installBridge();
    // The table as at start-up, so the call passes the steps before its own.
    bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
    bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "ping", "result" }, [&](const bridge::CallPointer& call) {
        if (call->action() == "result")
            bridgeMicros = call->body().value("micros", 0.0);
        call->resolve(true);
        return true;
    });
    auto folder = home.path() / "apps" / "bench";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << pageFor("(action, args) => zelk.post(action, args)");
    registry::ZelkAIApps::Kind kind;
    kind.id = "bench";
    host::HTMLExperienceWindowController controller(folder, host::HTMLExperienceWindowController::Style::Window, kind, "bench");
    controller.window().show();

    // The bare handler: the same page and loop, answered at once.
    auto bareFolder = home.path() / "apps" / "bare";
    std::filesystem::create_directories(bareFolder);
    std::ofstream(bareFolder / "index.html")
        << pageFor("(action, args) => window.webkit.messageHandlers.bare.postMessage(Object.assign({ action }, args || {}))");
    auto bareView = platform.webViews().createWebView();
    auto bareWindow = platform.createWindow();
    bareWindow->setContent(*bareView);
    bareWindow->setFrame({ 700, 100, 400, 300 });
    bareWindow->show();
    bareView->addScriptMessageHandler("bare", [&](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        auto body = nlohmann::json::parse(message.bodyJSON, nullptr, false);
        if (body.is_object() && body.value("action", "") == "result")
            bareMicros = body.value("micros", 0.0);
        reply->resolve("true");
    });

    std::vector<double> bridgeRuns, bareRuns;
    for (int round = 0; round < kRounds; ++round) {
        bridgeMicros.reset();
        controller.clearWebCache();
        if (!runUntil([&] { return bridgeMicros.has_value(); })) {
            std::fprintf(stderr, "the bridge page did not finish\n");
            return 1;
        }
        bareMicros.reset();
        bareView->loadAppPage(bareFolder, "index.html");
        if (!runUntil([&] { return bareMicros.has_value(); })) {
            std::fprintf(stderr, "the bare page did not finish\n");
            return 1;
        }
        bridgeRuns.push_back(*bridgeMicros);
        bareRuns.push_back(*bareMicros);
    }
    double bridge = median(bridgeRuns), bare = median(bareRuns);
    std::printf("round trip, median of %d rounds of %d calls\n", kRounds, kCalls);
    std::printf("  bare WebKitGTK handler: %8.1f us\n", bare);
    std::printf("  app bridge:             %8.1f us\n", bridge);
    std::printf("  ratio bridge / bare:    %8.3f (%+.1f%%)\n", bridge / bare, (bridge / bare - 1) * 100);
    return 0;
}
