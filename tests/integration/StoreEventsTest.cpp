#include "bridge/BridgeDispatcher.h"
#include "files/StoreFamily.h"
#include "host/AppControllers.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "registry/Projects.h"
#include "support/LogCapture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// Each page notes the store changes it hears, through the page API's own
// listener for the collection.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
window.heard = [];
zelk.store.on('notes', (detail) => window.heard.push(detail));
zelk.store.on('other', (detail) => window.heard.push({ wrong: detail }));
zelk.ready();
</script></body></html>)HTML";

// Apps of the "anything" kind in real WebKitGTK with the store action
// installed: "anything-2" and "anything-3" are the pieces of one project,
// "anything-4" is alone.
struct StoreEventsTest : testing::Test, test::DesktopEnvironment {
    StoreEventsTest()
        : DesktopEnvironment("app.zelkai.StoreEventsTest",
            R"({"CFBundleIdentifier":"app.zelkai.StoreEventsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
        // The store's test copies stay inside this test's home.
        paths.temporary = home.path() / "tmp";
        std::filesystem::create_directories(paths.temporary);
        auto project = registry::newProject();
        registry::addAppToProject("anything-2", "writer", project, registry::FolderNaming::KeepName);
        registry::addAppToProject("anything-3", "reader", project, registry::FolderNaming::KeepName);
        bridge::installBridge();
        files::installStoreFamily(bridge::BridgeDispatcher::shared());
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The app's controller with its main page loaded and ready.
    Controller& loadedApp(const std::string& appId)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        std::filesystem::create_directories(controller.folder());
        std::ofstream(controller.folder() / "index.html") << kPage;
        controller.clearWebCache();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << appId << " never became ready";
        return controller;
    }

    // Loads the page into the app's background page as well.
    host::ZelkWebView& loadBackgroundPage(Controller& controller)
    {
        std::ofstream(controller.folder() / "background.html") << kPage;
        controller.setBackgroundWebView(controller.makeWebView(controller.backgroundPanel().window(), Controller::BecomesKey::No,
            Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
        auto& view = *controller.backgroundWebView();
        controller.installPageScripts(view);
        view.view().loadAppPage(controller.folder(), "background.html");
        EXPECT_TRUE(waitFor(view, "Array.isArray(window.heard)", true)) << "the background page never loaded";
        return view;
    }

    // The JSON of a script's value in the page, or the failure's sentence.
    std::string evaluate(host::ZelkWebView& view, const std::string& script)
    {
        return test::evaluateInPage(view.view(), script);
    }
    json value(host::ZelkWebView& view, const std::string& script)
    {
        auto text = evaluate(view, script);
        auto parsed = json::parse(text, nullptr, false);
        return parsed.is_discarded() ? json(text) : parsed;
    }
    bool waitFor(host::ZelkWebView& view, const std::string& script, const json& expected)
    {
        return test::runMainLoopUntil([&] { return value(view, script) == expected; }, 20s);
    }
    // Runs a page call and waits for its settled value: the answer, or
    // {"refused": sentence}.
    json pageCall(host::ZelkWebView& view, const std::string& call)
    {
        evaluate(view, "window.answer = undefined; " + call
                + ".then((v) => { window.answer = { value: v === undefined ? null : v }; },"
                  " (e) => { window.answer = { refused: String(e && e.message || e) }; }); 0");
        test::runMainLoopUntil([&] { return value(view, "window.answer !== undefined") == true; }, 20s);
        auto answer = value(view, "window.answer");
        return answer.contains("value") ? answer["value"] : answer;
    }

    test::LogCapture log;
};

TEST_F(StoreEventsTest, APutInOnePieceReachesTheOtherPiecesPagesWhichThenListIt)
{
    auto& writer = loadedApp("anything-2");
    auto& reader = loadedApp("anything-3");
    auto& outsider = loadedApp("anything-4");
    auto& background = loadBackgroundPage(reader);

    // Text beyond ASCII, up to four bytes a character, comes back as it went.
    auto stored = pageCall(writer.webView(), "zelk.store.put('notes', { text: 'milk — Milch, 牛奶 🥛' }, { id: 'n1', shape: 2 })");
    ASSERT_TRUE(stored.is_object()) << stored;
    EXPECT_EQ(stored["id"], "n1");
    EXPECT_EQ(stored["data"], json({ { "text", "milk — Milch, 牛奶 🥛" } }));
    EXPECT_EQ(stored["shape"], 2);

    const json put = json::array({ { { "collection", "notes" }, { "id", "n1" }, { "change", "put" } } });
    EXPECT_TRUE(waitFor(reader.webView(), "window.heard", put)) << evaluate(reader.webView(), "JSON.stringify(window.heard)");
    EXPECT_TRUE(waitFor(background, "window.heard", put)) << evaluate(background, "JSON.stringify(window.heard)");
    EXPECT_TRUE(waitFor(writer.webView(), "window.heard", put)) << evaluate(writer.webView(), "JSON.stringify(window.heard)");

    auto listed = pageCall(reader.webView(), "zelk.store.list('notes')");
    ASSERT_TRUE(listed.is_array()) << listed;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], stored);
    EXPECT_EQ(pageCall(reader.webView(), "zelk.post('store', { op: 'get', collection: 'notes', id: 'n1' })"), stored);
    EXPECT_EQ(pageCall(reader.webView(), "zelk.store.get('notes', 'n2')"), nullptr);

