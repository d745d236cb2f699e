#include "app/ShortcutRecorder.h"

#include "app/KeyboardScript.h"
#include "support/TestEnvironment.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using app::ShortcutRecorder;

// What a recording gave: the text or nothing, per call of `done`.
using Results = std::vector<std::optional<std::string>>;

struct ShortcutRecorderTest : testing::Test {
    std::unique_ptr<ShortcutRecorder> start()
    {
        results.clear();
        return ShortcutRecorder::startShortcutRecorder(env.environment,
            [this](const std::optional<std::string>& text) { results.push_back(text); });
    }

    void focusProgramWindow()
    {
        window = env.platform.createWindow();
        window->show();
    }

    bool recording() { return env.environment.shared<app::ShortcutRecording>().isRecordingShortcut(); }
    void play(const std::string& script) { test::playKeys(env.platform.keyboard, env.loop, script); }

    test::TestEnvironment env;
    std::unique_ptr<platform::Window> window;
    Results results;
};

TEST_F(ShortcutRecorderTest, RecordsOneGesture)
{
    struct Case {
        const char* keys;
        bool ownWindow;
        Results expected; // empty: still recording
    };
    const Case cases[] = {
        { "+escape", true, { std::nullopt } },
        { "+alt +escape", true, { "option+escape" } },
        { "+delete", true, { "none" } },
        { "+forwarddelete", true, { "none" } },
        { "+ctrl +delete", true, { "ctrl+delete" } },
        { "+k", true, { "k" } },
        { "+shift +ctrl +alt +k", true, { "ctrl+option+shift+k" } },
        { "+ctrl +space", true, { "ctrl+space" } },
        { "+ctrl +return", true, { "ctrl+return" } },
        { "+f13", true, { "unknown" } },
        { "+fn +f1", true, { "f1" } },
        // Keys of other programs are not recorded; their modifiers are.
        { "+k -k", false, {} },
        { "+ctrl ~700 -ctrl", false, { "hold:ctrl" } },
        { "+ctrl ~600 -ctrl", true, { "hold:ctrl" } },
        { "+ctrl ~500 -ctrl", true, {} },
        { "+fn ~600 -fn", false, { "hold:fn" } },
        { "+alt -alt ~300 +alt -alt", false, { "double:option" } },
        { "+alt -alt ~500 +alt -alt", false, {} },
        { "+alt -alt ~500 +alt -alt ~300 +alt -alt", false, { "double:option" } },
        { "+rctrl -rctrl ~100 +ctrl -ctrl", false, { "double:ctrl" } },
        // The second tap is not Control: Option became the last tap.
        { "+ctrl -ctrl ~100 +alt -alt ~100 +ctrl -ctrl", false, {} },
        { "+ctrl -ctrl ~100 +alt -alt ~100 +alt -alt", false, { "double:option" } },
        { "+ctrl +shift -shift -ctrl", false, {} },
        { "+ctrl +shift -ctrl -shift", false, {} },
        { "+ctrl +shift ~700 -shift -ctrl", false, {} },
        { "+shift ~700 -shift", false, { "hold:shift" } },
    };
    for (const auto& c : cases) {
        window.reset();
        if (c.ownWindow)
            focusProgramWindow();
        auto recorder = start();
        EXPECT_TRUE(recording()) << c.keys;
        play(c.keys);
        EXPECT_EQ(results, c.expected) << c.keys;
        EXPECT_EQ(recording(), c.expected.empty()) << c.keys;
        EXPECT_EQ(recorder->isRecording(), c.expected.empty()) << c.keys;
        recorder.reset();
        // Whatever stayed held is let go before the next case.
        play("-ctrl -shift -alt -fn");
    }
}

TEST_F(ShortcutRecorderTest, DoneIsCalledOnceAndTheKeyGoesOn)
{
    focusProgramWindow();
    auto recorder = start();
    play("+k -k +j -j");
    EXPECT_EQ(results, (Results { "k" }));
    EXPECT_EQ(env.platform.keyboard.keysReachingWindow, (std::vector<std::uint32_t> { XK_k, XK_j }));
    EXPECT_EQ(env.platform.keyboard.monitorCount(), 0u);

    recorder->finishRecording("x");
    recorder->stopShortcutRecorder();
    EXPECT_EQ(results, (Results { "k" }));
    EXPECT_FALSE(recording());
}

TEST_F(ShortcutRecorderTest, StoppingCancels)
{
    auto recorder = start();
    play("+ctrl -ctrl");
    recorder->stopShortcutRecorder();
    EXPECT_EQ(results, (Results { std::nullopt }));
    EXPECT_FALSE(recording());
    play("~100 +ctrl -ctrl");
    EXPECT_EQ(results.size(), 1u);
}

TEST_F(ShortcutRecorderTest, TheOwnerMayLetTheRecorderGoInDone)
{
    focusProgramWindow();
    std::unique_ptr<ShortcutRecorder> recorder;
    std::optional<std::string> text;
    recorder = ShortcutRecorder::startShortcutRecorder(env.environment, [&](const std::optional<std::string>& result) {
        text = result;
        recorder.reset();
    });
    play("+ctrl +k");
    EXPECT_EQ(text, "ctrl+k");
    EXPECT_EQ(recorder, nullptr);
    EXPECT_FALSE(recording());
}

} // namespace
