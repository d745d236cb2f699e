#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// What the page API posts for its members, and its feature registry and hooks.
struct PageAPITest : testing::Test, test::DesktopEnvironment {
    PageAPITest()
        : DesktopEnvironment("app.zelkai.PageAPITest", R"({"CFBundleIdentifier":"app.zelkai.PageAPITest","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "anything";
        bridge::installBridge();
        auto& dispatcher = bridge::BridgeDispatcher::shared();
        dispatcher.usage().appValue = [this](Controller&, const std::string& action, bool byPerson) {
            delivered.push_back(action + (byPerson ? " person" : " auto"));
        };
        dispatcher.addAskedService(bridge::DispatchStep::Record, [this](const bridge::CallPointer& call) {
            const auto& action = call->action();
            if (action == "report") {
                report = call->body().value("results", nlohmann::json());
                call->resolve(true);
                return true;
            }
            if (action == "features") {
                call->resolve(nlohmann::json::parse(R"JSON([
                  {"id": "timer", "code": {"main.js": "zelk.feature({ row: () => 1, pick: () => null, yes: () => true })", "main.css": "body { margin: 7px; }"}},
                  {"id": "broken", "code": {"main.js": "// fine\nthis is ( not a script"}},
                  {"id": "late", "code": {"main.js": "const a = 1;\nnull.boom;"}},
                  {"id": "thrower", "code": {"main.js": "zelk.feature({ row: () => { throw new Error('boom'); }, pick: () => 'thrower' })"}},
                  {"id": "lists", "code": {"main.js": "zelk.feature({ row: () => [2, null, 3], pick: () => 'lists', yes: () => false })"}}
                ])JSON"));
                return true;
            }
            if (action == "long") {
                // Characters of one to four bytes, cut wherever a part ends.
                std::string text;
                for (int i = 0; i < 120000; ++i)
                    text += "a\xc3\xa9\xf0\x9f\x98\x80\xe2\x82\xac";
                call->resolve({ { "text", text }, { "n", 7 } });
                return true;
            }
            if (action == "tokens") {
                call->resolve(":root { --zelk-test: 1; }");
                return true;
            }
            posted.push_back(call->body());
            call->resolve(true);
            return true;
        });
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    registry::ZelkAIApps::Kind kind;
    nlohmann::json report;
    std::vector<nlohmann::json> posted;
    std::vector<std::string> delivered;
};

TEST_F(PageAPITest, MembersPostTheirActionsAndFeaturesRegisterHooks)
{
    auto folder = home.path() / "apps" / "anything";
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><head></head><body><script>
(async () => {
  const r = {};
  await zelk.delivered('send', { by: 'auto' });
  await zelk.delivered('send', { by: 'robot' });
  await zelk.sound();
  await zelk.system.icon('Files');
  await zelk.system.icon(7, { size: 32 });
  await zelk.system.keepAwake();
  await zelk.system.keepAwake(0, { display: true, other: 1 });
  await zelk.system.keepAwake(false);
  await zelk.system.quit('Files');
  await zelk.system.quit('Files', { force: true });
  await zelk.system.launch();
  await zelk.ocr(5, { languages: ['en'] });
  await zelk.windows.place(3, { x: 1 });
  await zelk.windows.place('Files:1');
  await zelk.windows.focus();
  await zelk.resize(300, 200);
  await zelk.secrets.set('token', 'abc');
  await zelk.prefs.set('units', 'metric');
  await zelk.prefs.set(5);
  await zelk.menuBar.set({ title: '1', op: 'remove' });
  await zelk.menuBar.set('timer');
  await zelk.speak.stop();
  await zelk.store.put('notes', { text: 'x' }, { id: 'n1', shape: 2 });
  await zelk.files.read('f1', { as: 'text' });
  await zelk.shell('ls', { args: [1], cwd: '~' });
  await zelk.shell();
  await zelk.apps.open();
  await zelk.apps.open(7);
  await zelk.apps.ask();
  await zelk.apps.ask('a.b', null);
  await zelk.activity('did it');
  await zelk.calendar.events(new Date(Date.UTC(2026, 9, 23, 9)), '2026-10-24');
  await zelk.calendar.add({ title: 'Lunch', start: new Date(Date.UTC(2026, 9, 23, 12, 0, 0, 5)), end: 1792756800000, allDay: 'yes' });
  await zelk.reminders.list();
  await zelk.reminders.list({ list: 'Shop', done: true });
  await zelk.reminders.add({ title: 'Milk', due: new Date(Date.UTC(2026, 9, 23)) });
  await zelk.reminders.complete(42);
  await zelk.reminders.complete('r1', false);
  await zelk.reminders.complete('r1', 0);
  await zelk.typing.select();
  await zelk.typing.select({ start: 1, length: 2 });
  await zelk.typing.replace({ start: 0, length: 3 }, null, { expect: 5, text: 'no', op: 'now' });
  await zelk.typing.replace(undefined, 42);
  await zelk.typing.replace({ start: 2 }, 'x', { expect: null });
  const seen = [];
  zelk.store.on('notes', (detail) => seen.push(detail.id));
  window.dispatchEvent(new CustomEvent('zelk:store', { detail: { collection: 'other', id: 'o' } }));
  window.dispatchEvent(new CustomEvent('zelk:store', { detail: { collection: 'notes', id: 'n' } }));
  r.storeOn = seen;
  r.loaded = await zelk.loadFeatures('main');
  r.list = zelk.hooks.list();
  r.all = zelk.hooks.all('row');
  r.first = zelk.hooks.first('pick');
  r.some = zelk.hooks.some('yes');
  zelk.hooks.all('row');
  r.margin = getComputedStyle(document.body).margin;
  r.tokens = (document.getElementById('zelk-tokens') || {}).textContent || null;
  setTimeout(() => zelk.post('report', { results: r }), 100);
})();
</script></body></html>)HTML");

