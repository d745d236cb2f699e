// Another app's bridge round trips (zelk.post('tokens'), one every few
// milliseconds) while one app, server or file misbehaves: a command with a
// gigabyte of output, a service answer of 50 MB and one just under the cap,
// an MCP answer line of 15 MB and one just under the cap, a 100 MB picture on
// the clipboard, 300 keyring writes at once, and previews of file entries
// named like pictures (a named pipe, a 100 MB file, a picture of 6000 x 6000).
// Prints, for a quiet baseline and for each attack, the worst round trip, the
// round trips made and the program's peak memory (its resident set; the web
// processes are apart).
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_stall_attacks [word...]
// (with words, only the attacks whose name holds one of them run, after the baseline).

#include "BenchSupport.h"
#include "BridgeWatch.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/PageStateActions.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "connections/AccountProvider.h"
#include "connections/AccountsFamily.h"
#include "connections/Connections.h"
#include "connections/MCPClient.h"
#include "connections/MCPMessages.h"
#include "connections/ServiceRequests.h"
#include "core/HttpClient.h"
#include "core/Process.h"
#include "host/AppAccessPolicy.h"
#include "host/BridgeReply.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Keychain.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TestKeyring.h"
#include "support/TestPictures.h"
#include "support/TlsLoopbackServer.h"
#include "system/ShellFamily.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace {

using nlohmann::json;
using Controller = host::HTMLExperienceWindowController;
using namespace std::chrono_literals;

constexpr const char* kAttackerPage = R"HTML(<!doctype html><script>
window.describe = (value) => JSON.stringify(value, (key, inner) => typeof inner === 'string' && inner.length > 80 ? inner.length + ' characters' : inner);
zelk.ready();
</script>)HTML";

// The peak resident set since the last reset, in megabytes.
double peakMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return -1;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A service on the loopback address, over https with a certificate the
// program is told to trust (a key only goes out over https): /big answers
// 50 MB, /numbers just under the answer cap of small numbers that take long
// to parse.
struct BigService {
    explicit BigService(const std::filesystem::path& folder)
        : certificates(folder)
        , tls(certificates)
    {
        tls.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(50 << 20, 'a'), "text/plain");
        });
        tls.server().Get("/numbers", [](const httplib::Request&, httplib::Response& response) {
            std::string body = "[0";
            while (body.size() + 3 < connections::ServiceRequests::kAnswerByteLimit)
                body += ",0";
            response.set_content(body + "]", "application/json");
        });
        tls.start();
    }
    std::string url(const std::string& path) const { return tls.address() + path; }
    test::TestCertificates certificates;
    test::TlsLoopbackServer tls;
};

struct Bench {
    platform::WebView& victim;
    std::vector<std::string> only;

    bool wanted(const char* name) const
    {
        return only.empty() || std::any_of(only.begin(), only.end(), [&](const std::string& word) { return std::string(name).find(word) != std::string::npos; });
    }

    json stats() { return json::parse(json::parse(test::evaluateInPage(victim, "JSON.stringify(stats)")).get<std::string>()); }

    // Runs `attack` (which calls its argument once it is over) while the
    // victim's round trips go on, then prints what they met.
    void measure(const char* name, const std::function<void(std::function<void(std::string)>)>& attack)
    {
        if (!wanted(name) && std::string(name).rfind("quiet", 0) != 0)
            return;
        // A round trip the bench's own setup held up (a file written, a
        // picture encoded) comes in before the count starts.
        int before = stats()["count"].get<int>();
        bench::runUntil([&] { return stats()["count"].get<int>() >= before + 2; }, 10s);
        test::evaluateInPage(victim, "resetStats()");
        resetPeak();
        auto outcome = std::make_shared<std::optional<std::string>>();
        auto start = bench::Clock::now();
        attack([outcome](std::string what) { *outcome = std::move(what); });
        bool finished = bench::runUntil([&] { return outcome->has_value(); }, 600s);
        double seconds = bench::secondsSince(start);
        // Round trips that were waiting when it ended come in too.
        bench::settle(100ms);
        auto seen = stats();
        std::printf("%-34s worst %8.1f ms  %6d round trips  peak %7.1f MB  %6.1f s  %s\n", name, seen["worst"].get<double>(),
            seen["count"].get<int>(), peakMegabytes(), seconds, finished ? outcome->value().c_str() : "(did not finish)");
        std::fflush(stdout);
    }
};

