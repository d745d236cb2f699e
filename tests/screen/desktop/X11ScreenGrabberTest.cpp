#include "platform/gtk/X11ScreenGrabber.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros would change the names of the headers above.
#include "HelperWindows.h"

namespace {

using platform::gtk::X11ScreenGrabber;
using namespace std::chrono_literals;

// One frame as read: 0xRRGGBB pixels, row by row.
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xffffff; }
};

// A grabber feeding an app sink, the frames taken one by one.
class Reading {
public:
    explicit Reading(const X11ScreenGrabber::Source& source, const std::string& display = std::getenv("DISPLAY"))
    {
        std::string error;
        grabber = X11ScreenGrabber::open(display, source, error);
        EXPECT_TRUE(grabber) << error;
        if (!grabber)
            return;
        pipeline = gst_parse_launch("appsrc name=screen is-live=true do-timestamp=true format=time ! appsink name=out sync=false", nullptr);
        GstElement* screen = gst_bin_get_by_name(GST_BIN(pipeline), "screen");
        GstCaps* caps = grabber->caps(30);
        g_object_set(screen, "caps", caps, nullptr);
        gst_caps_unref(caps);
        sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        grabber->start(screen, 30);
        gst_object_unref(screen);
    }
    ~Reading()
    {
        if (grabber)
            grabber->stop();
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(sink);
            gst_object_unref(pipeline);
        }
    }

    // The next frame read, or none within 10 s.
    std::optional<Frame> next()
    {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
        if (!sample)
            return std::nullopt;
        Frame frame;
        GstStructure* shape = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        gst_structure_get_int(shape, "width", &frame.width);
        gst_structure_get_int(shape, "height", &frame.height);
        GstMapInfo map;
        gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ);
        frame.pixels.assign(reinterpret_cast<const std::uint32_t*>(map.data), reinterpret_cast<const std::uint32_t*>(map.data + map.size));
        gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
        gst_sample_unref(sample);
        return frame;
    }
    // The last frame read in the 0.3 s after `change`: what was queued
    // before it is passed over.
    std::optional<Frame> after(const std::function<void()>& change)
    {
        change();
        auto ready = std::chrono::steady_clock::now() + 300ms;
        std::optional<Frame> frame;
        do
            frame = next();
        while (frame && std::chrono::steady_clock::now() < ready);
        return frame;
    }
    // The error the grabber posted, within 10 s.
    std::string error()
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (!message)
            return {};
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::string text = error ? error->message : "";
        g_clear_error(&error);
        gst_message_unref(message);
        return text;
    }

    std::unique_ptr<X11ScreenGrabber> grabber;
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
};

// Whether every pixel of a frame is the helper windows' colour.
bool allColour(const Frame& frame)
{
    for (auto pixel : frame.pixels)
        if ((pixel & 0xffffff) != test::HelperWindows::kColour)
            return false;
    return true;
}

