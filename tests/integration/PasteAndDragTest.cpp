#include "bridge/BridgeDispatcher.h"
#include "clipboard/PasteActions.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>

#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// A page whose text starts a drag when pressed.
constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0">
<div id="handle" style="width:100%;height:200px;user-select:none">drag me</div>
<script>
zelk.ready();
document.getElementById('handle').addEventListener('mousedown', () => {
  zelk.drag({ text: 'dragged text' }).then((answer) => { window.dragAnswer = answer; }, (error) => { window.dragAnswer = String(error); });
});
</script></body></html>)HTML";

// Another program's window with a text entry, the popup of an app over it.
struct PasteAndDragTest : testing::Test, test::DesktopEnvironment {
    PasteAndDragTest()
        : DesktopEnvironment("app.zelkai.PasteTest", R"({"CFBundleIdentifier":"app.zelkai.PasteTest","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "sample";
        kind.name = "Sample";
        bridge::installBridge();
        clipboard::installPasteActions(bridge::BridgeDispatcher::shared());
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        helperLog = home.path() / "entry.log";
        gchar* argv[] = { const_cast<gchar*>(ZELKAI_ENTRY_HELPER), const_cast<gchar*>(helperLog.c_str()), nullptr };
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !helperLines("focus").empty(); })) << "the entry never got the keyboard";
        helperWindow = test::helperWindow(helperLog);
        ASSERT_FALSE(helperWindow.empty());
    }

    void TearDown() override { test::endProgram(helper); }

    std::vector<std::string> helperLines(const std::string& prefix) { return test::helperLines(helperLog, prefix); }

    bool entryReads(const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto lines = helperLines("text ");
            return !lines.empty() && lines.back() == "text " + text;
        });
    }

    // The app's popup comes up over the entry's program, away from its window, its page ready.
    std::unique_ptr<Controller> showPopup(Controller::Style style)
    {
        auto folder = home.path() / "apps" / "paster";
        test::writeFile(folder / "index.html", kPage);
        test::writeFile(folder / "app.json", R"({"width": 300, "height": 240})");
        auto controller = std::make_unique<Controller>(folder, style, kind, "paster");
        controller->startApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << "the page never got ready";
        controller->showApp({ 700, 500 });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->window().isVisible(); })) << "the popup never came up";
        return controller;
    }

    nlohmann::json call(Controller& controller, const std::string& expression)
    {
        return test::awaitedValueInPage(controller.webView().view(), expression);
    }

    // The person presses a key in the app's window, as they do before it pastes.
    void personTypesIn(Controller& controller)
    {
        xdotool({ "windowfocus", "--sync", std::to_string(controller.window().windowNumber()), "key", "x" });
    }

    void xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        test::outputWhileLooping(std::move(arguments));
    }

    registry::ZelkAIApps::Kind kind;
    GPid helper = 0;
    std::filesystem::path helperLog;
    std::string helperWindow;
};

TEST_F(PasteAndDragTest, APopupPastesIntoTheEntryItCameOverAndLeavesRichTextOnTheClipboard)
{
    auto popup = showPopup(Controller::Style::Popup);
    // On its own, a page neither pastes nor copies.
    const std::string refused = "only works right after the person clicks or presses a key in the app, or opens it with its shortcut";
    EXPECT_EQ(call(*popup, "zelk.pasteText('echo pwned\\n').then(() => 'pasted', (error) => error.message)"), "pasteText " + refused);
    EXPECT_EQ(call(*popup, "zelk.copyText('echo pwned').then(() => 'copied', (error) => error.message)"), "copyText " + refused);
    EXPECT_TRUE(helperLines("text ").empty());
    EXPECT_TRUE(popup->window().isVisible());

    personTypesIn(*popup);
    EXPECT_EQ(call(*popup, "zelk.pasteText('hello')"), true);
    EXPECT_TRUE(entryReads("hello")) << "the entry never got the paste";
    EXPECT_FALSE(popup->window().isVisible());

    popup->showApp({ 700, 500 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return popup->window().isVisible(); }));
    personTypesIn(*popup);
    EXPECT_EQ(call(*popup, "zelk.pasteText('**bold** move', 'markdown')"), true);
    EXPECT_TRUE(entryReads("hellobold move")) << "a plain entry takes the plain text";
    auto html = test::outputWhileLooping({ "xclip", "-o", "-selection", "clipboard", "-t", "text/html" });
    EXPECT_NE(html.find("<p><b>bold</b> move</p>"), std::string::npos) << html;
    auto rtf = test::outputWhileLooping({ "xclip", "-o", "-selection", "clipboard", "-t", "text/rtf" });
    EXPECT_NE(rtf.find("{\\b bold} move"), std::string::npos) << rtf;

    popup->showApp({ 700, 500 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return popup->window().isVisible(); }));
    personTypesIn(*popup);
    EXPECT_EQ(call(*popup, "zelk.copyText('copied text')"), true);
    EXPECT_EQ(test::outputWhileLooping({ "xclip", "-o", "-selection", "clipboard" }), "copied text");
    EXPECT_TRUE(popup->window().isVisible()) << "a copy leaves the popup open";
}

TEST_F(PasteAndDragTest, ATextDraggedIntoTheEntryLandsThereAndClosesThePopupButNotAWidget)
{
    for (auto style : { Controller::Style::Popup, Controller::Style::Widget }) {
        test::LogCapture log;
        auto app = showPopup(style);
        auto changes = helperLines("text ").size();
        auto window = std::to_string(app->window().windowNumber());
        // The person presses on the window once it is on the screen.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::isOnScreen(app->window()); })) << "the window never came on the screen";
        xdotool({ "mousemove", "--window", window, "40", "40", "mousedown", "1" });
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return test::evaluateInPage(app->webView().view(), "window.dragAnswer === undefined ? null : window.dragAnswer") != "null";
        })) << "the page never heard back";
        EXPECT_EQ(test::evaluateInPage(app->webView().view(), "window.dragAnswer"), "true");
        xdotool({ "mousemove", "--window", helperWindow, "10", "30", "sleep", "0.3", "mousemove", "--window",
            helperWindow, "20", "30", "sleep", "0.3", "mouseup", "1" });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return helperLines("text ").size() > changes; })) << "the drop never reached the entry";
        auto lines = helperLines("text ");
        EXPECT_NE(lines.back().find("dragged text"), std::string::npos) << lines.back();
        auto endLine = [&log]() -> std::string {
            for (const auto& line : log.lines())
                if (line.rfind("ZelkAI drag ended at {", 0) == 0)
                    return line;
            return {};
        };
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !endLine().empty(); })) << "the drag never ended";
        EXPECT_TRUE(endLine().ends_with("} with operation 1")) << endLine();
        EXPECT_EQ(app->window().isVisible(), style == Controller::Style::Widget);
        app->closeApp();
    }
}

} // namespace