    // The app outside the project heard nothing and holds nothing.
    EXPECT_EQ(value(outsider.webView(), "window.heard"), json::array());
    EXPECT_EQ(pageCall(outsider.webView(), "zelk.store.count('notes')"), 0);

    // A refusal rejects the page's promise with the sentence.
    EXPECT_EQ(pageCall(reader.webView(), "zelk.store.get('notes', 'a b')"),
        json({ { "refused", "store: an id is letters, digits, - or _ (up to 64)" } }));

    // The reader removes it; the writer hears the change.
    EXPECT_EQ(pageCall(reader.webView(), "zelk.store.remove('notes', 'n1')"), true);
    auto both = put;
    both.push_back({ { "collection", "notes" }, { "id", "n1" }, { "change", "remove" } });
    EXPECT_TRUE(waitFor(writer.webView(), "window.heard", both)) << evaluate(writer.webView(), "JSON.stringify(window.heard)");
    EXPECT_EQ(value(outsider.webView(), "window.heard"), json::array());
}

TEST_F(StoreEventsTest, AWritingPageHearsItsOwnWriteOnceAfterItsAnswer)
{
    auto& app = loadedApp("anything-4");
    auto& background = loadBackgroundPage(app);
    app.closeApp();
    for (auto* view : { &app.webView(), &background })
        evaluate(*view, "zelk.store.on('order', (d) => window.order.push('event ' + d.change + ' ' + d.id)); 0");
    for (auto* writing : { &app.webView(), &background }) {
        auto* other = writing == &background ? &app.webView() : &background;
        for (const std::string change : { "put", "remove" }) {
            SCOPED_TRACE(std::string(writing == &background ? "the background page's " : "the main page's ") + change);
            for (auto* view : { writing, other })
                evaluate(*view, "window.order = []; 0");
            auto call = change == "put" ? "zelk.store.put('order', 1, { id: 'x' })" : "zelk.store.remove('order', 'x')";
            evaluate(*writing, std::string(call) + ".then(() => window.order.push('answer')); 0");
            // The writer: the answer's continuation first, then the event; the app's other page: the event.
            const json heard = json::array({ "event " + change + " x" });
            EXPECT_TRUE(waitFor(*writing, "window.order", json::array({ "answer", "event " + change + " x" })))
                << evaluate(*writing, "JSON.stringify(window.order)");
            EXPECT_TRUE(waitFor(*other, "window.order", heard)) << evaluate(*other, "JSON.stringify(window.order)");
            // Once: a later answer comes after anything the host sent for the write.
            EXPECT_EQ(pageCall(*writing, "zelk.store.count('order')"), change == "put" ? 1 : 0);
            EXPECT_EQ(value(*writing, "window.order.length"), 2);
            EXPECT_EQ(value(*other, "window.order"), heard);
        }
    }
}

} // namespace
