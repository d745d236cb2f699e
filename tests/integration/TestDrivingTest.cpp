#include "bridge/BridgeDispatcher.h"
#include "builder/ExperienceTestServer.h"
#include "builder/TestToolCatalogue.h"
#include "builder/TestTools.h"
#include "core/Base64.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/Projects.h"
#include "support/McpClient.h"
#include "support/TestFiles.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// A field, a button, an empty element and a button under a veil; the page
// notes every key-down and every click.
constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0">
<input id="field" style="position:absolute; left:10px; top:10px; width:200px; height:24px">
<button id="btn" style="position:absolute; left:10px; top:60px; width:80px; height:30px">Go</button>
<span id="empty" style="position:absolute; left:10px; top:110px"></span>
<button id="under" style="position:absolute; left:120px; top:60px; width:80px; height:30px">Under</button>
<div id="veil" class="a  b" style="position:absolute; left:110px; top:50px; width:120px; height:60px"></div>
<script>
window.keys = [];
window.clicks = [];
document.addEventListener('keydown', (e) => keys.push({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey }));
document.addEventListener('click', (e) => clicks.push(e.target.id));
zelk.ready();
</script></body></html>)HTML";

struct TestDrivingTest : testing::Test, test::DesktopEnvironment {
    TestDrivingTest()
        : DesktopEnvironment("app.zelkai.TestDrivingTest", R"({"CFBundleIdentifier":"app.zelkai.TestDrivingTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        kind.id = "tried";
        kind.name = "Tried";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<host::ExperienceApp>(controller, id); };
        bridge::installBridge();
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    std::vector<std::string> press(Controller& controller, std::vector<std::string> entries)
    {
        std::optional<std::vector<std::string>> problems;
        controller.testPress(entries, [&](std::vector<std::string> log) { problems = std::move(log); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return problems.has_value(); }, 20s)) << "the presses never finished";
        // Let the page handle the last events.
        test::runMainLoopUntil([] { return false; }, 300ms);
        return problems.value_or(std::vector<std::string> { "no answer" });
    }

    std::pair<std::string, bool> eval(Controller& controller, const std::string& script, std::optional<std::string> target = std::nullopt)
    {
        std::optional<std::pair<std::string, bool>> answer;
        controller.testEval(script, target, [&](std::string text, bool isError) { answer.emplace(text, isError); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, 20s)) << "no answer to " << script;
        return answer.value_or(std::pair<std::string, bool> { "no answer", true });
    }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(TestDrivingTest, AScriptDrivesARealPageByKeysAndClicksAndReadsItBack)
{
    auto folder = home.path() / "apps" / "tried";
    test::writeFile(folder / "index.html", kPage);
    test::writeFile(folder / "app.json", R"({"width":400,"height":300})");
    Controller controller(folder, Controller::Style::Window, kind, "tried");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << "the page never became ready";
    controller.armTest(std::nullopt);

    EXPECT_EQ(press(controller, { "a" }), std::vector<std::string> { "The app's window is not open: call try first." });

    // "try": a launched check shows the window and pictures the page.
    std::optional<host::CheckResult> checked;
    controller.checkPage(true, true, { 0, 0, 0, 0 }, [&](host::CheckResult result) { checked = std::move(result); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return checked.has_value(); }, 30s)) << "the check never answered";
    EXPECT_TRUE(checked->loaded);
    EXPECT_TRUE(controller.window().isVisible());
    ASSERT_TRUE(checked->screenshot);
    EXPECT_EQ(*checked->screenshot, folder / ".support" / "screenshot.png");
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(checked->screenshot->c_str(), &error);
    ASSERT_TRUE(picture) << (error ? error->message : "not a picture");
    EXPECT_GT(gdk_pixbuf_get_width(picture), 100);
    g_object_unref(picture);

    EXPECT_TRUE(press(controller, { "click:#field", "type:Hé", "cmd+shift+enter", "click:#btn" }).empty());
    EXPECT_EQ(eval(controller, "return document.querySelector('#field').value"), (std::pair<std::string, bool> { "\"Hé\"", false }));
    auto keys = nlohmann::json::parse(eval(controller, "return keys").first);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), (nlohmann::json { { "key", "Enter" }, { "ctrl", true }, { "shift", true } }));
    EXPECT_EQ(keys.front(), (nlohmann::json { { "key", "H" }, { "ctrl", false }, { "shift", true } }));

    auto problems = press(controller, { "click:#missing", "click:div[", "click:#empty", "click:#under" });
    EXPECT_EQ(problems, (std::vector<std::string> { "Nothing matches #missing", "Not a CSS selector: div[", "#empty is not visible",
                            "The click on #under landed on div#veil.a.b, which is on top of it" }));
    EXPECT_EQ(eval(controller, "return clicks"), (std::pair<std::string, bool> { R"(["field","btn","veil"])", false }))
        << "the covered button's click lands on the veil";

    // Scripts: answers, things that are no JSON, failures and targets.
    struct Case {
        std::string script;
        std::optional<std::string> target;
        std::string text;
        bool isError;
    };
    const Case cases[] = {
        { "return 3", std::nullopt, "3", false },
        { "return { a: [1, 'b'] }", "main", R"({"a":[1,"b"]})", false },
        { "document.title = 'x'", std::nullopt, "undefined", false },
        { "return document.body", std::nullopt, "[object HTMLBodyElement]", false },
        { "return 1", "sidebar", "Error: no surface sidebar open", true },
        { "return 1", "background", "Error: this app has no background.js running", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(controller, c.script, c.target), (std::pair<std::string, bool> { c.text, c.isError })) << c.script;
    auto thrown = eval(controller, "throw new Error('nope')");
    EXPECT_TRUE(thrown.second);
    EXPECT_EQ(thrown.first.rfind("Error: ", 0), 0u) << thrown.first;
    EXPECT_NE(thrown.first.find("nope"), std::string::npos) << thrown.first;

    controller.endTest();
    controller.tearDown();
}

