#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gst/gst.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace platform::gtk {

// Frames of the X screen for a GStreamer app source: a fixed rectangle of the
// root window, or one window's rectangle wherever the window is, read at a
// steady rate on a thread of its own and pushed stamped with the time they
// were read. Frames go out in buffers of a pool, so a steady recording
// allocates nothing per frame. It talks to the server over an xcb connection of its own and
// never grabs the server: a reader that held a grab while another thread of
// this process opened an Xlib connection (which waits for the server under
// Xlib's process-wide lock) would wait on that lock for ever.
class X11ScreenGrabber {
public:
    // A rectangle of the root window in pixels.
    struct Region {
        int x = 0, y = 0, width = 0, height = 0;
    };
    struct Source {
        // A window to follow, read at most `region`'s size from its top left;
        // else `region` of the root window.
        std::optional<std::uint32_t> window;
        Region region;
        bool showsCursor = true;
    };

    ~X11ScreenGrabber();
    X11ScreenGrabber(const X11ScreenGrabber&) = delete;
    X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

    // A grabber on `display` (an X display name), or the description of why
    // that display can't be read.
    static std::unique_ptr<X11ScreenGrabber> open(const std::string& display, const Source& source, std::string& error);

    // Raw video of the region's size at `fps` frames a second.
    GstCaps* caps(int fps) const;
    // Starts pushing frames into `appsrc`, which it holds until stopped. A
    // window that closes ends the frames with an error message on `appsrc`.
    void start(GstElement* appsrc, int fps);
    // Stops and waits for the thread; nothing is pushed after.
    void stop();
    // Rectangles of the frame (its top left is 0, 0) painted grey in every
    // frame from the next one on, clipped to the frame. Any thread.
    void setCovered(std::vector<Region> rectangles);

private:
    explicit X11ScreenGrabber(const Source& source);
    std::optional<std::string> connect(const std::string& display);
    void attachSharedMemory();
    void run(int fps);
    enum class Read { Frame, Skipped, Ended };
    Read readFrame(GstBuffer*& frame);
    bool readInto(const Region& visible, std::uint8_t* pixels, int stride);
    void drawCursor(const Region& frame, std::uint8_t* pixels);
    void paintCovered(std::uint8_t* pixels);
    void postError(const std::string& message);

    Source m_source;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    // Shared memory the server writes frames into; absent on a server
    // without the extension, or one that can't reach this process's memory.
    xcb_shm_seg_t m_segment = 0;
    std::uint8_t* m_shared = nullptr;
    bool m_hasXFixes = false;

    GstElement* m_appsrc = nullptr;
    GstBufferPool* m_pool = nullptr; // frames of the region's size
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false; // under m_lock
    std::mutex m_coveredLock;
    std::vector<Region> m_covered; // under m_coveredLock
};

} // namespace platform::gtk
