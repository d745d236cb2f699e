#include "app/AppDelegate.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "host/AppCreation.h"
#include "platform/Pasteboard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardManager;

struct ClipboardPollingTest : testing::Test {
    void copy(const std::string& text)
    {
        platform::PasteboardContents contents;
        contents.types = { "UTF8_STRING" };
        contents.text = text;
        env.platform.clipboard.copyElsewhere(contents);
    }
    std::vector<std::string> history()
    {
        std::vector<std::string> texts;
        for (const auto& item : clipboard::DatabaseManager::shared().fetchRecentItems(500))
            texts.push_back(item.textContent.value_or(""));
        return texts;
    }

    test::TestEnvironment env;
    test::LogCapture log;
};

TEST_F(ClipboardPollingTest, ALaunchWithAClipboardAppWatchesButLeavesWhatWasCopiedBefore)
{
    {
        test::TestEnvironment bare;
        app::AppDelegate delegate(bare.environment, false);
        delegate.applicationDidFinishLaunching();
        EXPECT_FALSE(ClipboardManager::shared().isPolling()) << "no clipboard app, no watcher";
    }

    host::newAppOfKind("clipboard");
    copy("copied before launch");
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto& manager = ClipboardManager::shared();
    ASSERT_TRUE(manager.isPolling());
    EXPECT_DOUBLE_EQ(manager.currentInterval(), 0.2);
    env.loop.advanceBy(200ms);
    EXPECT_TRUE(history().empty());

    copy("copied after launch");
    env.loop.advanceBy(200ms);
    EXPECT_EQ(history(), (std::vector<std::string> { "copied after launch" }));
}

TEST_F(ClipboardPollingTest, TheFirstClipboardAppTakesWhatIsCopiedAndTheLastOneStopsTheWatcher)
{
    app::AppDelegate delegate(env.environment, false);
    delegate.applicationDidFinishLaunching();
    auto& manager = ClipboardManager::shared();
    auto notes = *host::newAppOfKind("notes");
    EXPECT_FALSE(manager.isPolling());

    copy("already there");
    auto first = *host::newAppOfKind("clipboard");
    ASSERT_TRUE(manager.isPolling());
    env.loop.advanceBy(200ms);
    EXPECT_EQ(history(), (std::vector<std::string> { "already there" }));

    auto second = *host::newAppOfKind("clipboard");
    EXPECT_EQ(manager.timerStarts(), 1u) << "a second clipboard app leaves the running watcher alone";

    struct Step {
        std::string deleted;
        bool polling;
    };
    for (const auto& step : { Step { notes, true }, Step { first, true }, Step { second, false } }) {
        host::deleteApp(step.deleted);
        EXPECT_EQ(manager.isPolling(), step.polling) << "after deleting " << step.deleted;
    }
    copy("after the last one went");
    env.loop.advanceBy(1s);
    EXPECT_EQ(history().size(), 1u);
}

} // namespace
