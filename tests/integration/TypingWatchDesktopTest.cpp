#include "bridge/BridgeDispatcher.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/OtherWindows.h"
#include "support/TestFiles.h"
#include "system/TypingWatch.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using sys::TypingWatch;

// The app "typist" with the typing access, its page keeping every `typing`
// event with the time it came; other programs on the accessibility bus.
struct TypingWatchDesktopTest : testing::Test, test::DesktopEnvironment {
    TypingWatchDesktopTest()
        : DesktopEnvironment("app.zelkai.TypingWatchTest",
            R"({"CFBundleIdentifier":"app.zelkai.TypingWatchTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        bridge::installBridge();
        kind.id = "typist";
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "typist" });
    }
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        auto folder = home.path() / "apps" / "typist";
        test::writeFile(folder / "index.html",
            "<!doctype html><html><body><script>window.typed = [];"
            "addEventListener('zelk:typing', e => typed.push({at: Date.now(), detail: e.detail}));"
            "zelk.ready();</script></body></html>");
        host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" } });
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "typist");
        controller->clearWebCache();
        typist = controller.get();
        host::AppControllers::shared().addController("typist", std::move(controller));
        typist->presentWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(typist->webView().view(), "window.typed.length") == "0"; }, 60s));
    }
    void TearDown() override
    {
        for (int pid : programs)
            test::endProgram(pid);
    }

    // Starts a program with the accessibility bridge on (the desktop of the
    // tests has it off for everything else); waits until `ready`.
    int start(std::vector<std::string> arguments, const std::function<bool()>& ready)
    {
        std::vector<gchar*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        gchar** environment = g_environ_unsetenv(g_get_environ(), "NO_AT_BRIDGE");
        GPid pid = 0;
        bool started = g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr);
        g_strfreev(environment);
        EXPECT_TRUE(started) << arguments[0];
        if (!started)
            return 0;
        programs.push_back(pid);
        EXPECT_TRUE(test::runMainLoopUntil(ready, 60s)) << arguments[0] << " never got ready";
        return pid;
    }
    // The entry helper's form, its entry with the keyboard; its window.
    std::uint64_t startForm()
    {
        auto log = home.path() / ("form-" + std::to_string(programs.size()) + ".log");
        start({ ZELKAI_ENTRY_HELPER, log.string(), "form" }, [&] { return !test::helperWindow(log).empty(); });
        auto window = std::stoull(test::helperWindow(log));
        bringToFront(window);
        return window;
    }
    void bringToFront(std::uint64_t window)
    {
        platform.otherWindows().activateWindow(window);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == window; }));
    }
    // Waits until the field the watcher would read holds the text.
    bool fieldHolds(const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto field = TypingWatch::shared().focusedField();
            return field && field->text == text;
        }, 30s);
    }
    std::vector<json> typed() { return json::parse(test::evaluateInPage(typist->webView().view(), "JSON.stringify(window.typed)")).get<std::string>() == "" ? std::vector<json> {} : json::parse(json::parse(test::evaluateInPage(typist->webView().view(), "JSON.stringify(window.typed)")).get<std::string>()).get<std::vector<json>>(); }
    // Runs the loop until the page has heard `count` events; what it heard.
    std::vector<json> heardAtLeast(size_t count, std::chrono::milliseconds wait = 20s)
    {
        test::runMainLoopUntil([&] { return typed().size() >= count; }, wait);
        return typed();
    }
    static long long nowMilliseconds()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    registry::ZelkAIApps::Kind kind;
    Controller* typist = nullptr;
    std::vector<int> programs;
};

TEST_F(TypingWatchDesktopTest, AnEditorsTextIsCountedInUtf16UnitsUpToTheLongest)
{
    // mousepad, a third-party editor: its text view is the field.
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        { std::string(20000, 'a'), true },
        { std::string(20001, 'a'), false },
    };
    for (const auto& c : cases) {
        auto file = home.path() / ("text-" + std::to_string(c.text.size()) + ".txt");
        test::writeFile(file, c.text);
        int pid = start({ "mousepad", "--disable-server", file.string() }, [&] {
            auto front = platform.application().frontmostApplication();
            return front && !front->isThisProgram && front->processId != getpid()
                && TypingWatch::shared().focusedField().has_value() == c.read && (!c.read || TypingWatch::shared().focusedField()->text == c.text);
        });
        EXPECT_NE(pid, 0);
        EXPECT_EQ(TypingWatch::shared().focusedField().has_value(), c.read) << c.text.size();
        test::endProgram(pid);
    }

    // "a😀b": the bus counts characters, the page UTF-16 units.
    auto file = home.path() / "emoji.txt";
    test::writeFile(file, "a😀b");
    start({ "mousepad", "--disable-server", file.string() }, [&] { return fieldHolds("a😀b"); });
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+Home", "Right", "shift+Right" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto field = TypingWatch::shared().focusedField();
        return field && field->selectionLength > 0;
    }));
    auto field = TypingWatch::shared().focusedField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->selectionStart, 1);
    EXPECT_EQ(field->selectionLength, 2);
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+End" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto at = TypingWatch::shared().focusedField();
        return at && at->selectionStart == 4 && at->selectionLength == 0;
    }));
}

TEST_F(TypingWatchDesktopTest, ThisProgramsWindowAndAButtonAreNoField)
{
    auto window = startForm();
    ASSERT_TRUE(fieldHolds(""));
    // Our own window in front.
    typist->presentWindow();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() != window; }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !TypingWatch::shared().focusedField(); }));
    // The helper's button.
    bringToFront(window);
    ASSERT_TRUE(fieldHolds(""));
    ASSERT_TRUE(test::xdotool({ "key", "Tab", "Tab" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !TypingWatch::shared().focusedField(); }));
}

} // namespace
