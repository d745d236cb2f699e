#include "screen/TestClip.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/Uuid.h"

#include <cairo.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace screen {

namespace TestClip {

namespace {

constexpr const char* kLabelFont = "DejaVu Sans Mono Bold";
constexpr double kLabelPixels = 64;
// The encoder may fall this many frames behind before the drawing waits.
constexpr guint64 kFramesQueued = 4;
constexpr GstClockTime kBehindWait = 5 * GST_MSECOND;
constexpr GstClockTime kFinishLimit = 5 * 60 * GST_SECOND;

constexpr int kStride = kWidth * 4;

// The rectangle whose lower left corner is (x, y) counted from the frame's
// bottom left, as the clip's layout is given.
void fillFromBottom(cairo_t* cr, double x, double y, double width, double height)
{
    cairo_rectangle(cr, x, kHeight - y - height, width, height);
    cairo_fill(cr);
}

// Whether the pipeline reported an error, waiting up to `wait` for one.
bool failed(GstElement* pipeline, GstClockTime wait)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return false;
    gst_message_unref(message);
    return true;
}

std::string label(double t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s \u00b7 frame %lld", t, static_cast<long long>(std::llround(60 * t)));
    return text;
}

std::filesystem::path writingName(const std::filesystem::path& file)
{
    auto unique = core::makeUUID();
    return file.parent_path() / ("." + file.filename().string() + "." + unique.value_or(std::to_string(::getpid())) + ".writing");
}

} // namespace

std::string fileName()
{
    return "test-clip-" + std::to_string(kSeconds) + "s.mp4";
}

FramePainter::FramePainter()
    : m_base(static_cast<size_t>(kStride) * kHeight)
{
    cairo_surface_t* surface = cairo_image_surface_create_for_data(m_base.data(), CAIRO_FORMAT_RGB24, kWidth, kHeight, kStride);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.93, 0.94, 0.97);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.85, 0.87, 0.93);
    for (int lane = 0; lane < 12; ++lane)
        fillFromBottom(cr, 120, 120 + 80 * lane, 1680, 40);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    m_label = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* font = pango_font_description_from_string(kLabelFont);
    pango_font_description_set_absolute_size(font, kLabelPixels * PANGO_SCALE);
    pango_layout_set_font_description(m_label, font);
    pango_font_description_free(font);
}

FramePainter::~FramePainter()
{
    g_object_unref(m_label);
}

void FramePainter::paint(unsigned char* pixels, double t)
{
    std::copy(m_base.begin(), m_base.end(), pixels);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_RGB24, kWidth, kHeight, kStride);
    cairo_t* cr = cairo_create(surface);

    // 12 pixels more every tenth of a second, from nothing again every 12 s.
    auto tenths = static_cast<long long>(10 * t);
    double progress = 12.0 * static_cast<double>(tenths % 120);
    if (progress > 0) {
        cairo_set_source_rgb(cr, 0.35, 0.38, 0.48);
        fillFromBottom(cr, 120, 120, progress, 40);
    }

    auto text = label(t);
    pango_layout_set_text(m_label, text.c_str(), -1);
    // The baseline starts 1100 up from the bottom.
    double baseline = static_cast<double>(pango_layout_get_baseline(m_label)) / PANGO_SCALE;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
    cairo_move_to(cr, 120, kHeight - 1100 - baseline);
    pango_cairo_show_layout(cr, m_label);

    // Centred on the made-up pointer's path, from the top left.
    double x = 240 + 1440 * std::min(std::fmod(t, 12.0) / 9, 1.0);
    double y = 360 + 220 * std::sin(0.9 * t);
    cairo_set_source_rgb(cr, 0.23, 0.51, 0.96);
    cairo_rectangle(cr, x - 40, y - 40, 80, 80);
    cairo_fill(cr);

    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

