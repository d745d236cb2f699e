// Opening the chat of an app whose transcript holds 1,000 or 10,000 messages
// (turns with steps, a few pictures), from a new main window to the chat
// drawn, against the same for an app with an empty chat and against a plain
// page showing the same text, in the same run; then the frames of jumps and
// smooth scrolls in the 10,000-message chat against the same scrolls in the
// plain page; and the main process's heap while the 10,000-message chat is
// open against the same for the plain page.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_transcript_replay

#include "BenchSupport.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/EditingWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/ChatTranscript.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/Projects.h"
#include "support/TestFiles.h"
#include "support/WebProcesses.h"

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::median;
using bench::millisecondsSince;

using nlohmann::json;
using bench::Clock;

constexpr int kRounds = 5;
constexpr int kPictures = 4;
const std::vector<int> kSizes = { 0, 1000, 10000 };

mainwindow::ChatEntries transcriptOf(int count)
{
    mainwindow::ChatEntries entries;
    for (int i = 0; i < count; ++i) {
        if (i % 2 == 0) {
            mainwindow::ChatEntry ask { .type = "user", .text = "Please change part " + std::to_string(i) + " so it shows the totals" };
            if (i % (count / kPictures) == 0)
                ask.images = std::vector<std::string> { ".support/attachments/shot" + std::to_string(i / (count / kPictures)) + ".png" };
            entries.push_back(std::move(ask));
        } else {
            entries.push_back({ .type = "zelk",
                .text = "Done: the **totals** now show under the list, and the `sum` updates as you type (" + std::to_string(i) + ").",
                .steps = std::vector<std::vector<std::string>> { { "search", "Reading index.html" }, { "file-pen", "Editing index.html" },
                    { "message-square", "Checking the sums", "note" }, { "check", "Checked the app" } },
                .secs = 14,
                .version = "v" + std::to_string(i),
                .versionTitle = "Totals under the list",
                .undoable = i == count - 1 });
        }
    }
    return entries;
}

// An app alone in its project, with this transcript.
std::string plantApp(test::DesktopEnvironment& desktop, const std::string& appId, int count)
{
    auto project = registry::newProject();
    registry::addAppToProject(appId, appId, project, registry::FolderNaming::KeepName);
    auto folder = registry::projectFolderURL(project);
    for (int i = 0; i < kPictures; ++i)
        test::writeFile(folder / ".support" / "attachments" / ("shot" + std::to_string(i) + ".png"), std::string(200 * 1024, char('a' + i)));
    if (count > 0)
        test::writeFile(folder / ".support" / "chat.json", *mainwindow::encodeChatEntries(transcriptOf(count)));
    (void)desktop;
    return appId;
}

// Resolves once the page's log ends with `lastText` (or is empty for none)
// and two frames have been drawn after that.
std::string drawnCondition(const std::optional<std::string>& lastText)
{
    std::string test = lastText ? "(() => { const all = document.querySelectorAll('#log > .msg'); const last = all[all.length - 1];"
                                  " return !!last && last.textContent.includes("
            + json(*lastText).dump() + "); })()"
                                : "document.body.classList.contains('empty')";
    return "await new Promise((resolve) => { const look = () => { if (" + test
        + ") requestAnimationFrame(() => requestAnimationFrame(() => resolve(document.querySelectorAll('#log > .msg').length)));"
          " else requestAnimationFrame(look); }; look(); });";
}

json awaitFunction(platform::WebView& view, const std::string& body)
{
    std::optional<json> answer;
    view.callAsyncFunction(body, "{}", [&](core::Result<std::string> result) {
        answer = result.has_value() ? json::parse(result.value(), nullptr, false) : json("failed: " + result.error().message());
    });
    test::runMainLoopUntil([&] { return answer.has_value(); }, std::chrono::seconds(300));
    return answer.value_or(json("no answer"));
}

void waitForNoWebProcesses()
{
    test::runMainLoopUntil([] { return test::webProcesses().empty(); }, std::chrono::seconds(30));
}