    Controller controller(folder, Controller::Style::Window, kind, "anything");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 30s)) << "the page never reported";

    std::vector<nlohmann::json> expected = {
        nlohmann::json::parse(R"({"action":"sound","name":"Glass"})"),
        nlohmann::json::parse(R"({"action":"system","op":"icon","app":"Files","size":64})"),
        nlohmann::json::parse(R"({"action":"system","op":"icon","app":"7","size":32})"),
        nlohmann::json::parse(R"({"action":"system","op":"keepAwake","on":true,"display":false})"),
        nlohmann::json::parse(R"({"action":"system","op":"keepAwake","on":true,"display":true})"),
        nlohmann::json::parse(R"({"action":"system","op":"keepAwake","on":false,"display":false})"),
        nlohmann::json::parse(R"({"action":"system","op":"quit","app":"Files","force":false})"),
        nlohmann::json::parse(R"({"action":"system","op":"quit","app":"Files","force":true})"),
        nlohmann::json::parse(R"({"action":"system","op":"launch","app":""})"),
        nlohmann::json::parse(R"({"action":"ocr","source":"5","languages":["en"]})"),
        nlohmann::json::parse(R"({"action":"windows","op":"place","id":"3","to":{"x":1}})"),
        nlohmann::json::parse(R"({"action":"windows","op":"place","id":"Files:1"})"),
        nlohmann::json::parse(R"({"action":"windows","op":"focus","id":""})"),
        nlohmann::json::parse(R"({"action":"resize","width":300,"height":200})"),
        nlohmann::json::parse(R"({"action":"secret","op":"set","name":"token","value":"abc"})"),
        nlohmann::json::parse(R"({"action":"prefs","op":"set","id":"units","value":"metric"})"),
        nlohmann::json::parse(R"({"action":"prefs","op":"set","id":"5","value":null})"),
        nlohmann::json::parse(R"({"action":"menuBar","op":"set","spec":{"title":"1","op":"remove"}})"),
        nlohmann::json::parse(R"({"action":"menuBar","op":"set","spec":{}})"),
        nlohmann::json::parse(R"({"action":"speak","op":"stop"})"),
        nlohmann::json::parse(R"({"action":"store","op":"put","collection":"notes","data":{"text":"x"},"id":"n1","shape":2,"__zelkOwnEvent":true})"),
        nlohmann::json::parse(R"({"action":"files","op":"read","id":"f1","as":"text"})"),
        nlohmann::json::parse(R"({"action":"shell","command":"ls","options":{"args":[1],"cwd":"~"}})"),
        nlohmann::json::parse(R"({"action":"shell","command":"","options":{}})"),
        nlohmann::json::parse(R"({"action":"apps","op":"open","id":""})"),
        nlohmann::json::parse(R"({"action":"apps","op":"open","id":"7"})"),
        nlohmann::json::parse(R"({"action":"apps","op":"ask","name":"","input":{}})"),
        nlohmann::json::parse(R"({"action":"apps","op":"ask","name":"a.b","input":null})"),
        nlohmann::json::parse(R"({"action":"activity","text":"did it","kind":"done"})"),
        nlohmann::json::parse(R"({"action":"calendar","op":"events","from":"2026-10-23T09:00:00.000Z","to":"2026-10-24"})"),
        nlohmann::json::parse(R"({"action":"calendar","op":"add",
            "item":{"title":"Lunch","start":"2026-10-23T12:00:00.005Z","end":1792756800000,"allDay":"yes"}})"),
        nlohmann::json::parse(R"({"action":"reminders","op":"list","options":{}})"),
        nlohmann::json::parse(R"({"action":"reminders","op":"list","options":{"list":"Shop","done":true}})"),
        nlohmann::json::parse(R"({"action":"reminders","op":"add","item":{"title":"Milk","due":"2026-10-23T00:00:00.000Z"}})"),
        nlohmann::json::parse(R"({"action":"reminders","op":"complete","id":"42","done":true})"),
        nlohmann::json::parse(R"({"action":"reminders","op":"complete","id":"r1","done":false})"),
        nlohmann::json::parse(R"({"action":"reminders","op":"complete","id":"r1","done":true})"),
        nlohmann::json::parse(R"({"action":"typing","op":"select","range":{}})"),
        nlohmann::json::parse(R"({"action":"typing","op":"select","range":{"start":1,"length":2}})"),
        nlohmann::json::parse(R"({"action":"typing","op":"replace","range":{"start":0,"length":3},"text":"","expect":"5"})"),
        nlohmann::json::parse(R"({"action":"typing","op":"replace","range":{},"text":"42"})"),
        nlohmann::json::parse(R"({"action":"typing","op":"replace","range":{"start":2},"text":"x"})"),
    };
    std::vector<nlohmann::json> calls;
    for (const auto& body : posted)
        if (body.value("action", "") != "log" && body.value("action", "") != "editingText")
            calls.push_back(body);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(delivered, (std::vector<std::string> { "send auto", "send person" }));

    EXPECT_EQ(report["storeOn"], nlohmann::json::parse(R"(["n"])"));
    EXPECT_EQ(report["list"], nlohmann::json::parse(R"(["timer", "thrower", "lists"])"));
    EXPECT_EQ(report["all"], nlohmann::json::parse("[1, 2, 3]"));
    EXPECT_EQ(report["first"], "thrower");
    EXPECT_EQ(report["some"], true);
    EXPECT_EQ(report["margin"], "7px");
    EXPECT_EQ(report["tokens"], ":root { --zelk-test: 1; }");

    std::vector<std::string> logs;
    for (const auto& body : posted)
        if (body.value("action", "") == "log")
            logs.push_back(body.value("message", ""));
    ASSERT_EQ(logs.size(), 3u) << nlohmann::json(logs).dump();
    EXPECT_EQ(logs[0].rfind("error: [feature broken] main.js: ", 0), 0u) << logs[0];
    EXPECT_NE(logs[0].find(" @2"), std::string::npos) << "with its line: " << logs[0];
    EXPECT_EQ(logs[1].rfind("error: [feature late] main.js: ", 0), 0u) << logs[1];
    EXPECT_NE(logs[1].find(" @2"), std::string::npos) << "with its line: " << logs[1];
    EXPECT_EQ(logs[2], "error: [feature thrower] row(): boom");
}