// The agent's road: a real MCP client drives a project's piece in a real
// window through the test server and reads back what happened.
TEST_F(TestDrivingTest, AnMcpClientTriesPressesEvaluatesAndCopiesInARealAppWindow)
{
    auto project = registry::newProject();
    auto appId = host::addNewApp(project, "app");
    ASSERT_TRUE(appId);
    // The agent writes the piece's page over its default one; try loads it.
    test::writeFile(registry::projectFolderURL(project) / "app" / "index.html", kPage);
    defaults.set("ZelkAICurrentApp", *appId);

    builder::TestTools tools(loop);
    builder::ExperienceTestServer server(loop, builder::testToolList(), &tools);
    auto config = server.startTestServer(home.path() / "support");
    ASSERT_TRUE(config);
    nlohmann::json calls = nlohmann::json::array({
        { { "name", "try" }, { "arguments", { { "piece", "App" } } } },
        { { "name", "press" }, { "arguments", { { "keys", { "click:#btn", "click:#missing" } } } } },
        { { "name", "eval" }, { "arguments", { { "js", "return clicks" } } } },
        { { "name", "copy" }, { "arguments", { { "text", "hi" } } } },
    });
    auto report = test::runMcpClient([](const std::function<bool()>& done) { return test::runMainLoopUntil(done, 120s); }, *config, calls);
    ASSERT_TRUE(report.is_object());
    ASSERT_EQ(report["calls"].size(), 4u) << report.dump();

    auto& tried = report["calls"][0];
    EXPECT_EQ(tried["isError"], false) << tried.dump();
    ASSERT_GE(tried["content"].size(), 3u) << tried.dump();
    auto summary = nlohmann::json::parse(tried["content"][0]["text"].get<std::string>());
    EXPECT_EQ(summary["loaded"], true);
    EXPECT_EQ(summary["windowOpen"], true);
    EXPECT_EQ(tried["content"][1], (nlohmann::json { { "type", "text" }, { "text", "Main window:" } }));
    EXPECT_EQ(tried["content"][2]["type"], "image");
    EXPECT_EQ(tried["content"][2]["mimeType"], "image/png");
    auto png = core::decodeBase64(tried["content"][2]["data"].get<std::string>());
    ASSERT_TRUE(png);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr));
    EXPECT_GT(gdk_pixbuf_get_width(gdk_pixbuf_loader_get_pixbuf(loader)), 100);
    g_object_unref(loader);

    auto& pressed = report["calls"][1];
    EXPECT_EQ(pressed["isError"], true) << "a selector that finds nothing is an error of the report";
    auto pressSummary = nlohmann::json::parse(pressed["content"][0]["text"].get<std::string>());
    EXPECT_EQ(pressSummary["errors"], nlohmann::json::array({ "Nothing matches #missing" }));
    EXPECT_EQ(report["calls"][2], (nlohmann::json { { "content", { { { "type", "text" }, { "text", R"(["btn"])" } } } }, { "isError", false } }));
    auto& copied = report["calls"][3];
    auto copySummary = nlohmann::json::parse(copied["content"][0]["text"].get<std::string>());
    EXPECT_EQ(copySummary["loaded"], true);
    auto* controller = host::AppControllers::shared().cachedController(*appId);
    ASSERT_TRUE(controller);
    EXPECT_TRUE(controller->isTesting());
    EXPECT_EQ(controller->testClipboard(), "hi");
    tools.endTestSessions();
    EXPECT_FALSE(controller->isTesting());
}

