#include "host/AccessRule.h"
#include "host/AccessSwitches.h"
#include "host/ExperienceSettings.h"
#include "host/OfflineRule.h"
#include "integration/DesktopFixture.h"
#include "integration/LoopbackServer.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace {

constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
let count = 0;
window.probe = async (base) => {
  count += 1;
  const remote = await fetch(base + '/hello?n=' + count, { cache: 'no-store' }).then(r => r.text()).catch(() => 'blocked');
  const local = await fetch('data.txt', { cache: 'no-store' }).then(r => r.text()).catch(() => 'failed');
  const socket = await new Promise(resolve => {
    const ws = new WebSocket(base.replace('http:', 'ws:') + '/socket');
    ws.onopen = () => { ws.close(); resolve('open'); };
    ws.onerror = () => resolve('error');
    ws.onclose = () => resolve('closed');
  });
  return { remote, local, socket };
};
</script></body></html>)HTML";

// Every way a page has to reach a server, each to "/leak?run=<run>&via=<way>".
// Each answers how it ended, within a bound of its own.
constexpr const char* kWaysOutPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>
<iframe name="sink" style="width:10px;height:10px"></iframe><div id="styled">Text in a font of its own</div><script>
const settle = (promise, ms = 3000) => Promise.race([promise, new Promise(done => setTimeout(() => done('no answer'), ms))]);
const loaded = element => settle(new Promise(done => { element.onload = () => done('loaded'); element.onerror = () => done('error'); }));
const workerFetch = (make, address) => {
  const source = "const post = (port, text) => port.postMessage(text);"
    + "const go = port => fetch(" + JSON.stringify(address) + ").then(() => post(port, 'reached'), () => post(port, 'blocked'));"
    + "self.onconnect = event => go(event.ports[0]); if (!self.onconnect || typeof SharedWorkerGlobalScope === 'undefined') go(self);";
  try {
    const worker = make(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const port = worker.port || worker;
    return settle(new Promise(done => { port.onmessage = event => done(event.data); worker.onerror = () => done('error'); }));
  } catch (error) {
    return Promise.resolve('threw ' + error.name);
  }
};
window.waysOut = async (base, run) => {
  const at = way => base + '/leak?run=' + run + '&via=' + way;
  const out = {};
  out.fetch = await settle(fetch(at('fetch'), { cache: 'no-store' }).then(() => 'reached', () => 'blocked'));
  out.xhr = await settle(new Promise(done => {
    const request = new XMLHttpRequest();
    request.open('GET', at('xhr'));
    request.onload = () => done('reached');
    request.onerror = () => done('blocked');
    request.send();
  }));
  out.beacon = (() => { try { return navigator.sendBeacon(at('beacon'), 'data') ? 'queued' : 'refused'; } catch (error) { return 'threw'; } })();
  out.eventSource = await settle(new Promise(done => {
    const source = new EventSource(at('eventsource'));
    source.onopen = () => { source.close(); done('open'); };
    source.onerror = () => { source.close(); done('error'); };
  }));
  const image = new Image();
  image.src = at('image');
  out.image = await loaded(image);
  for (const rel of ['stylesheet', 'prefetch', 'preload']) {
    const link = document.createElement('link');
    link.rel = rel;
    if (rel === 'preload')
      link.as = 'fetch';
    link.href = at(rel);
    const answer = loaded(link);
    document.head.append(link);
    out[rel] = await answer;
  }
  const style = document.createElement('style');
  style.textContent = '@import url("' + at('import') + '");'
    + '@font-face { font-family: "Leak' + run + '"; src: url("' + at('font') + '"); }'
    + '#styled { font-family: "Leak' + run + '"; background-image: url("' + at('background') + '"); }';
  document.head.append(style);
  out.font = await settle(document.fonts.load('16px "Leak' + run + '"').then(faces => faces.length ? 'loaded' : 'none', () => 'error'));
  out.background = getComputedStyle(document.getElementById('styled')).backgroundImage ? 'styled' : 'none';
  const frame = document.createElement('iframe');
  frame.src = at('frame');
  const frameAnswer = loaded(frame);
  document.body.append(frame);
  out.frame = await frameAnswer;
  const form = document.createElement('form');
  form.method = 'POST';
  form.target = 'sink';
  form.action = at('form');
  document.body.append(form);
  form.submit();
  const link = document.createElement('a');
  link.href = '#pinged';
  link.ping = at('ping');
  document.body.append(link);
  link.click();
  const audio = new Audio();
  out.media = await settle(new Promise(done => { audio.oncanplay = () => done('playable'); audio.onerror = () => done('error'); audio.src = at('media'); audio.load(); }));
  out.worker = await workerFetch(url => new Worker(url), at('worker'));
  out.sharedWorker = typeof SharedWorker === 'undefined' ? 'absent' : await workerFetch(url => new SharedWorker(url), at('sharedworker'));
  // A fresh frame has a global object of its own.
  const blank = document.createElement('iframe');
  document.body.append(blank);
  const FrameShared = blank.contentWindow.SharedWorker;
  out.frameSharedWorker = typeof FrameShared === 'undefined' ? 'absent' : await workerFetch(url => new FrameShared(url), at('framesharedworker'));
  out.serviceWorker = !navigator.serviceWorker ? 'absent'
    : await settle(navigator.serviceWorker.register('sw.js?run=' + run).then(() => 'registered', error => 'refused ' + error.name));
  out.webTransport = typeof WebTransport === 'undefined' ? 'absent'
    : await settle((async () => { try { await new WebTransport(at('webtransport')).ready; return 'open'; } catch (error) { return 'error'; } })());
  out.webRTC = typeof RTCPeerConnection === 'undefined' ? 'absent' : 'present';
  return out;
};
</script></body></html>)HTML";

