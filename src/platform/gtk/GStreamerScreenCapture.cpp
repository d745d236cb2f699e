#include "platform/gtk/GStreamerScreenCapture.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "platform/FragmentedMp4.h"
#include "platform/gtk/DesktopSession.h"
#include "platform/gtk/GtkCapturePicker.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/PipeWireScreenStream.h"
#include "platform/gtk/PortalScreenCast.h"
#include "platform/gtk/X11OtherWindows.h"
#include "platform/gtk/X11RepaintNudge.h"
#include "platform/gtk/X11ScreenGrabber.h"

#include <cairo.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <nlohmann/json.hpp>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::gtk {

namespace {

constexpr const char* kVideoElements[] = { "appsrc", "videorate", "videoconvert", "x264enc", "mp4mux", "queue", "filesink" };
// The frames of a screen the desktop's portal shares, the program's own windows painted over.
constexpr const char* kPortalElements[] = { "pipewiresrc", "videocrop", "cairooverlay" };
constexpr const char* kAudioElements[] = { "pulsesrc", "audioconvert", "audioresample", "audiomixer", "avenc_aac" };

// The set of GStreamer plugins an element of the paths above comes in.
std::string pluginSetOf(const std::string& element)
{
    if (element == "pipewiresrc")
        return "in PipeWire's GStreamer plugin";
    if (element == "x264enc")
        return "in GStreamer's \"ugly\" plugins";
    if (element == "appsrc" || element == "videorate" || element == "videoconvert")
        return "in GStreamer's \"base\" plugins";
    if (element == "queue" || element == "filesink")
        return "in GStreamer's core";
    return "in GStreamer's \"good\" plugins";
}

bool gstreamerStarted()
{
    static const bool started = [] {
        GError* error = nullptr;
        bool ready = gst_init_check(nullptr, nullptr, &error);
        if (!ready)
            core::logLine(std::string("Screen capture: GStreamer did not start: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return ready;
    }();
    return started;
}

template<size_t N>
std::string missingElement(const char* const (&names)[N])
{
    for (const char* name : names) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory)
            return name;
        gst_object_unref(factory);
    }
    return {};
}

#ifdef GDK_WINDOWING_X11
Display* x11Display()
{
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

// The window the window manager framed `window` in: its ancestor just below the root.
::Window topLevelOf(Display* display, ::Window window)
{
    ::Window current = window;
    for (int depth = 0; depth < 16; ++depth) {
        ::Window root = None, parent = None;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count))
            return window;
        if (children)
            XFree(children);
        if (parent == root || parent == None)
            return current;
        current = parent;
    }
    return window;
}
#endif

using PixelRect = X11ScreenGrabber::Region;

// The file is written in fragments of this length, each handed to the file
// system whole: when the program ends before the capture is finished, all
// but the last second stays playable.
constexpr int kFragmentMilliseconds = 1000;

// The elements that hand the grabber's frames in, named "screen": its app
// source, with a queue so that a slow encoder never delays a read.
std::string videoSource()
{
    return "appsrc name=screen ! queue";
}

// H.264 wants even sides.
int evenDown(int side)
{
    return side - side % 2;
}

// A capture that could not be made: tells so on a later turn of the main
// loop, once the caller has set the callbacks.
class FailedCaptureStream final : public CaptureStream {
public:
    explicit FailedCaptureStream(std::string error)
        : m_error(std::move(error))
    {
        m_idle = g_idle_add(&FailedCaptureStream::tell, this);
    }
    ~FailedCaptureStream() override
    {
        if (m_idle)
            g_source_remove(m_idle);
    }
    void stop() override { }
    std::optional<core::TimePoint> firstFrameTime() const override { return std::nullopt; }
    std::optional<VideoFile> written() const override { return std::nullopt; }

private:
    static gboolean tell(gpointer data) noexcept
    {
        auto* self = static_cast<FailedCaptureStream*>(data);
        self->m_idle = 0;
        if (self->onStarted)
            self->onStarted(self->m_error);
        return G_SOURCE_REMOVE;
    }

    std::string m_error;
    guint m_idle = 0;
};

} // namespace

// The capture's pipeline, and the rectangles its painter fills on the
// streaming thread.
class GStreamerCaptureStream final : public CaptureStream {
public:
    ~GStreamerCaptureStream() override
    {
        if (m_grabber)
            m_grabber->stop();
        if (m_frames)
            m_frames->stop();
        if (m_busWatch)
            g_source_remove(m_busWatch);
        if (m_hiddenRefresh)
            g_source_remove(m_hiddenRefresh);
        if (m_nudging)
            g_source_remove(m_nudging);
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }

