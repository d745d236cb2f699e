#include "clipboard/ClipboardAppFixture.h"
#include "clipboard/LateCopiesNotice.h"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct LateCopiesNoticeTest : test::ClipboardAppFixture {
    // The person opens the clipboard window and reads what it says.
    void showAndClose()
    {
        controller->showApp({ 100, 100 });
        env.loop.runUntilIdle();
        while (env.platform.alerts.isWaiting())
            env.platform.alerts.answer(platform::kAlertFirstButton);
        controller->closeApp();
        env.loop.runUntilIdle();
    }
};

TEST_F(LateCopiesNoticeTest, TheWindowSaysOnceWhereNativeCopiesComeLate)
{
    start();
    controller->setPageReady(true);
    controller->flushReadyWaiters();

    // A desktop that hands over every copy as it is made: nothing to say.
    showAndClose();
    EXPECT_TRUE(env.platform.alerts.shown.empty());

    env.platform.clipboard.everyCopySeen = false;
    showAndClose();
    ASSERT_EQ(env.platform.alerts.shown.size(), 1u);
    EXPECT_EQ(env.platform.alerts.shown[0].informative, clipboard::LateCopiesNotice::sentence());
    EXPECT_NE(env.platform.alerts.shown[0].informative.find("native Wayland programs"), std::string::npos);

    // Said once: not at the next opening, nor after a new start.
    showAndClose();
    controller.reset();
    start();
    controller->setPageReady(true);
    controller->flushReadyWaiters();
    showAndClose();
    EXPECT_EQ(env.platform.alerts.shown.size(), 1u);
}

} // namespace