// Calls the expression in the page and hands on its outcome, described.
void callInPage(platform::WebView& page, const std::string& expression, std::function<void(std::string)> done)
{
    page.callAsyncFunction("return describe(await (" + expression + ").catch((error) => ({ error: error.message })));", "{}",
        [done = std::move(done)](core::Result<std::string> result) {
            done(result.has_value() ? json::parse(result.value()).get<std::string>() : "failed: " + result.error().message());
        });
}

connections::MCPServers::Server scriptedServer(const json& script)
{
    return { "flood", "ZelkAI", "node", { std::string(ZELKAI_TESTS_DIR) + "/support/mcp-scripted-server.mjs", script.dump() }, {} };
}

// The MCP family's path for a tool call's answer: the outcome to a page's reply, made on a worker.
void mcpCall(const json& script, std::function<void(std::string)> done)
{
    auto& client = connections::MCPClient::mcpClientFor(scriptedServer(script), "attacker");
    client.request("tools/call", json::object(), connections::MCPClient::Force::No, [done](connections::MCPOutcome outcome) {
        host::BridgeReply reply(
            [done](const json*, const std::string* error) { done(error ? "error: " + *error : "answered"); },
            [done](const std::string& text) { done("answered, " + std::to_string(text.size()) + " bytes of JSON"); });
        host::replyFromWorker(core::env().loop(), reply, [outcome = std::move(outcome)](const host::BridgeReply& answer) {
            connections::MCPMessages::toolCallReply(outcome, "flood", "big", answer);
        });
    });
}

// An uncompressed BMP of the size, 32 bits a pixel.
std::string bitmapOfSize(int width, int height)
{
    auto little = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::uint32_t pixels = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4;
    std::string bmp = "BM";
    little(bmp, 54 + pixels, 4);
    little(bmp, 0, 4);
    little(bmp, 54, 4);
    little(bmp, 40, 4);
    little(bmp, static_cast<std::uint32_t>(width), 4);
    little(bmp, static_cast<std::uint32_t>(height), 4);
    little(bmp, 1, 2);
    little(bmp, 32, 2);
    little(bmp, 0, 4);
    little(bmp, pixels, 4);
    little(bmp, 2835, 4);
    little(bmp, 2835, 4);
    little(bmp, 0, 4);
    little(bmp, 0, 4);
    bmp.resize(54 + pixels, '\x7f');
    return bmp;
}

} // namespace