    // The description of the error when the pipeline can't be made. With a
    // portal's stream the frames come from PipeWire, else from the X server.
    std::optional<std::string> build(const CaptureSettings& settings, const PortalScreenCast::Stream* shared = nullptr)
    {
        if (!gstreamerStarted())
            return "GStreamer did not start";
        if (auto missing = missingElement(kVideoElements); !missing.empty())
            return "the GStreamer element " + missing + " is missing";
        if (settings.capturesAudio || settings.capturesMicrophone)
            if (auto missing = missingElement(kAudioElements); !missing.empty())
                return "the GStreamer element " + missing + " is missing";
#ifdef GDK_WINDOWING_X11
        Display* display = x11Display();
        if (!display)
            return "recording needs an X11 display";
        int fps = std::clamp(settings.framesPerSecond, 1, 60);
        std::string screen = "appsrc name=screen";
        X11ScreenGrabber::Source source;
        source.showsCursor = settings.showsCursor;
        if (shared) {
            auto crop = sharedCrop(display, settings, *shared);
            if (!crop)
                return "the area to record is not on the shared screen";
            m_area = crop->area;
            if (shared->cursorMetadata) {
                // The pointer comes beside the frames, read by a stream of our own.
                std::string failed;
                PipeWireScreenStream::Area cut { crop->sides.left, crop->sides.top, m_area.width, m_area.height };
                m_frames = PipeWireScreenStream::open(shared->fd, shared->node, cut, settings.showsCursor, failed);
                if (!m_frames)
                    return failed;
            }
            // The compositor sends frames only when the screen changes: the
            // last one is sent again meanwhile, so that a still screen records.
            screen = m_frames ? videoSource()
                              : "pipewiresrc fd=" + std::to_string(shared->fd) + " path=" + std::to_string(shared->node)
                    + " do-timestamp=true always-copy=true keepalive-time=" + std::to_string(1000 / fps)
                    + " ! videoconvert ! videocrop left=" + std::to_string(crop->sides.left) + " top="
                    + std::to_string(crop->sides.top) + " right=" + std::to_string(crop->sides.right)
                    + " bottom=" + std::to_string(crop->sides.bottom);
        } else if (settings.window) {
            // The window may have closed since it was listed: GDK ends the
            // program at an X error it was not told to expect.
            GdkDisplay* gdkDisplay = gdk_display_get_default();
            gdk_x11_display_error_trap_push(gdkDisplay);
            ::Window frame = topLevelOf(display, static_cast<::Window>(*settings.window));
            XWindowAttributes attributes;
            bool shown = XGetWindowAttributes(display, frame, &attributes) && attributes.map_state == IsViewable;
            gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
            if (!shown)
                return "the window " + std::to_string(*settings.window) + " is not on screen";
            source.window = static_cast<std::uint32_t>(frame);
            source.region = { attributes.x, attributes.y, evenDown(attributes.width), evenDown(attributes.height) };
            if (source.region.width < 2 || source.region.height < 2)
                return "the window " + std::to_string(*settings.window) + " is too small to record";
        } else {
            m_area = pixelArea(display, settings);
            if (m_area.width < 2 || m_area.height < 2)
                return "the area to record is not on screen";
            source.region = m_area;
        }
        if (!settings.window)
            m_hidden = settings.hiddenWindows;
        if (!shared) {
            std::string failed;
            m_grabber = X11ScreenGrabber::open(DisplayString(display), source, failed);
            if (!m_grabber)
                return failed;
        }
        if (!m_hidden.empty()) {
            refreshHidden(this);
            m_hiddenRefresh = g_timeout_add(1000 / fps, &GStreamerCaptureStream::refreshHidden, this);
        }
        std::string rate = "video/x-raw,framerate=" + std::to_string(fps) + "/1";
        // Only numbers go into the description; the file's path is set on the
        // sink. The grabber paints the hidden windows itself, so its frames
        // take one conversion, straight to 4:2:0, before the steady rate (a
        // frame repeated to keep the rate is converted once); the portal's
        // frames are painted over on the way.
        std::string video = shared ? screen + " ! queue ! videorate ! " + rate
                + " ! videoconvert ! cairooverlay name=painter ! videoconvert ! video/x-raw,format=I420"
                                   : videoSource() + " ! videoconvert ! video/x-raw,format=I420 ! videorate ! " + rate;
        std::string description = video
            + " ! x264enc speed-preset=veryfast tune=zerolatency key-int-max=" + std::to_string(fps * 2)
            + " ! queue ! mp4mux name=mux fragment-duration=" + std::to_string(kFragmentMilliseconds)
            + " ! filesink name=sink buffer-mode=unbuffered";
        if (settings.capturesAudio || settings.capturesMicrophone) {
            const std::string mixable = " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! queue ! mix.";
            description += " audiomixer name=mix ! audioconvert ! avenc_aac ! queue ! mux.";
            if (settings.capturesAudio)
                description += " pulsesrc device=@DEFAULT_MONITOR@" + mixable;
            if (settings.capturesMicrophone)
                description += " pulsesrc" + mixable;
        }
        GError* error = nullptr;
        m_pipeline = gst_parse_launch(description.c_str(), &error);
        if (!m_pipeline || error) {
            std::string message = error ? error->message : "the capture could not be made";
            g_clear_error(&error);
            return message;
        }
        gst_object_ref_sink(m_pipeline);
        // A live source stamped with the time each frame was read; a frame
        // the encoder is too busy for is dropped, the oldest first.
        GstElement* appsrc = m_grabber || m_frames ? gst_bin_get_by_name(GST_BIN(m_pipeline), "screen") : nullptr;
        if (appsrc) {
            GstCaps* caps = m_grabber
                ? m_grabber->caps(fps)
                : gst_caps_from_string(PipeWireScreenStream::capsText({ 0, 0, m_area.width, m_area.height }, fps).c_str());
            g_object_set(appsrc, "caps", caps, "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME, "max-buffers",
                guint64 { 4 }, nullptr);
            gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
            gst_caps_unref(caps);
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "sink");
        g_object_set(sink, "location", settings.file.c_str(), nullptr);
        gst_object_unref(sink);
        // The file's time 0 is the earliest buffer the writer takes; what
        // the file holds is known from all it takes.
        GstElement* mux = gst_bin_get_by_name(GST_BIN(m_pipeline), "mux");
        gst_element_foreach_sink_pad(
            mux,
            [](GstElement*, GstPad* pad, gpointer data) noexcept -> gboolean {
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GStreamerCaptureStream::firstBuffer, data, nullptr);
                gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &GStreamerCaptureStream::bufferWritten, data, nullptr);
                return TRUE;
            },
            this);
        gst_object_unref(mux);
        if (GstElement* painter = gst_bin_get_by_name(GST_BIN(m_pipeline), "painter")) {
            g_signal_connect(painter, "draw", G_CALLBACK(&GStreamerCaptureStream::paint), this);
            gst_object_unref(painter);
        }
        GstBus* bus = gst_element_get_bus(m_pipeline);
        m_busWatch = gst_bus_add_watch(bus, &GStreamerCaptureStream::busMessage, this);
        bool playing = gst_element_set_state(m_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        if (playing && m_grabber)
            m_grabber->start(appsrc, fps);
        else if (playing && m_frames)
            m_frames->start(appsrc, fps);
        if (appsrc)
            gst_object_unref(appsrc);
        std::optional<std::string> failed;
        if (!playing && !m_ended) {
            failed = "the capture could not start";
            if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                if (error)
                    *failed += std::string(": ") + error->message;
                g_clear_error(&error);
                gst_message_unref(message);
            }
        }
        gst_object_unref(bus);
        // The first frame of a still screen comes once the compositor paints.
        if (playing && shared) {
            m_nudge = std::make_unique<X11RepaintNudge>(display, m_area.x, m_area.y);
            if (m_nudge->shown())
                m_nudging = g_timeout_add(kNudgeMilliseconds, &GStreamerCaptureStream::nudge, this);
            else
                m_nudge.reset();
        }
        return failed;