bool write(const std::filesystem::path& file)
{
    if (!gst_init_check(nullptr, nullptr, nullptr))
        return false;
    auto writing = writingName(file);
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* planar = gst_element_factory_make("capsfilter", nullptr);
    GstElement* encoder = gst_element_factory_make("x264enc", nullptr);
    GstElement* muxer = gst_element_factory_make("mp4mux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!source || !convert || !planar || !encoder || !muxer || !sink) {
        for (auto* element : { source, convert, planar, encoder, muxer, sink }) {
            if (element)
                gst_object_unref(element);
        }
        gst_object_unref(pipeline);
        core::logLine("Brenthaw: the test clip needs GStreamer's x264enc and mp4mux");
        return false;
    }
    const guint64 frameBytes = static_cast<guint64>(kWidth) * kHeight * 4;
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, kWidth, "height", G_TYPE_INT,
        kHeight, "framerate", GST_TYPE_FRACTION, kFramesPerSecond, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, "max-bytes", guint64(0), nullptr);
    // The frames' memory is used again once the encoder is done with it.
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(frameBytes), 0, 0);
    gst_buffer_pool_set_config(pool, config);
    gst_caps_unref(caps);
    g_object_set(convert, "n-threads", 0u, nullptr);
    GstCaps* planarCaps = gst_caps_from_string("video/x-raw,format=I420");
    g_object_set(planar, "caps", planarCaps, nullptr);
    gst_caps_unref(planarCaps);
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    g_object_set(sink, "location", writing.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, convert, planar, encoder, muxer, sink, nullptr);

    bool whole = gst_buffer_pool_set_active(pool, TRUE) && gst_element_link_many(source, convert, planar, encoder, muxer, sink, nullptr)
        && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    FramePainter painter;
    int pushed = 0;
    for (; whole && pushed < kFrames; ++pushed) {
        GstBuffer* buffer = nullptr;
        if (gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr) != GST_FLOW_OK)
            break;
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            gst_buffer_unref(buffer);
            break;
        }
        painter.paint(map.data, static_cast<double>(pushed) / kFramesPerSecond);
        gst_buffer_unmap(buffer, &map);
        GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(pushed, GST_SECOND, kFramesPerSecond);
        GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(pushed + 1, GST_SECOND, kFramesPerSecond) - GST_BUFFER_PTS(buffer);
        if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK)
            break;
        // The drawing waits while the encoder is behind, unless it failed.
        while (whole && gst_app_src_get_current_level_bytes(GST_APP_SRC(source)) > kFramesQueued * frameBytes)
            whole = !failed(pipeline, kBehindWait);
    }
    whole = whole && pushed == kFrames;
    if (whole) {
        gst_app_src_end_of_stream(GST_APP_SRC(source));
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kFinishLimit, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        whole = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    gst_buffer_pool_set_active(pool, FALSE);
    gst_object_unref(pool);

    std::error_code failed;
    if (whole)
        std::filesystem::rename(writing, file, failed);
    if (!whole || failed) {
        std::error_code ignored;
        std::filesystem::remove(writing, ignored);
        core::logLine("Brenthaw: couldn't write the test clip " + file.string());
        return false;
    }
    return true;
}

} // namespace TestClip

TestClips::TestClips(core::Environment& environment)
    : m_loop(environment.loop())
{
}

TestClips& TestClips::shared()
{
    return core::env().shared<TestClips>();
}

void TestClips::whenReady(const std::filesystem::path& file, Ready ready)
{
    std::error_code missing;
    if (std::filesystem::is_regular_file(file, missing)) {
        ready(true);
        return;
    }
    auto& waiting = m_waiting[file];
    waiting.push_back(std::move(ready));
    if (waiting.size() > 1)
        return;
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(m_loop, [file] { return TestClip::write(file); }, [this, alive = m_alive, file](bool done) {
            if (*alive)
                written(file, done);
        });
}

void TestClips::written(const std::filesystem::path& file, bool done)
{
    auto found = m_waiting.find(file);
    if (found == m_waiting.end())
        return;
    auto waiting = std::move(found->second);
    m_waiting.erase(found);
    for (auto& ready : waiting)
        ready(done);
}

} // namespace screen
