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

} // namespace