#else
        (void)settings;
        return "recording needs an X11 display";
#endif
    }

    // Asks the desktop's portal for the screen first; the capture begins once
    // the person has chosen it. Its refusal is told as onStarted's error.
    void startThroughPortal(const CaptureSettings& settings, std::string restoreToken)
    {
        m_portal = std::make_unique<PortalScreenCast>(settings.showsCursor, std::move(restoreToken));
        m_portal->start([this, settings](const PortalScreenCast::Answer& answer) {
            if (!answer.restoreToken.empty())
                GStreamerScreenCapture::keepRestoreToken(answer.restoreToken);
            std::optional<std::string> error;
            if (answer.outcome == PortalScreenCast::Outcome::Refused) {
                m_refused = true;
                error = "the desktop shares no screen: " + answer.error;
            } else if (answer.outcome == PortalScreenCast::Outcome::Failed) {
                error = "the desktop's portal: " + answer.error;
            } else {
                error = build(settings, &answer.stream);
            }
            if (error) {
                m_ended = true;
                m_started = true;
                if (onStarted)
                    onStarted(error);
            }
        });
    }

    bool refused() const override { return m_refused; }

    // The pointer's place comes from XWayland, which knows it only over its
    // own windows, unless the compositor sends it beside the frames.
    std::optional<std::string> pointerUntracked() const override
    {
        if (!m_portal || m_frames)
            return std::nullopt;
        return std::string("in a Wayland session this computer doesn't tell the program where the pointer is over other programs' windows");
    }
    // Only the pointer's place comes with the frames: clicks over other
    // programs' windows reach nothing of the program's.
    std::optional<std::string> clicksUnheard() const override
    {
        if (!m_portal)
            return std::nullopt;
        if (!m_frames)
            return pointerUntracked();
        return std::string("in a Wayland session this computer doesn't tell the program of clicks over other programs' windows");
    }
    bool pointerFromFrames() const override { return m_frames != nullptr; }
    std::optional<Point> framePointer() const override
    {
        auto at = m_frames ? m_frames->pointer() : std::nullopt;
        if (!at)
            return std::nullopt;
        return Point { static_cast<double>(at->x), static_cast<double>(at->y) };
    }

    void stop() override
    {
        if (!m_pipeline) {
            // Still waiting for the portal: nothing was recorded.
            if (!m_ended) {
                m_ended = true;
                m_started = true;
                m_portal.reset();
                if (onStarted)
                    onStarted("the capture was stopped before it began");
            }
            return;
        }
        if (m_stopping || m_ended)
            return;
        m_stopping = true;
        if (m_grabber)
            m_grabber->stop();
        if (m_frames)
            m_frames->stop();
        gst_element_send_event(m_pipeline, gst_event_new_eos());
    }

    std::optional<VideoFile> written() const override
    {
        std::lock_guard lock(m_writtenLock);
        if (!m_writtenFrom || m_writtenVideo.width == 0)
            return std::nullopt;
        auto video = m_writtenVideo;
        video.duration = static_cast<double>(m_writtenTo - *m_writtenFrom) / GST_SECOND;
        return video;
    }

    std::optional<core::TimePoint> firstFrameTime() const override
    {
        auto zero = m_fileZero.load();
        if (zero == kNoZero)
            return std::nullopt;
        return core::TimePoint(std::chrono::nanoseconds(zero));
    }