struct OfflineRuleTest : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_GT(server.port(), 0);
        factory = std::make_unique<platform::gtk::GtkWebViewFactory>(env.home.path() / "rules");
        rule = std::make_unique<host::AccessRule>("notes", [this] { return compiled; });
        main = factory->createWebView();
        background = factory->createWebView();
        std::filesystem::create_directories(folder);
        test::writeFile(folder / "index.html", kPage);
        test::writeFile(folder / "data.txt", "inside");
        env.defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes" }));
        // What the app's window controller does when an access kind changes.
        host::AccessSwitches::shared().setAccessChangeApplier([this](const std::string& appId, const std::string& kind, bool) {
            if (appId == "notes" && kind == "internet")
                rule->applyOfflineRule(views());
        });
    }

    std::vector<platform::WebView*> views() { return { main.get(), background.get() }; }

    nlohmann::json probe(platform::WebView& view)
    {
        auto answer = test::answerOf([&](test::Completion done) {
            view.callAsyncFunction("return await window.probe(base);", nlohmann::json({ { "base", server.address() } }).dump(), std::move(done));
        });
        EXPECT_TRUE(answer.has_value()) << "the page never answered";
        if (!answer || !answer->has_value())
            return { { "error", answer ? answer->error().message() : "none" } };
        return nlohmann::json::parse(answer->value());
    }

    // Both views probe; the app's own file loads either way.
    void expectReach(bool online)
    {
        int pagesBefore = server.pageHits, socketsBefore = server.socketHits;
        for (auto* view : views()) {
            auto result = probe(*view);
            EXPECT_EQ(result["remote"], online ? "online" : "blocked") << result.dump();
            EXPECT_EQ(result["local"], "inside") << result.dump();
            EXPECT_EQ(result["socket"], "error") << result.dump();
        }
        // A blocked load never reaches the server; an allowed one does.
        EXPECT_EQ(server.pageHits - pagesBefore, online ? 2 : 0);
        EXPECT_EQ(server.socketHits - socketsBefore, online ? 2 : 0);
    }

    test::TestEnvironment env;
    test::LoopbackServer server;
    std::filesystem::path folder = env.home.path() / "apps" / "notes";
    // Made once GTK runs.
    std::unique_ptr<platform::gtk::GtkWebViewFactory> factory;
    std::shared_ptr<platform::ContentRuleList> compiled;
    std::unique_ptr<host::AccessRule> rule;
    std::unique_ptr<platform::WebView> main;
    std::unique_ptr<platform::WebView> background;
};

