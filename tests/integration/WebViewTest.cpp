#include "integration/DesktopFixture.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindowBackend.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

namespace {

struct WebViewTest : testing::Test {
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    test::ScopedTempHome home;
};

// One page holds many cases; it reports them all in one "done" message.
TEST_F(WebViewTest, PageMessagesScriptsAndTheConfinedScheme)
{
    auto folder = home.path() / "apps" / "notes";
    test::writeFile(home.path() / "apps" / "secret.txt", "outside");
    test::writeFile(folder / "data.txt", "inside");
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><body><iframe src="frame.html"></iframe><script>
const post = (body) => window.webkit.messageHandlers.zelk.postMessage(body);
async function run() {
  const results = {};
  results.injected = window.__injected === 'main+all';
  results.echo = await post({ action: 'echo', text: 'say "hi" \'there\' \\ <\/script>' });
  try { await post({ action: 'nope' }); results.reject = 'resolved'; } catch (e) { results.reject = e.message; }
  results.inside = await fetch('data.txt').then(r => r.text()).catch(e => 'failed');
  results.outside = await fetch('../secret.txt').then(r => r.text()).catch(e => 'failed');
  results.encodedOutside = await fetch('%2e%2e/secret.txt').then(r => r.text()).catch(e => 'failed');
  await new Promise(r => setTimeout(r, 50));
  results.frameInjected = window.frames[0].__injected || null;
  post({ action: 'done', results });
}
run();
</script></body></html>)HTML");
    test::writeFile(folder / "frame.html", "<!doctype html><p>frame</p>");

    platform::gtk::GtkWebViewFactory factory(home.path() / "rules");
    auto view = factory.createWebView();
    platform::gtk::GtkWindowBackend window;
    window.setContent(*view);
    window.setFrame({ 100, 100, 400, 300 });
    window.show();

    view->addUserScript({ "window.__injected = 'main+';", platform::InjectionFrames::MainFrameOnly });
    view->addUserScript({ "window.__injected = (window.__injected || '') + 'all';", platform::InjectionFrames::All });

    nlohmann::json results;
    std::vector<std::string> actions;
    view->addScriptMessageHandler("zelk", [&](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        auto body = nlohmann::json::parse(message.bodyJSON);
        std::string action = body.value("action", "");
        actions.push_back(action);
        if (action == "echo")
            reply->resolve(nlohmann::json({ { "text", body["text"] } }).dump());
        else if (action == "done") {
            results = body["results"];
            reply->resolve("true");
        } else
            reply->reject("unknown action: " + action);
    });
    bool loaded = false;
    view->onLoadFinished = [&] { loaded = true; };
    view->loadAppPage(folder, "index.html");

    ASSERT_TRUE(test::runMainLoopUntil([&] { return !results.is_null(); })) << "page never reported; actions: " << nlohmann::json(actions).dump();
    EXPECT_TRUE(loaded);
    EXPECT_EQ(view->url().rfind("zelk-app://", 0), 0u);
    EXPECT_EQ(results["injected"], true);
    EXPECT_EQ(results["frameInjected"], "all");
    EXPECT_EQ(results["echo"]["text"], "say \"hi\" 'there' \\ </script>");
    EXPECT_EQ(results["reject"], "unknown action: nope");
    EXPECT_EQ(results["inside"], "inside");
    EXPECT_EQ(results["outside"], "failed");
    EXPECT_EQ(results["encodedOutside"], "failed");

    // Values reach scripts as arguments, never spliced into script text.
    std::optional<core::Result<std::string>> evaluated, called;
    view->evaluateScript("({ sum: 1 + 2, title: document.title })", [&](core::Result<std::string> r) { evaluated = r; });
    view->callAsyncFunction("return name + '|' + detail.quote + '|' + count;",
        nlohmann::json({ { "name", "x'); alert(1); ('" }, { "detail", { { "quote", "\"" } } }, { "count", 3 } }).dump(),
        [&](core::Result<std::string> r) { called = r; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return evaluated && called; }));
    ASSERT_TRUE(evaluated->has_value()) << evaluated->error().message();
    EXPECT_EQ(nlohmann::json::parse(evaluated->value())["sum"], 3);
    ASSERT_TRUE(called->has_value()) << called->error().message();
    EXPECT_EQ(nlohmann::json::parse(called->value()), "x'); alert(1); ('|\"|3");

    std::optional<core::Result<std::string>> failed;
    view->evaluateScript("throw new Error('boom')", [&](core::Result<std::string> r) { failed = r; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return failed.has_value(); }));
    ASSERT_FALSE(failed->has_value());
    EXPECT_NE(failed->error().message().find("boom"), std::string::npos);

    std::optional<core::Result<std::string>> png;
    view->snapshot([&](core::Result<std::string> r) { png = r; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return png.has_value(); }));
    ASSERT_TRUE(png->has_value()) << png->error().message();
    EXPECT_EQ(png->value().substr(1, 3), "PNG");
}