private:
#ifdef GDK_WINDOWING_X11
    static PixelRect pixelArea(Display* display, const CaptureSettings& settings)
    {
        auto gdk = GtkScreens::toGdk(settings.area);
        double scale = settings.scale > 0 ? settings.scale : 1;
        int left = std::max(0, static_cast<int>(std::floor(gdk.x * scale)));
        int top = std::max(0, static_cast<int>(std::floor(gdk.y * scale)));
        int right = std::min(DisplayWidth(display, DefaultScreen(display)), static_cast<int>(std::floor((gdk.x + gdk.width) * scale)));
        int bottom = std::min(DisplayHeight(display, DefaultScreen(display)), static_cast<int>(std::floor((gdk.y + gdk.height) * scale)));
        return { left, top, evenDown(std::max(0, right - left)), evenDown(std::max(0, bottom - top)) };
    }
#endif

#ifdef GDK_WINDOWING_X11
    // What to cut off each side of the shared monitor's frames so that the
    // area is left, and the area in the X server's pixels (for the painter).
    struct SharedCrop {
        PortalScreenCast::Crop sides;
        PixelRect area;
    };
    static std::optional<SharedCrop> sharedCrop(Display* display, const CaptureSettings& settings,
        const PortalScreenCast::Stream& shared)
    {
        if (settings.window)
            return std::nullopt;
        // XWayland's root window has the desktop's coordinates.
        PixelRect area = pixelArea(display, settings);
        if (area.width < 2 || area.height < 2)
            return std::nullopt;
        auto sides = PortalScreenCast::cropOf(shared, area.x, area.y, area.width, area.height, settings.scale);
        if (!sides)
            return std::nullopt;
        return SharedCrop { *sides, area };
    }