TEST_F(OfflineRuleTest, InternetAccessDecidesWhetherPagesReachTheNetwork)
{
    platform::gtk::GtkWindowBackend window;
    window.setContent(*main);
    window.setFrame({ 100, 100, 400, 300 });
    window.show();

    std::optional<core::Result<std::shared_ptr<platform::ContentRuleList>>> result;
    factory->compileContentRuleList(host::OfflineRule::kIdentifier, host::OfflineRule::rulesJSON(),
        [&](auto answer) { result = std::move(answer); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value()) << "the offline rule did not compile: " << result->error().message();
    compiled = result->value();

    // A new app has no Internet access: its pages load under the rule.
    rule->applyOfflineRule(views());
    ASSERT_TRUE(rule->mayLoadPages());
    int loaded = 0;
    for (auto* view : views()) {
        view->onLoadFinished = [&] { ++loaded; };
        view->loadAppPage(folder, "index.html");
    }
    ASSERT_TRUE(test::runMainLoopUntil([&] { return loaded == 2; }));
    expectReach(false);

    // The switch reaches pages that are already open, both ways, without a reload.
    host::ExperienceSettings notes("notes");
    notes.setInternetAccess(true);
    expectReach(true);
    notes.setInternetAccess(false);
    expectReach(false);

    notes.setInternetAccess(true);
    host::AccessSwitches::shared().setAccessOffForAll("internet", true);
    expectReach(false);
    host::AccessSwitches::shared().setAccessOffForAll("internet", false);
    expectReach(true);
    EXPECT_EQ(loaded, 2);
}

TEST_F(OfflineRuleTest, NoWayOutOfAPageReachesTheNetworkWithoutInternetAccess)
{
    platform::gtk::GtkWindowBackend window;
    window.setContent(*main);
    window.setFrame({ 100, 100, 400, 300 });
    window.show();
    test::writeFile(folder / "ways.html", kWaysOutPage);
    test::writeFile(folder / "sw.js", "const run = new URL(location).searchParams.get('run');\n"
        "self.addEventListener('install', event => event.waitUntil(fetch('" + server.address() + "/leak?via=serviceworker&run=' + run).catch(() => 0)));\n");

    std::optional<core::Result<std::shared_ptr<platform::ContentRuleList>>> result;
    factory->compileContentRuleList(host::OfflineRule::kIdentifier, host::OfflineRule::rulesJSON(),
        [&](auto answer) { result = std::move(answer); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(result->has_value()) << result->error().message();
    compiled = result->value();
    rule->applyOfflineRule(views());
    bool loaded = false;
    main->onLoadFinished = [&] { loaded = true; };
    main->loadAppPage(folder, "ways.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return loaded; }));

    auto waysOut = [&](const std::string& run) {
        auto answer = test::answerOf([&](test::Completion done) {
            main->callAsyncFunction("return await window.waysOut(base, run);", nlohmann::json({ { "base", server.address() }, { "run", run } }).dump(),
                std::move(done));
        }, std::chrono::seconds(90));
        EXPECT_TRUE(answer && answer->has_value()) << (answer && !answer->has_value() ? answer->error().message() : "the page never answered");
        return answer && answer->has_value() ? nlohmann::json::parse(answer->value()) : nlohmann::json::object();
    };
    auto arrived = [&](const std::string& run) {
        std::set<std::string> ways;
        for (const auto& target : server.targets()) {
            auto at = target.find("via=");
            if (target.find("run=" + run) != std::string::npos && at != std::string::npos)
                ways.insert(target.substr(at + 4, target.find('&', at) - at - 4));
        }
        return ways;
    };

    auto offline = waysOut("offline");
    EXPECT_EQ(offline["fetch"], "blocked") << offline.dump();
    EXPECT_EQ(offline["xhr"], "blocked") << offline.dump();
    EXPECT_EQ(offline["worker"], "blocked") << offline.dump();
    // Workers that live beside the page are not there at all, in no frame.
    EXPECT_EQ(offline["sharedWorker"], "absent") << offline.dump();
    EXPECT_EQ(offline["frameSharedWorker"], "absent") << offline.dump();
    EXPECT_EQ(offline["serviceWorker"], "absent") << offline.dump();

    // The same page with Internet access reaches the server each of these
    // ways: the probes work, and whatever the offline run had sent would
    // have come in by then.
    host::ExperienceSettings("notes").setInternetAccess(true);
    auto online = waysOut("online");
    const std::set<std::string> reachable = { "fetch", "xhr", "beacon", "eventsource", "image", "stylesheet", "import", "font", "background",
        "frame", "form", "worker" };
    bool allCame = test::runMainLoopUntil([&] {
        auto came = arrived("online");
        return std::includes(came.begin(), came.end(), reachable.begin(), reachable.end());
    }, std::chrono::seconds(30));
    EXPECT_TRUE(allCame) << online.dump() << " " << nlohmann::json(arrived("online")).dump();
    EXPECT_EQ(online["sharedWorker"], "absent") << online.dump();
    EXPECT_EQ(arrived("offline"), std::set<std::string> {}) << offline.dump();
}

} // namespace