// An X server of its own without the shared memory extension, as a remote
// display is.
class BareServer {
public:
    BareServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        const char* arguments[] = { "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-extension", "MIT-SHM", "-screen", "0", "320x240x24",
            nullptr };
        if (posix_spawnp(&m_server, "Xvfb", &actions, nullptr, const_cast<char* const*>(arguments), environ) != 0)
            m_server = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // It writes the display it took once it accepts clients.
        std::string number;
        pollfd readable { fds[0], POLLIN, 0 };
        char c = 0;
        while (m_server && poll(&readable, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~BareServer()
    {
        if (m_server) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
    }

    std::string display;

private:
    pid_t m_server = 0;
};

bool xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

struct X11ScreenGrabberTest : testing::Test {
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(X11ScreenGrabberTest, AnAreaInItsColoursWithThePointerDrawnAndBlackOffScreen)
{
    test::HelperWindows helpers;
    auto window = helpers.open("painted", 200, 200, 200, 150);
    ASSERT_TRUE(xdotool("mousemove 1000 10"));
    ASSERT_TRUE(xdotool("search --sync --onlyvisible --name painted"));
    auto [left, top] = helpers.origin(window);
    // On a screen of 1280 x 800, the area's last 40 columns and rows are off it.
    X11ScreenGrabber::Source area { std::nullopt, { left - 10, top - 10, 1280 - left + 50, 800 - top + 50 }, true };
    Reading withPointer(area);
    X11ScreenGrabber::Source bare = area;
    bare.showsCursor = false;
    Reading withoutPointer(bare);
    auto drawn = withPointer.after([&] { xdotool("mousemove " + std::to_string(left + 60) + " " + std::to_string(top + 60)); });
    auto plain = withoutPointer.after([] { });
    ASSERT_TRUE(drawn && plain);
    EXPECT_EQ(plain->at(10 + 100, 10 + 100), test::HelperWindows::kColour);
    EXPECT_EQ(plain->at(10 + 60, 10 + 60), test::HelperWindows::kColour) << "under the pointer";
    EXPECT_EQ(plain->at(plain->width - 1, plain->height - 1), 0u) << "off screen";
    EXPECT_EQ(plain->at(plain->width - 1, 0), 0u) << "off screen";
    // The pointer is drawn where it is and nowhere else in the window (the
    // window manager may redraw its frame in between).
    int changed = 0, far = 0;
    for (int y = 10; y < 10 + 150; ++y)
        for (int x = 10; x < 10 + 200; ++x)
            if (drawn->at(x, y) != plain->at(x, y))
                (std::abs(x - 70) < 40 && std::abs(y - 70) < 40 ? changed : far)++;
    EXPECT_GT(changed, 20);
    EXPECT_EQ(far, 0);
}

TEST_F(X11ScreenGrabberTest, CoveredRectanglesArePaintedGreyClippedToTheFrame)
{
    test::HelperWindows helpers;
    auto window = helpers.open("covered", 200, 200, 200, 150);
    ASSERT_TRUE(xdotool("mousemove 1000 10"));
    ASSERT_TRUE(xdotool("search --sync --onlyvisible --name covered"));
    auto [left, top] = helpers.origin(window);
    Reading reading({ std::nullopt, { left, top, 300, 200 }, false });
    ASSERT_TRUE(reading.grabber);
    reading.grabber->setCovered({ { 20, 20, 50, 40 }, { 280, 180, 100, 100 }, { -30, 100, 40, 10 } });
    auto covered = reading.after([] { });
    ASSERT_TRUE(covered);
    constexpr std::uint32_t grey = 0x808080;
    struct Case {
        const char* what;
        int x, y;
        bool grey;
    } cases[] = {
        { "inside the first", 20, 20, true },
        { "its last pixel", 69, 59, true },
        { "just past it", 70, 60, false },
        { "the one past the corner, cut at the edge", 299, 199, true },
        { "just before it", 279, 179, false },
        { "the one past the left edge", 0, 105, true },
        { "its right end", 9, 109, true },
        { "right of it", 10, 105, false },
    };
    for (const auto& c : cases) {
        if (c.grey)
            EXPECT_EQ(covered->at(c.x, c.y), grey) << c.what;
        else
            EXPECT_NE(covered->at(c.x, c.y), grey) << c.what;
    }
    EXPECT_EQ(covered->at(100, 100), test::HelperWindows::kColour);
    reading.grabber->setCovered({});
    auto uncovered = reading.after([] { });
    ASSERT_TRUE(uncovered);
    EXPECT_EQ(uncovered->at(30, 30), test::HelperWindows::kColour);
}

TEST_F(X11ScreenGrabberTest, AFrameHeldDownstreamKeepsItsPixelsWhileLaterOnesAreRead)
{
    test::HelperWindows helpers;
    auto window = helpers.open("held", 100, 100, 80, 60);
    ASSERT_TRUE(xdotool("mousemove 1000 10"));
    ASSERT_TRUE(xdotool("search --sync --onlyvisible --name held"));
    auto [left, top] = helpers.origin(window);
    Reading reading({ std::nullopt, { left, top, 80, 60 }, false });
    // The window fills the area, then moves out of it.
    reading.after([] { });
    GstSample* held = gst_app_sink_try_pull_sample(GST_APP_SINK(reading.sink), 10 * GST_SECOND);
    ASSERT_TRUE(held);
    auto moved = reading.after([&] { helpers.move(window, 600, 500); });
    for (int i = 0; i < 10 && moved; ++i)
        moved = reading.next();
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->at(40, 30), test::HelperWindows::kColour);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(gst_sample_get_buffer(held), &map, GST_MAP_READ));
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(map.data);
    std::size_t other = 0;
    for (std::size_t i = 0; i < map.size / 4; ++i)
        other += (pixels[i] & 0xffffff) != test::HelperWindows::kColour;
    gst_buffer_unmap(gst_sample_get_buffer(held), &map);
    gst_sample_unref(held);
    EXPECT_EQ(other, 0u);
}

TEST_F(X11ScreenGrabberTest, AWindowFollowedUntilItCloses)
{
    test::HelperWindows helpers;
    auto window = helpers.open("followed", 300, 300, 120, 90);
    ASSERT_TRUE(xdotool("search --sync --onlyvisible --name followed"));
    ASSERT_TRUE(xdotool("mousemove 1000 10"));
    Reading reading({ static_cast<std::uint32_t>(window), { 0, 0, 120, 90 }, true });
    auto first = reading.after([] { });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width, 120);
    EXPECT_TRUE(allColour(*first));
    auto moved = reading.after([&] { helpers.move(window, 700, 400); });
    ASSERT_TRUE(moved);
    EXPECT_TRUE(allColour(*moved));
    helpers.close(window);
    EXPECT_EQ(reading.error(), "the recorded window was closed");
}

TEST_F(X11ScreenGrabberTest, AServerWithoutSharedMemoryIsReadThroughPlainReplies)
{
    BareServer server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    test::HelperWindows helpers(server.display.c_str());
    // No window manager there: the window is where it is asked to be.
    helpers.open("plain", 40, 30, 100, 80);
    Reading reading({ std::nullopt, { 40, 30, 100, 80 }, true }, server.display);
    auto frame = reading.after([] { });
    ASSERT_TRUE(frame) << reading.error();
    EXPECT_TRUE(allColour(*frame));
}

} // namespace