#endif

    // Main loop: where the hidden windows are now, for the grabber or the painter.
    static gboolean refreshHidden(gpointer data) noexcept
    {
        auto* self = static_cast<GStreamerCaptureStream*>(data);
#ifdef GDK_WINDOWING_X11
        std::vector<PixelRect> rectangles;
        if (Display* display = x11Display()) {
            GdkDisplay* gdkDisplay = gdk_display_get_default();
            gdk_x11_display_error_trap_push(gdkDisplay);
            for (auto window : self->m_hidden)
                if (auto frame = X11OtherWindows::screenFrameOf(display, window))
                    rectangles.push_back({ frame->x - self->m_area.x, frame->y - self->m_area.y, frame->width, frame->height });
            gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
        }
        if (self->m_grabber) {
            self->m_grabber->setCovered(std::move(rectangles));
        } else {
            std::lock_guard lock(self->m_paintLock);
            self->m_hiddenRectangles = std::move(rectangles);
        }
#else
        (void)self;
#endif
        return G_SOURCE_CONTINUE;
    }

    // Main loop: until the first frame is written.
    static gboolean nudge(gpointer data) noexcept
    {
        auto* self = static_cast<GStreamerCaptureStream*>(data);
        if (self->m_started) {
            self->m_nudging = 0;
            self->m_nudge.reset();
            return G_SOURCE_REMOVE;
        }
        self->m_nudge->nudge();
        return G_SOURCE_CONTINUE;
    }

    // Streaming thread: the pipeline's running time of a buffer on the pad.
    static GstClockTime runningTimeOf(GstPad* pad, GstBuffer* buffer)
    {
        GstClockTime running = GST_BUFFER_PTS(buffer);
        if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment && segment->format == GST_FORMAT_TIME)
                running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, running);
            gst_event_unref(event);
        }
        return running;
    }

    // Streaming thread: the main loop's time of a pad's first buffer, the
    // earliest of all pads kept; the pipeline's clock may be the sound
    // server's, so its running time is set beside the monotonic clock now.
    static GstPadProbeReturn firstBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) noexcept
    {
        auto* self = static_cast<GStreamerCaptureStream*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        GstClockTime running = runningTimeOf(pad, buffer);
        GstClock* clock = gst_element_get_clock(self->m_pipeline);
        if (!clock || !GST_CLOCK_TIME_IS_VALID(running)) {
            if (clock)
                gst_object_unref(clock);
            return GST_PAD_PROBE_REMOVE;
        }
        auto runningNow = static_cast<std::int64_t>(gst_clock_get_time(clock) - gst_element_get_base_time(self->m_pipeline));
        std::int64_t monotonicNow = g_get_monotonic_time() * 1000;
        gst_object_unref(clock);
        std::int64_t zero = monotonicNow - (runningNow - static_cast<std::int64_t>(running));
        auto known = self->m_fileZero.load();
        while ((known == kNoZero || zero < known) && !self->m_fileZero.compare_exchange_weak(known, zero)) { }
        return GST_PAD_PROBE_REMOVE;
    }

    // Streaming thread: the span of the buffers the writer takes, on the
    // pipeline's running time, and the size of the frames among them.
    static GstPadProbeReturn bufferWritten(GstPad* pad, GstPadProbeInfo* info, gpointer data) noexcept
    {
        auto* self = static_cast<GStreamerCaptureStream*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !GST_BUFFER_PTS_IS_VALID(buffer))
            return GST_PAD_PROBE_OK;
        GstClockTime start = runningTimeOf(pad, buffer);
        if (!GST_CLOCK_TIME_IS_VALID(start))
            return GST_PAD_PROBE_OK;
        GstClockTime end = start + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
        std::lock_guard lock(self->m_writtenLock);
        if (!self->m_writtenFrom || start < *self->m_writtenFrom)
            self->m_writtenFrom = start;
        self->m_writtenTo = std::max(self->m_writtenTo, end);
        if (self->m_writtenVideo.width == 0 || !self->m_writtenVideo.hasSound) {
            if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
                const GstStructure* structure = gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
                std::string name = structure ? gst_structure_get_name(structure) : "";
                int width = 0, height = 0;
                if (name.rfind("video/", 0) == 0 && gst_structure_get_int(structure, "width", &width)
                    && gst_structure_get_int(structure, "height", &height)) {
                    self->m_writtenVideo.width = width;
                    self->m_writtenVideo.height = height;
                } else if (name.rfind("audio/", 0) == 0) {
                    self->m_writtenVideo.hasSound = true;
                }
                gst_caps_unref(caps);
            }
        }
        return GST_PAD_PROBE_OK;
    }

    // Streaming thread: paints the hidden windows over the portal's frames, flat.
    static void paint(GstElement*, cairo_t* cairo, guint64, guint64, gpointer data) noexcept
    {
        auto* self = static_cast<GStreamerCaptureStream*>(data);
        std::lock_guard lock(self->m_paintLock);
        if (self->m_hiddenRectangles.empty())
            return;
        cairo_set_source_rgb(cairo, 0.5, 0.5, 0.5);
        for (const auto& rectangle : self->m_hiddenRectangles)
            cairo_rectangle(cairo, rectangle.x, rectangle.y, rectangle.width, rectangle.height);
        cairo_fill(cairo);
    }

    static gboolean busMessage(GstBus*, GstMessage* message, gpointer data) noexcept
    {
        auto* self = static_cast<GStreamerCaptureStream*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED: {
            if (GST_MESSAGE_SRC(message) != GST_OBJECT(self->m_pipeline) || self->m_started)
                return G_SOURCE_CONTINUE;
            GstState state;
            gst_message_parse_state_changed(message, nullptr, &state, nullptr);
            if (state == GST_STATE_PLAYING) {
                self->m_started = true;
                if (self->onStarted)
                    self->onStarted(std::nullopt);
            }
            return G_SOURCE_CONTINUE;
        }
        case GST_MESSAGE_EOS:
            self->end(self->m_stopping ? std::nullopt : std::optional<CaptureError>(CaptureError { "the capture ended by itself", 0 }));
            return G_SOURCE_REMOVE;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            CaptureError ended { error ? error->message : "the capture failed", error ? error->code : 0 };
            core::logLine("Screen capture: " + ended.message + (debug ? std::string(" (") + debug + ")" : std::string()));
            g_clear_error(&error);
            g_free(debug);
            self->end(ended);
            return G_SOURCE_REMOVE;
        }
        default:
            return G_SOURCE_CONTINUE;
        }
    }

    // The bus watch is gone once this runs; the callbacks may destroy this stream.
    void end(std::optional<CaptureError> error)
    {
        m_busWatch = 0;
        m_ended = true;
        if (m_hiddenRefresh) {
            g_source_remove(m_hiddenRefresh);
            m_hiddenRefresh = 0;
        }
        if (m_nudging) {
            g_source_remove(m_nudging);
            m_nudging = 0;
        }
        m_nudge.reset();
        if (m_grabber)
            m_grabber->stop();
        if (m_frames)
            m_frames->stop();
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        if (!m_started) {
            m_started = true;
            if (onStarted)
                onStarted(error ? error->message : "the capture ended before it began");
            return;
        }
        if (!error) {
            if (onFinished)
                onFinished();
        } else if (onStopped) {
            onStopped(*error);
        }
    }

    std::unique_ptr<X11ScreenGrabber> m_grabber;
    // The portal's frames, read here when the pointer comes beside them.
    std::unique_ptr<PipeWireScreenStream> m_frames;
    // The portal's share, while the frames come from it; closed after the pipeline.
    std::unique_ptr<PortalScreenCast> m_portal;
    bool m_refused = false;
    GstElement* m_pipeline = nullptr;
    guint m_busWatch = 0;
    bool m_started = false;
    bool m_stopping = false;
    bool m_ended = false;
    PixelRect m_area;
    std::vector<std::uint64_t> m_hidden;
    guint m_hiddenRefresh = 0;
    // Makes the compositor paint while no frame has come from the portal.
    static constexpr guint kNudgeMilliseconds = 100;
    std::unique_ptr<X11RepaintNudge> m_nudge;
    guint m_nudging = 0;
    std::mutex m_paintLock;
    std::vector<PixelRect> m_hiddenRectangles; // under m_paintLock
    // Nanoseconds of the monotonic clock at the file's time 0.
    static constexpr std::int64_t kNoZero = INT64_MIN;
    std::atomic<std::int64_t> m_fileZero { kNoZero };
    mutable std::mutex m_writtenLock;
    // Under m_writtenLock: the running times of the first buffer written and
    // of the end of the last, and the frames' size and sound.
    std::optional<GstClockTime> m_writtenFrom;
    GstClockTime m_writtenTo = 0;
    VideoFile m_writtenVideo;
};