// run_now leaves the test and runs the agent's script in the real page.
TEST_F(TestDrivingTest, RunNowRunsAScriptForRealInTheRealPage)
{
    auto project = registry::newProject();
    auto appId = host::addNewApp(project, "app");
    ASSERT_TRUE(appId);
    test::writeFile(registry::projectFolderURL(project) / "app" / "index.html", kPage);
    host::ExperienceSettings(*appId).setAppSetting(host::ExperienceSettings::kName, "Runner");
    defaults.set("ZelkAICurrentApp", *appId);

    builder::TestTools tools(loop);
    auto call = [&tools](const std::string& name, const nlohmann::json& arguments) {
        std::optional<std::pair<std::string, bool>> answer;
        tools.callTestTool(name, arguments, [&answer](nlohmann::json content, bool isError) {
            answer.emplace(content.at(0).value("text", ""), isError);
        });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, 30s)) << "no answer to " << name;
        return answer.value_or(std::pair<std::string, bool> { "no answer", true });
    };
    ASSERT_FALSE(call("try", nlohmann::json::object()).second);
    auto* controller = host::AppControllers::shared().cachedController(*appId);
    ASSERT_TRUE(controller && controller->isTesting());

    struct Case {
        std::string body;
        std::string answer;
        bool isError;
    };
    const std::vector<Case> cases {
        { "document.querySelector('#btn').click(); return {clicks, sum: 40 + 2}", R"(Ran for real in Runner: {"clicks":["btn"],"sum":42})", false },
        { "await 0", "Ran for real in Runner: undefined", false },
        { "throw new Error('no feed')", "Error (for real): Error: no feed", true },
    };
    for (const auto& c : cases) {
        auto [text, isError] = call("run_now", { { "js", c.body } });
        EXPECT_EQ(text, c.answer) << c.body;
        EXPECT_EQ(isError, c.isError) << c.body;
    }
    EXPECT_FALSE(controller->isTesting()) << "the run is for real";
    auto pressed = call("press", { { "keys", { "a" } } });
    EXPECT_EQ(pressed.first, "No test running (it ends after 60 s without tools): call try first.");

    auto started = std::chrono::steady_clock::now();
    auto slow = call("run_now", { { "js", "await new Promise((done) => setTimeout(done, 5000)); return 1" }, { "wait", 1 } });
    EXPECT_EQ(slow.first, "Still running after 1 s (pass `wait`, up to 120).");
    EXPECT_TRUE(slow.second);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

} // namespace