// What no JSON can hold never leaves the page: each such call is refused at
// once with a sentence, and a proxy of plain data passes as its data.
TEST_F(PageAPITest, CallsWithValuesNoJSONHoldsAreRefusedWithASentence)
{
    auto folder = home.path() / "apps" / "anything";
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><body><p id="p">x</p><script>
(async () => {
  const r = {};
  const answer = (promise) => promise.then((value) => 'answered ' + JSON.stringify(value), (error) => error.message);
  const cyclic = { name: 'loop' };
  cyclic.self = cyclic;
  const revocable = Proxy.revocable({ a: 1 }, {});
  revocable.revoke();
  r.fn = await answer(zelk.store.put('notes', { run: () => 1 }));
  r.symbolField = await answer(zelk.prefs.set('units', { s: Symbol('s') }));
  r.node = await answer(zelk.store.put('notes', { at: document.getElementById('p') }));
  r.cyclic = await answer(zelk.store.put('notes', cyclic));
  r.revoked = await answer(zelk.store.put('notes', revocable.proxy));
  r.proxy = await answer(zelk.store.put('notes', new Proxy({ a: 1 }, {}), { id: 'proxied' }));
  r.big = await answer(zelk.store.put('notes', 'x'.repeat(2 * 1024 * 1024)));
  zelk.post('report', { results: r });
})();
</script></body></html>)HTML");

    Controller controller(folder, Controller::Style::Window, kind, "anything");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 30s)) << "the page never reported";

    const std::string tail = ", which can't reach the app: pass text, numbers, true/false, null, lists and objects";
    EXPECT_EQ(report["fn"], "store.put: its arguments hold a function" + tail);
    EXPECT_EQ(report["symbolField"], "prefs.set: its arguments hold a symbol" + tail);
    EXPECT_EQ(report["node"], "store.put: its arguments hold a page element" + tail);
    EXPECT_EQ(report["cyclic"], "store.put: its arguments hold a value that refers to itself or can't be read" + tail);
    EXPECT_EQ(report["revoked"], "store.put: its arguments hold a value that refers to itself or can't be read" + tail);
    EXPECT_EQ(report["proxy"], "answered true");
    EXPECT_EQ(report["big"],
        "store.put: a document holds at most 1.0 MB of JSON and this one has 2.0 MB: keep large things in files, or split them over "
        "several documents");

    std::vector<nlohmann::json> stores;
    for (const auto& body : posted)
        if (body.value("action", "") == "store")
            stores.push_back(body);
    ASSERT_EQ(stores.size(), 1u) << "only the proxy's data reached the host";
    EXPECT_EQ(stores[0], nlohmann::json::parse(R"({"action":"store","op":"put","collection":"notes","data":{"a":1},"id":"proxied","__zelkOwnEvent":true})"));
}

TEST_F(PageAPITest, ALongAnswerReachesThePageWhole)
{
    auto folder = home.path() / "apps" / "anything";
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><body><script>
(async () => {
  const r = {};
  const answer = await zelk.post('long');
  r.n = answer.n;
  r.whole = answer.text === 'a\u00e9\u{1F600}\u20ac'.repeat(120000);
  r.length = answer.text.length;
  // Its parts were taken once: none is kept.
  r.partAgain = await zelk.post('answerPart', { id: 1, index: 1 }).then(() => 'answered', (error) => error.message);
  zelk.post('report', { results: r });
})();
</script></body></html>)HTML");

    Controller controller(folder, Controller::Style::Window, kind, "anything");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 30s)) << "the page never reported";
    EXPECT_EQ(report["n"], 7);
    EXPECT_EQ(report["whole"], true) << report.dump();
    EXPECT_EQ(report["partAgain"], "that part of the answer is no longer kept");
    for (const auto& body : posted)
        EXPECT_NE(body.value("action", ""), "answerPart") << "the parts are the page's own, not an app's call";
}

} // namespace