// One join's pipeline: each file's demuxer feeds the video (and sound)
// concat at the file's own pad, asked for in order before anything plays.
class GStreamerScreenCapture::Join {
public:
    Join(GStreamerScreenCapture& owner, std::function<void(const std::optional<std::string>&)> done)
        : m_owner(owner)
        , m_done(std::move(done))
    {
    }
    ~Join()
    {
        if (m_busWatch)
            g_source_remove(m_busWatch);
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }

    std::optional<std::string> start(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output, bool sound)
    {
        m_pipeline = gst_pipeline_new(nullptr);
        gst_object_ref_sink(m_pipeline);
        GstElement* mux = gst_element_factory_make("mp4mux", nullptr);
        GstElement* sink = gst_element_factory_make("filesink", nullptr);
        GstElement* videoConcat = gst_element_factory_make("concat", nullptr);
        GstElement* videoParse = gst_element_factory_make("h264parse", nullptr);
        GstElement* soundConcat = sound ? gst_element_factory_make("concat", nullptr) : nullptr;
        GstElement* soundParse = sound ? gst_element_factory_make("aacparse", nullptr) : nullptr;
        if (!mux || !sink || !videoConcat || !videoParse || (sound && (!soundConcat || !soundParse)))
            return "the GStreamer elements of a join are missing";
        g_object_set(sink, "location", output.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(m_pipeline), mux, sink, videoConcat, videoParse, nullptr);
        // The parser carries each file's stream headers on to the muxer.
        if (!gst_element_link_many(videoConcat, videoParse, mux, sink, nullptr))
            return "the joined video could not be set up";
        if (soundConcat) {
            gst_bin_add_many(GST_BIN(m_pipeline), soundConcat, soundParse, nullptr);
            if (!gst_element_link_many(soundConcat, soundParse, mux, nullptr))
                return "the joined sound could not be set up";
        }
        for (const auto& file : files) {
            auto piece = std::make_unique<Piece>();
            GstElement* source = gst_element_factory_make("filesrc", nullptr);
            GstElement* demux = gst_element_factory_make("qtdemux", nullptr);
            if (!source || !demux)
                return "the GStreamer elements of a join are missing";
            g_object_set(source, "location", file.c_str(), nullptr);
            gst_bin_add_many(GST_BIN(m_pipeline), source, demux, nullptr);
            gst_element_link(source, demux);
            piece->video = gst_element_request_pad_simple(videoConcat, "sink_%u");
            if (soundConcat)
                piece->sound = gst_element_request_pad_simple(soundConcat, "sink_%u");
            g_signal_connect(demux, "pad-added", G_CALLBACK(&Join::padAdded), piece.get());
            m_pieces.push_back(std::move(piece));
        }
        GstBus* bus = gst_element_get_bus(m_pipeline);
        m_busWatch = gst_bus_add_watch(bus, &Join::busMessage, this);
        gst_object_unref(bus);
        if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            return "the join could not start";
        return std::nullopt;
    }

private:
    struct Piece {
        ~Piece()
        {
            if (video)
                gst_object_unref(video);
            if (sound)
                gst_object_unref(sound);
        }
        GstPad* video = nullptr;
        GstPad* sound = nullptr;
    };