TEST_F(WebViewTest, ContentRuleListBlocksMatchingLoads)
{
    auto folder = home.path() / "apps" / "offline";
    test::writeFile(folder / "data.txt", "inside");
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><script>
fetch('data.txt').then(r => r.text()).catch(e => 'blocked').then(v => window.webkit.messageHandlers.zelk.postMessage(v));
</script>)HTML");

    platform::gtk::GtkWebViewFactory factory(home.path() / "rules");
    std::optional<core::Result<std::shared_ptr<platform::ContentRuleList>>> compiled;
    factory.compileContentRuleList("TestBlockData", R"([{"trigger":{"url-filter":"data\\.txt"},"action":{"type":"block"}}])",
        [&](auto result) { compiled = std::move(result); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return compiled.has_value(); }));
    ASSERT_TRUE(compiled->has_value()) << compiled->error().message();

    std::optional<core::Result<std::shared_ptr<platform::ContentRuleList>>> broken;
    factory.compileContentRuleList("Broken", "not json", [&](auto result) { broken = std::move(result); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return broken.has_value(); }));
    EXPECT_FALSE(broken->has_value());

    auto view = factory.createWebView();
    view->addContentRuleList(compiled->value());
    std::string answer;
    view->addScriptMessageHandler("zelk", [&](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        answer = nlohmann::json::parse(message.bodyJSON).get<std::string>();
        reply->resolve("null");
    });
    view->loadAppPage(folder, "index.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "blocked");
}

// This process's script engine runs without its compilers and WebAssembly. Its options can be
// set only before its first context exists: a view made after values came
// back must leave them alone rather than crash the program.
TEST_F(WebViewTest, ViewsMadeAfterScriptValuesLeaveTheEngineAlone)
{
    platform::gtk::GtkWebViewFactory factory(home.path() / "rules");
    auto loaded = [](platform::WebView& view, const std::string& html) {
        bool finished = false;
        view.onLoadFinished = [&] { finished = true; };
        view.loadHTMLString(html);
        bool done = test::runMainLoopUntil([&] { return finished; });
        view.onLoadFinished = nullptr;
        return done;
    };
    auto first = factory.createWebView();
    ASSERT_TRUE(loaded(*first, "<!doctype html><p>first</p>"));
    std::optional<core::Result<std::string>> before;
    first->evaluateScript("[1, 2, 3].map(x => x * 2)", [&](core::Result<std::string> r) { before = std::move(r); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return before.has_value(); }));
    ASSERT_TRUE(before->has_value()) << before->error().message();
    EXPECT_EQ(nlohmann::json::parse(before->value()), nlohmann::json({ 2, 4, 6 }));

    auto second = factory.createWebView();
    ASSERT_TRUE(loaded(*second, "<!doctype html><p>second</p>"));
    std::optional<core::Result<std::string>> after;
    second->callAsyncFunction("return document.body.textContent + n;", R"({"n": 2})", [&](core::Result<std::string> r) { after = std::move(r); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return after.has_value(); }));
    ASSERT_TRUE(after->has_value()) << after->error().message();
    EXPECT_EQ(nlohmann::json::parse(after->value()), "second2");

    for (const char* option : { JSC_OPTIONS_USE_JIT, "useWasm" }) {
        gboolean on = TRUE;
        ASSERT_TRUE(jsc_options_get_boolean(option, &on)) << option;
        EXPECT_FALSE(on) << option;
    }
}

} // namespace