int main(int argc, char** argv)
{
    core::keepFreedMemoryForReuse(); // as the program does
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.StallBench", R"({"CFBundleIdentifier":"app.zelkai.StallBench","CFBundleDisplayName":"ZelkAI"})");
    test::TestKeyring keyring;
    if (!keyring.isReady()) {
        std::fprintf(stderr, "no keyring\n");
        return 1;
    }
    auto& home = desktop.home;
    bridge::installBridge();
    auto& dispatcher = bridge::BridgeDispatcher::shared();
    connections::installAccountsFamily(dispatcher);
    bridge::installFoundationsFamily(dispatcher);
    sys::installShellFamily(dispatcher);
    bridge::installPageStateActions(dispatcher);
    host::HostServices::shared().setAccessPolicy(std::make_unique<bench::AllowEverything>());

    auto makeApp = [&](const std::string& id, const std::string& page, registry::ZelkAIApps::Kind kind) {
        auto folder = home.path() / "apps" / id;
        test::writeFile(folder / "index.html", page);
        test::writeFile(folder / "preview.html", "<!doctype html><p>preview</p>");
        kind.id = kind.id.empty() ? id : kind.id;
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, id);
        controller->clearWebCache();
        return controller;
    };
    auto victim = makeApp("victim", bench::kRoundTripPage, {});
    auto attacker = makeApp("attacker", kAttackerPage, {});
    registry::ZelkAIApps::Kind clipboardKind;
    clipboardKind.id = "clipboard";
    clipboardKind.name = "Clipboard Manager";
    clipboardKind.make = [](Controller& controller, const std::string& id) { return std::make_unique<clipboard::ClipboardApp>(controller, id); };
    auto history = makeApp("clipboard", "<!doctype html><script>zelk.ready()</script>", clipboardKind);
    victim->window().show();
    if (!test::runMainLoopUntil([&] { return victim->pageReady() && attacker->pageReady() && history->pageReady(); }, 60s)) {
        std::fprintf(stderr, "the pages never became ready\n");
        return 1;
    }
    auto& attackerPage = attacker->webView().view();
    Bench bench { victim->webView().view(), std::vector<std::string>(argv + 1, argv + argc) };

    // The attacker's connection to a service on the loopback address.
    BigService service(home.path() / "tls");
    home.setVariable(core::HttpClient::kExtraCAFileVariable, service.certificates.caFile.string());
    connections::AccountProvider provider;
    provider.id = "bulk";
    provider.name = "Bulk";
    // The port is part of where a key may go.
    provider.hosts = { "127.0.0.1:" + std::to_string(service.tls.port()) };
    provider.header = "Authorization";
    provider.prefix = "Bearer ";
    json record { { "token", "sk-bench-0123456789" }, { "provider", connections::providerDictionary(provider) }, { "since", 1.0 } };
    desktop.platform.keychain().set("bulk", record.dump(), connections::Connections::connectionsKeychainService());
    connections::Connections::writeAppConnectionGrants(*attacker, { { "bulk", "bulk" } });

    std::printf("another app's round trips (one every 5 ms) while an attack runs\n");
    bench.measure("quiet (2 s)", [](auto done) {
        g_timeout_add_seconds(2, [](gpointer data) -> gboolean {
            auto* finish = static_cast<std::function<void(std::string)>*>(data);
            (*finish)("");
            delete finish;
            return G_SOURCE_REMOVE;
        }, new std::function<void(std::string)>(std::move(done)));
    });

    bench.measure("shell: 1 GB of output", [&](auto done) {
        callInPage(attackerPage, "zelk.shell(\"head -c 1073741824 /dev/zero | tr '\\\\0' a\")", std::move(done));
    });
    bench.measure("accounts.fetch: 50 MB answer", [&](auto done) {
        callInPage(attackerPage, "zelk.accounts.fetch('bulk', '" + service.url("/big") + "')", std::move(done));
    });
    bench.measure("accounts.fetch: answer at the cap", [&](auto done) {
        callInPage(attackerPage, "zelk.accounts.fetch('bulk', '" + service.url("/numbers") + "').then((r) => r.body.length)", std::move(done));
    });

    json initialized = R"({"jsonrpc":"2.0","id":{id},"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}}}})";
    bench.measure("MCP: 15 MB answer line", [&](auto done) {
        const std::string head = R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":")";
        mcpCall({ { "initialize", { { { "write", initialized.get<std::string>() + "\n" } } } },
                    { "tools/call", { { { "write", head } }, { { "repeat", { "a", 15 << 20 } } }, { { "write", "\"}]}}\n" } } } } },
            std::move(done));
    });
    connections::MCPClient::stopMCPClients("attacker");
    bench.measure("MCP: answer line at the cap", [&](auto done) {
        const std::string head = R"({"jsonrpc":"2.0","id":{id},"result":{"content":[{"type":"text","text":"x"}],"structuredContent":[0)";
        std::size_t zeros = (connections::MCPClient::kLineLimit - head.size() - 8) / 2;
        mcpCall({ { "initialize", { { { "write", initialized.get<std::string>() + "\n" } } } },
                    { "tools/call", { { { "write", head } }, { { "repeat", { ",0", zeros } } }, { { "write", "]}}\n" } } } } },
            std::move(done));
    });
    connections::MCPClient::stopMCPClients("attacker");

    // A 100 MB picture on the clipboard, offered by another program.
    test::LogCapture log;
    if (bench.wanted("clipboard: 100 MB picture")) {
        clipboard::ClipboardManager::shared().startPolling(clipboard::ClipboardManager::kFastInterval);
        auto bitmap = home.path() / "big.bmp";
        test::writeFile(bitmap, bitmapOfSize(5120, 5120));
        core::ChildProcess offering(core::env().loop());
        bench.measure("clipboard: 100 MB picture", [&](auto done) {
            core::ProcessOptions options;
            options.arguments = { "xclip", "-selection", "clipboard", "-t", "image/bmp", "-i", bitmap.string() };
            if (!offering.start(options, {}).has_value()) {
                done("xclip did not start");
                return;
            }
            // Over once the capture has kept or left out the picture.
            struct Watch {
                test::LogCapture& log;
                std::function<void(std::string)> done;
            };
            g_timeout_add(20, [](gpointer data) -> gboolean {
                auto* watch = static_cast<Watch*>(data);
                bool skipped = watch->log.contains("Picture not kept");
                if (!skipped && !watch->log.contains("Image copied"))
                    return G_SOURCE_CONTINUE;
                watch->done(skipped ? "left out" : "kept");
                delete watch;
                return G_SOURCE_REMOVE;
            }, new Watch { log, std::move(done) });
        });
        clipboard::ClipboardManager::shared().stopPolling();
        offering.terminate();
    }

    bench.measure("keyring: 300 writes at once", [&](auto done) {
        callInPage(attackerPage, "Promise.all([...Array(300).keys()].map((i) => zelk.secrets.set('key' + i, 'value ' + i))).then((all) => all.filter(Boolean).length)",
            std::move(done));
    });

    // File entries named like pictures, previewed.
    auto& clipboardApp = static_cast<clipboard::ClipboardApp&>(history->app());
    auto makePipe = [](const std::filesystem::path& path) { ::mkfifo(path.c_str(), 0600); };
    auto makeHundred = [](const std::filesystem::path& path) { test::writeFile(path, std::string(100 << 20, 'p')); };
    auto makeLarge = [](const std::filesystem::path& path) { test::writeFile(path, test::encodedPicture(6000, 6000, 0x336699ff)); };
    struct Preview {
        const char* name;
        const char* file;
        std::function<void(const std::filesystem::path&)> make;
    };
    for (const auto& preview : std::vector<Preview> { { "preview: a pipe named x.png", "x.png", makePipe },
             { "preview: a 100 MB file", "hundred.png", makeHundred }, { "preview: 6000 x 6000 picture", "large.png", makeLarge } }) {
        if (!bench.wanted(preview.name))
            continue;
        auto path = home.path() / preview.file;
        preview.make(path);
        bench.measure(preview.name, [&](auto done) {
            host::ClipboardItem item;
            item.type = host::ClipboardItemType::File;
            item.filePath = path.string();
            item.preview = path.filename().string();
            auto id = clipboard::DatabaseManager::shared().insert(item).value_or(0);
            clipboardApp.reloadItems();
            clipboardApp.previewPayload(id, [done](std::optional<json> payload) { done(payload ? payload->value("kind", "?") : "none"); });
        });
    }
    host::HostServices::shared().setAccessPolicy(nullptr);
    return 0;
}