    // Streaming thread.
    static void padAdded(GstElement*, GstPad* pad, gpointer data) noexcept
    {
        auto* piece = static_cast<Piece*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps)
            caps = gst_pad_query_caps(pad, nullptr);
        std::string name = caps && gst_caps_get_size(caps) ? gst_structure_get_name(gst_caps_get_structure(caps, 0)) : "";
        if (caps)
            gst_caps_unref(caps);
        GstPad* target = name.rfind("video/", 0) == 0 ? piece->video : name.rfind("audio/", 0) == 0 ? piece->sound : nullptr;
        if (target && !gst_pad_is_linked(target))
            gst_pad_link(pad, target);
    }

    static gboolean busMessage(GstBus*, GstMessage* message, gpointer data) noexcept
    {
        auto* self = static_cast<Join*>(data);
        std::optional<std::string> error;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            break;
        case GST_MESSAGE_ERROR: {
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            error = failure ? failure->message : "the join failed";
            g_clear_error(&failure);
            break;
        }
        default:
            return G_SOURCE_CONTINUE;
        }
        self->m_busWatch = 0;
        gst_element_set_state(self->m_pipeline, GST_STATE_NULL);
        // Ends this join: nothing of it may be touched after.
        auto done = std::move(self->m_done);
        self->m_owner.joinEnded(self, error);
        done(error);
        return G_SOURCE_REMOVE;
    }

    GStreamerScreenCapture& m_owner;
    std::function<void(const std::optional<std::string>&)> m_done;
    GstElement* m_pipeline = nullptr;
    guint m_busWatch = 0;
    std::vector<std::unique_ptr<Piece>> m_pieces;
};

GStreamerScreenCapture::GStreamerScreenCapture()
    : m_probes(std::make_unique<core::DispatchQueue>("screen-capture.files", 2))
{
}

GStreamerScreenCapture::~GStreamerScreenCapture() = default;

std::optional<VideoFile> GStreamerScreenCapture::probe(const std::filesystem::path& file)
{
    std::error_code missing;
    if (!gstreamerStarted() || !std::filesystem::is_regular_file(file, missing))
        return std::nullopt;
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(5 * GST_SECOND, &error);
    g_clear_error(&error);
    if (!discoverer)
        return std::nullopt;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    GstDiscovererInfo* info = uri ? gst_discoverer_discover_uri(discoverer, uri, &error) : nullptr;
    g_clear_error(&error);
    g_free(uri);
    std::optional<VideoFile> read;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        VideoFile video;
        video.duration = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
        GList* videos = gst_discoverer_info_get_video_streams(info);
        if (videos) {
            auto* first = GST_DISCOVERER_VIDEO_INFO(videos->data);
            video.width = static_cast<int>(gst_discoverer_video_info_get_width(first));
            video.height = static_cast<int>(gst_discoverer_video_info_get_height(first));
        }
        gst_discoverer_stream_info_list_free(videos);
        GList* sounds = gst_discoverer_info_get_audio_streams(info);
        video.hasSound = sounds != nullptr;
        gst_discoverer_stream_info_list_free(sounds);
        read = video;
    }
    if (info)
        gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return read;
}

void GStreamerScreenCapture::readVideoFile(const std::filesystem::path& file, std::function<void(std::optional<VideoFile>)> done)
{
    m_probes->async(core::env().loop(), [file] { return probe(file); }, std::move(done));
}

void GStreamerScreenCapture::joinFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output,
    std::function<void(const std::optional<std::string>& error)> done)
{
    if (files.empty()) {
        core::env().loop().post([done = std::move(done)] { done(std::string("nothing to join")); });
        return;
    }
    // Whether every piece has sound decides the join's pipeline: read away from the main thread.
    auto probed = [files]() -> JoinInputs {
        JoinInputs inputs { true, std::nullopt };
        for (const auto& file : files) {
            auto read = probe(file);
            if (!read) {
                inputs.unreadable = "a piece can't be read: " + file.filename().string();
                break;
            }
            inputs.sound = inputs.sound && read->hasSound;
        }
        return inputs;
    };
    m_probes->async(core::env().loop(), probed, [this, files, output, done = std::move(done)](JoinInputs inputs) mutable {
        startJoin(files, output, inputs, std::move(done));
    });
}

