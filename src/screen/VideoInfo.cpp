#include "screen/VideoInfo.h"

#include "screen/VideoExporter.h"

#include <gst/gst.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <mutex>
#include <system_error>

namespace screen {

namespace {

constexpr const char* kNoVideo = "no video in it";
// Reading a container through without decoding is quick; this only ends a stuck read.
constexpr GstClockTime kReadLimit = 10 * 60 * GST_SECOND;

// What the streaming threads find while the container is read.
struct Reading {
    GstElement* pipeline = nullptr;
    std::mutex mutex;
    // The first video stream's pad, once there is one (a reference).
    GstPad* video = nullptr;
    bool audio = false;
    std::int64_t frames = 0;
    // The end of the latest sample, for a container that tells no duration.
    GstClockTime end = 0;
};

std::string capsName(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    std::string name;
    if (caps && gst_caps_get_size(caps) > 0)
        name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    if (caps)
        gst_caps_unref(caps);
    return name;
}

void countSample(Reading& reading, GstBuffer* buffer)
{
    ++reading.frames;
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (GST_CLOCK_TIME_IS_VALID(pts)) {
        GstClockTime duration = GST_BUFFER_DURATION(buffer);
        GstClockTime end = pts + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
        if (end > reading.end)
            reading.end = end;
    }
}

GstPadProbeReturn sampleArrived(GstPad*, GstPadProbeInfo* info, gpointer data) noexcept
{
    auto& reading = *static_cast<Reading*>(data);
    std::lock_guard lock(reading.mutex);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        countSample(reading, GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        for (guint i = 0; i < gst_buffer_list_length(list); ++i)
            countSample(reading, gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
}

// Every stream goes to a sink that drops it; the first video stream's samples are counted on the way.
void streamFound(GstElement*, GstPad* pad, gpointer data) noexcept
{
    auto& reading = *static_cast<Reading*>(data);
    auto name = capsName(pad);
    {
        std::lock_guard lock(reading.mutex);
        if (name.starts_with("audio/"))
            reading.audio = true;
        if (name.starts_with("video/") && !reading.video) {
            reading.video = GST_PAD(gst_object_ref(pad));
            gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), sampleArrived, &reading,
                nullptr);
        }
    }
    GstElement* drop = gst_element_factory_make("fakesink", nullptr);
    if (!drop)
        return;
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(reading.pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    GstPad* sinkPad = gst_element_get_static_pad(drop, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// The sides the stream's caps give, turned by its orientation tag.
std::pair<int, int> uprightSides(GstPad* pad)
{
    int width = 0, height = 0;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        if (gst_caps_get_size(caps) > 0) {
            const GstStructure* structure = gst_caps_get_structure(caps, 0);
            gst_structure_get_int(structure, "width", &width);
            gst_structure_get_int(structure, "height", &height);
        }
        gst_caps_unref(caps);
    }
    bool turned = false;
    for (guint i = 0;; ++i) {
        GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_TAG, i);
        if (!event)
            break;
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        gchar* orientation = nullptr;
        if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation))
            turned = isQuarterTurn(orientation);
        g_free(orientation);
        gst_event_unref(event);
    }
    if (turned)
        std::swap(width, height);
    return { std::abs(width), std::abs(height) };
}

} // namespace

core::Result<VideoInfo> measureVideo(const std::filesystem::path& file)
{
    gst_init_check(nullptr, nullptr, nullptr);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* parser = gst_element_factory_make("parsebin", nullptr);
    if (!source || !parser) {
        if (source)
            gst_object_unref(source);
        if (parser)
            gst_object_unref(parser);
        return core::Error(kNoVideo);
    }
    Reading reading;
    reading.pipeline = gst_pipeline_new(nullptr);
    g_object_set(source, "location", file.c_str(), nullptr);
    g_signal_connect(parser, "pad-added", G_CALLBACK(streamFound), &reading);
    gst_bin_add_many(GST_BIN(reading.pipeline), source, parser, nullptr);

    bool ended = false;
    if (gst_element_link(source, parser) && gst_element_set_state(reading.pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBus* bus = gst_element_get_bus(reading.pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, kReadLimit, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ended = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message)
            gst_message_unref(message);
        gst_object_unref(bus);
    }

    // Read while the streams are still up: stopping drops their caps and tags.
    VideoInfo info;
    GstPad* video = nullptr;
    {
        std::lock_guard lock(reading.mutex);
        video = reading.video;
        info.frames = reading.frames;
        info.audio = reading.audio;
    }
    gint64 duration = 0;
    if (ended && gst_element_query_duration(reading.pipeline, GST_FORMAT_TIME, &duration) && duration > 0)
        info.duration = static_cast<double>(duration) / GST_SECOND;
    if (ended && video)
        std::tie(info.width, info.height) = uprightSides(video);
    gst_element_set_state(reading.pipeline, GST_STATE_NULL);

    if (ended && video) {
        if (!(info.duration > 0))
            info.duration = static_cast<double>(reading.end) / GST_SECOND;
        std::error_code unreadable;
        auto size = std::filesystem::file_size(file, unreadable);
        info.bytes = unreadable ? 0 : size;
    }
    if (video)
        gst_object_unref(video);
    gst_object_unref(reading.pipeline);
    if (!ended || !video)
        return core::Error(kNoVideo);
    return info;
}

nlohmann::json videoInfoJSON(const VideoInfo& info)
{
    nlohmann::json fps = 0;
    if (info.duration > 0)
        fps = std::round(static_cast<double>(info.frames) / info.duration * 10) / 10;
    return {
        { "duration", std::round(info.duration * 1000) / 1000 },
        { "frames", info.frames },
        { "fps", fps },
        { "width", info.width },
        { "height", info.height },
        { "audio", info.audio },
        { "bytes", info.bytes },
    };
}

} // namespace screen