struct Opened {
    double milliseconds = 0;
    int shown = 0;
};

// A new main window on the app, until its chat is drawn.
Opened openChat(test::DesktopEnvironment& desktop, const std::string& appId, int count)
{
    desktop.defaults.set("ZelkAICurrentApp", appId);
    std::optional<std::string> last;
    if (count > 0)
        last = "(" + std::to_string(count - 1) + ")";
    auto start = Clock::now();
    mainwindow::PersonalizeWindowController controller(desktop.environment);
    controller.show();
    if (!test::runMainLoopUntil([&] { return controller.pageLoaded(); }, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the chat page never loaded\n");
        std::exit(1);
    }
    auto shown = awaitFunction(controller.webView().view(), "return " + drawnCondition(last));
    Opened opened { millisecondsSince(start), shown.is_number() ? shown.get<int>() : -1 };
    controller.window().hide();
    return opened;
}

std::string plainPage(int count)
{
    std::string body;
    for (const auto& entry : transcriptOf(count)) {
        body += "<div class=\"m " + entry.type + "\"><p></p></div>";
    }
    json texts = json::array();
    for (const auto& entry : transcriptOf(count))
        texts.push_back(entry.text);
    return "<!doctype html><html><head><style>html,body{height:100%;margin:0}#log{height:100%;overflow-y:auto;"
           "font:14px sans-serif;line-height:1.6;padding:20px}.m{margin-bottom:20px}.user{text-align:right}</style></head>"
           "<body><div id=\"log\">"
        + body + "</div><script>const texts = " + texts.dump()
        + ";document.querySelectorAll('#log > .m > p').forEach((p, i) => { p.textContent = texts[i]; });"
          "const log = document.getElementById('log'); log.scrollTop = log.scrollHeight;"
          "requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.bare.postMessage('drawn')));"
          "</script></body></html>";
}

// A plain web view showing the same text, until it is drawn.
double openPlain(test::DesktopEnvironment& desktop, int count, const std::function<void(platform::WebView&)>& then = {})
{
    auto page = plainPage(count);
    auto view = desktop.platform.webViews().createWebView();
    auto window = desktop.platform.createWindow();
    window->setContent(*view);
    window->setFrame({ 0, 0, 1100, 720 });
    window->show();
    bool drawn = false;
    view->addScriptMessageHandler("bare", [&](const platform::ScriptMessage&, std::unique_ptr<platform::ScriptReply> reply) {
        drawn = true;
        reply->resolve("true");
    });
    auto start = Clock::now();
    view->loadHTMLString(page);
    if (!test::runMainLoopUntil([&] { return drawn; }, std::chrono::seconds(300))) {
        std::fprintf(stderr, "the plain page was never drawn\n");
        std::exit(1);
    }
    double milliseconds = millisecondsSince(start);
    if (then)
        then(*view);
    window->hide();
    return milliseconds;
}

// The main window's two pages, the chat and the sidebar, in one bare window
// of the main window's size, until both have loaded and drawn two frames.
double openBarePair(test::DesktopEnvironment& desktop)
{
    constexpr double kSidebarWidth = 240;
    const double width = mainwindow::PersonalizeWindowController::kWidth, height = mainwindow::PersonalizeWindowController::kHeight;
    auto window = desktop.platform.createWindow();
    auto chat = desktop.platform.webViews().createWebView();
    auto sidebar = desktop.platform.webViews().createWebView();
    window->setFrame({ 0, 0, width, height });
    window->setContent(*chat);
    int drawn = 0;
    const std::string signal = "<script>requestAnimationFrame(() => requestAnimationFrame(() => "
                               "window.webkit.messageHandlers.bare.postMessage('drawn')));</script>";
    for (auto* view : { chat.get(), sidebar.get() })
        view->addScriptMessageHandler("bare", [&](const platform::ScriptMessage&, std::unique_ptr<platform::ScriptReply> reply) {
            ++drawn;
            reply->resolve("true");
        });
    // The sidebar in a window of its own beside the chat's: two views drawn at once, as in the main window.
    auto side = desktop.platform.createWindow();
    side->setFrame({ 0, 0, kSidebarWidth, height });
    side->setContent(*sidebar);
    auto start = Clock::now();
    window->show();
    side->show();
    chat->loadHTMLString(mainwindow::chatPageHTML(false) + signal);
    sidebar->loadHTMLString(mainwindow::ZelkAISidebar::sidebarPage(false) + signal);
    if (!test::runMainLoopUntil([&] { return drawn >= 2; }, std::chrono::seconds(120))) {
        std::fprintf(stderr, "the bare pages were never drawn\n");
        std::exit(1);
    }
    double milliseconds = millisecondsSince(start);
    window->hide();
    side->hide();
    return milliseconds;
}

// Frames while the log is scrolled: jumps between its top and its bottom, or
// smooth scrolls up by a few screens, with what a chat loads meanwhile.
const char* kScrolls = R"JS(
const log = document.getElementById('log');
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
let last = 0, worst = 0, over = 0, frames = 0, running = true;
const tick = (time) => {
  if (last) { const gap = time - last; worst = Math.max(worst, gap); if (gap > 33.4) over++; frames++; }
  last = time;
  if (running) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
await wait(200);
if (how === 'jump') {
  for (let i = 0; i < 24; ++i) { log.scrollTop = i % 3 === 2 ? log.scrollHeight : 0; await wait(150); }
} else {
  log.scrollTop = log.scrollHeight;
  await wait(200);
  for (let i = 0; i < 12; ++i) { log.scrollBy({ top: -2500, behavior: 'smooth' }); await wait(450); }
}
running = false;
await wait(50);
return { worst, over, frames, shown: log.querySelectorAll('#log > *').length };
)JS";

// The bytes the main process's allocator has handed out and not got back.
double heapMegabytes()
{
    auto info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// What the main process's heap grows by while the app's chat is open and drawn.
double chatHeapGrowth(test::DesktopEnvironment& desktop, const std::string& appId, int count)
{
    desktop.defaults.set("ZelkAICurrentApp", appId);
    double before = heapMegabytes();
    double grown = 0;
    {
        mainwindow::PersonalizeWindowController controller(desktop.environment);
        controller.show();
        test::runMainLoopUntil([&] { return controller.pageLoaded(); }, std::chrono::seconds(120));
        awaitFunction(controller.webView().view(), "return " + drawnCondition("(" + std::to_string(count - 1) + ")"));
        // The rest of the list is read after the newest messages are drawn.
        test::runMainLoopUntil([] { return false; }, std::chrono::seconds(2));
        grown = heapMegabytes() - before;
        controller.window().hide();
    }
    return grown;
}

struct Frames {
    double worst = 0;
    int over = 0;
    int frames = 0;
    int shown = 0;
};

Frames scrollFrames(platform::WebView& view, const std::string& how)
{
    std::optional<json> answer;
    view.callAsyncFunction(kScrolls, json({ { "how", how } }).dump(), [&](core::Result<std::string> result) {
        answer = result.has_value() ? json::parse(result.value(), nullptr, false) : json();
    });
    test::runMainLoopUntil([&] { return answer.has_value(); }, std::chrono::seconds(120));
    if (!answer || !answer->is_object())
        return {};
    return { answer->value("worst", 0.0), answer->value("over", 0), answer->value("frames", 0), answer->value("shown", 0) };
}

} // namespace

// With "heap", only the heap is measured.
int main(int argc, char** argv)
{
    core::keepFreedMemoryForReuse(); // as the program does
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.Bench", R"({"CFBundleIdentifier":"app.zelkai.Bench","CFBundleDisplayName":"ZelkAI"})");
    std::map<int, std::string> apps;
    std::vector<std::string> ids;
    for (int size : kSizes) {
        std::string id = size == 0 ? "notes" : "notes-" + std::to_string(size);
        apps[size] = plantApp(desktop, id, size);
        ids.push_back(id);
    }
    desktop.defaults.set("ZelkAICreatedApps", ids);

    // A first page starts the shared processes, which no side should pay for.
    openPlain(desktop, 10);
    waitForNoWebProcesses();

    std::vector<double> chatHeap, plainHeap;
    for (int round = 0; round < kRounds; ++round) {
        chatHeap.push_back(chatHeapGrowth(desktop, apps[10000], 10000));
        waitForNoWebProcesses();
        double before = heapMegabytes();
        double grown = 0;
        openPlain(desktop, 10000, [&](platform::WebView&) { grown = heapMegabytes() - before; });
        plainHeap.push_back(grown);
        waitForNoWebProcesses();
    }
    std::printf("the main process's heap while %d messages are shown, median of %d rounds\n", 10000, kRounds);
    std::printf("  chat %+7.1f MB   plain page %+7.1f MB   (aim: the chat at most +8 MB)\n", median(chatHeap), median(plainHeap));
    if (argc > 1 && std::string(argv[1]) == "heap")
        return 0;

    std::map<int, std::vector<double>> chat, plain;
    std::vector<double> barePair;
    std::map<int, int> shown;
    for (int round = 0; round < kRounds; ++round) {
        barePair.push_back(openBarePair(desktop));
        waitForNoWebProcesses();
        for (int size : kSizes) {
            auto opened = openChat(desktop, apps[size], size);
            chat[size].push_back(opened.milliseconds);
            shown[size] = opened.shown;
            waitForNoWebProcesses();
            if (size > 0) {
                plain[size].push_back(openPlain(desktop, size));
                waitForNoWebProcesses();
            }
        }
    }

    std::printf("opening a chat, from a new main window to the chat drawn, median of %d rounds\n", kRounds);
    double empty = median(chat[0]);
    std::printf("  empty chat            %8.1f ms   its two pages in bare windows %8.1f ms   ratio %5.2f (aim: at most 1.20)\n", empty,
        median(barePair), empty / median(barePair));
    for (int size : kSizes) {
        if (size == 0)
            continue;
        double opened = median(chat[size]);
        double bare = median(plain[size]);
        std::printf("  %5d messages        %8.1f ms  (%d drawn)   plain page %8.1f ms\n", size, opened, shown[size], bare);
        std::printf("    ratio to the empty chat %5.2f (aim: at most 1.20)   ratio to the plain page %5.2f\n", opened / empty, opened / bare);
    }

    // Scrolling the longest chat, and the plain page with all of its text.
    constexpr int kLongest = 10000;


    std::map<std::string, Frames> chatFrames, plainFrames;
    {
        desktop.defaults.set("ZelkAICurrentApp", apps[kLongest]);
        mainwindow::PersonalizeWindowController controller(desktop.environment);
        controller.show();
        test::runMainLoopUntil([&] { return controller.pageLoaded(); }, std::chrono::seconds(120));
        awaitFunction(controller.webView().view(), "return " + drawnCondition("(" + std::to_string(kLongest - 1) + ")"));
        for (const char* how : { "jump", "smooth" })
            chatFrames[how] = scrollFrames(controller.webView().view(), how);
        controller.window().hide();
    }
    waitForNoWebProcesses();
    openPlain(desktop, kLongest, [&](platform::WebView& view) {
        for (const char* how : { "jump", "smooth" })
            plainFrames[how] = scrollFrames(view, how);
    });
    std::printf("scrolling %d messages: the longest frame, and frames over 33 ms\n", kLongest);
    for (const char* how : { "jump", "smooth" }) {
        const auto& c = chatFrames[how];
        const auto& p = plainFrames[how];
        std::printf("  %-6s chat %6.1f ms, %3d of %4d over (%d in the log)   plain page %6.1f ms, %3d of %4d over\n", how, c.worst, c.over,
            c.frames, c.shown, p.worst, p.over, p.frames);
    }
    return 0;
}