void GStreamerScreenCapture::startJoin(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output,
    const JoinInputs& inputs, std::function<void(const std::optional<std::string>& error)> done)
{
    auto failed = inputs.unreadable;
    if (!failed) {
        auto join = std::make_unique<Join>(*this, std::move(done));
        failed = join->start(files, output, inputs.sound);
        if (!failed) {
            m_joins.push_back(std::move(join));
            return;
        }
    }
    // Told on a later turn, as a join that ran would be.
    core::env().loop().post([done = std::move(done), error = *failed] { done(error); });
}

void GStreamerScreenCapture::repairFile(const std::filesystem::path& file, const std::filesystem::path& output,
    std::function<void(const std::optional<std::string>& error)> done)
{
    // The fragment the capture was writing when the program ended is cut;
    // the rest is copied into a file with a whole index.
    m_probes->async(core::env().loop(), [file] { return FragmentedMp4::cutToPlayable(file); },
        [this, file, output, done = std::move(done)](bool playable) mutable {
            if (!playable) {
                done("nothing playable was written to " + file.filename().string());
                return;
            }
            joinFiles({ file }, output, std::move(done));
        });
}

void GStreamerScreenCapture::joinEnded(Join* join, const std::optional<std::string>&)
{
    auto found = std::find_if(m_joins.begin(), m_joins.end(), [&](const auto& entry) { return entry.get() == join; });
    if (found == m_joins.end())
        return;
    // Destroyed on a later turn: its bus watch is still running.
    auto* ended = found->release();
    m_joins.erase(found);
    g_idle_add(
        [](gpointer data) noexcept -> gboolean {
            delete static_cast<Join*>(data);
            return G_SOURCE_REMOVE;
        },
        ended);
}

std::optional<std::string> GStreamerScreenCapture::unavailableReason(const Facilities& found)
{
    bool wayland = found.session == DesktopSession::Kind::Wayland;
    if (!found.x11Display)
        return wayland ? "recording the screen in this Wayland session needs XWayland, which is not running"
                       : "recording the screen needs an X11 display";
    if (!found.gstreamer)
        return std::string("recording the screen needs GStreamer, which did not start on this computer");
    auto lacking = [](const std::string& element, const char* where) {
        return std::string(where) + " needs GStreamer's " + element + " element (" + pluginSetOf(element)
            + "), which is not installed on this computer";
    };
    if (!found.missingVideoElement.empty())
        return lacking(found.missingVideoElement, "recording the screen");
    if (wayland && !found.missingPortalElement.empty())
        return lacking(found.missingPortalElement, "recording the screen in a Wayland session");
    return std::nullopt;
}

std::optional<std::string> GStreamerScreenCapture::unavailableReason()
{
    Facilities found;
    found.session = DesktopSession::current();
#ifdef GDK_WINDOWING_X11
    found.x11Display = x11Display() != nullptr;
#endif
    found.gstreamer = found.x11Display && gstreamerStarted();
    if (found.gstreamer) {
        found.missingVideoElement = missingElement(kVideoElements);
        if (found.session == DesktopSession::Kind::Wayland)
            found.missingPortalElement = missingElement(kPortalElements);
    }
    return unavailableReason(found);
}

std::unique_ptr<CaptureStream> GStreamerScreenCapture::startCapture(const CaptureSettings& settings)
{
    auto stream = std::make_unique<GStreamerCaptureStream>();
    // Wayland shows XWayland nothing of other programs: the portal shares the screen.
    if (DesktopSession::isWayland()) {
        stream->startThroughPortal(settings, core::env().defaults().string(kRestoreTokenKey).value_or(""));
        return stream;
    }
    if (auto error = stream->build(settings))
        return std::make_unique<FailedCaptureStream>(*error);
    return stream;
}

void GStreamerScreenCapture::keepRestoreToken(const std::string& token)
{
    core::env().defaults().set(kRestoreTokenKey, token);
}

void GStreamerScreenCapture::presentPicker(const std::vector<CaptureChoice>& choices,
    std::function<void(std::optional<CaptureChoice>)> chosen)
{
    if (DesktopSession::isWayland()) {
        // The portal's own chooser asks the person when the recording starts;
        // other programs' windows can't be recorded here.
        std::optional<CaptureChoice> display;
        for (const auto& choice : choices)
            if (choice.kind == CaptureChoice::Kind::Display) {
                display = choice;
                break;
            }
        core::env().loop().post([chosen = std::move(chosen), display] { chosen(display); });
        return;
    }
    if (!m_picker)
        m_picker = std::make_unique<GtkCapturePicker>();
    m_picker->present(choices, std::move(chosen));
}

} // namespace platform::gtk
