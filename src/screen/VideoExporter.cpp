#include "screen/VideoExporter.h"

#include "core/DispatchQueue.h"
#include "screen/ExportBackdrop.h"

#include <cairo.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace screen {

namespace {

constexpr int kSoundRate = 48000;
constexpr int kSoundChannels = 2;
// How long a reader waits for the next decoded buffer.
constexpr GstClockTime kPullTimeout = 30 * GST_SECOND;
// A source frame counts as shown at a time this close after it.
constexpr GstClockTime kFrameTolerance = GST_MSECOND;
// How far an export steps back for the windows (a nice value).
constexpr int kExportNiceness = 10;
// Silence is handed on in stretches of this many frames.
constexpr std::int64_t kSilenceFrames = 4800;
// The sound waiting for the encoder: two seconds at most.
constexpr guint64 kQueuedSoundBytes = 2 * kSoundRate * kSoundChannels * sizeof(float);

std::string uriOf(const std::filesystem::path& file)
{
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

GstElement* makeElement(const char* factory)
{
    return gst_element_factory_make(factory, nullptr);
}

// The first error on the bus, when there is one.
std::optional<std::string> busError(GstElement* pipeline, GstClockTime wait = 0)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, wait, GST_MESSAGE_ERROR);
    gst_object_unref(bus);
    if (!message)
        return std::nullopt;
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    std::string text = error ? error->message : "failed";
    g_clear_error(&error);
    gst_message_unref(message);
    return text;
}

// Whether some demuxer takes these caps: a container, to be opened whatever it holds.
bool isContainer(GstCaps* caps)
{
    static GList* const demuxers = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DEMUXER, GST_RANK_MARGINAL);
    GList* taking = gst_element_factory_list_filter(demuxers, caps, GST_PAD_SINK, FALSE);
    bool found = taking != nullptr;
    gst_plugin_feature_list_free(taking);
    return found;
}

// Keeps decoding to one kind of stream ("video/" or "audio/"); the others
// are left encoded and dropped.
gboolean decodeOnly(GstElement*, GstPad*, GstCaps* caps, gpointer kind) noexcept
{
    const GstStructure* structure = gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const char* name = structure ? gst_structure_get_name(structure) : "";
    bool other = (g_str_has_prefix(name, "video/") || g_str_has_prefix(name, "audio/")) && !g_str_has_prefix(name, static_cast<const char*>(kind));
    return other && !isContainer(caps) ? FALSE : TRUE;
}

// A source pipeline: uridecodebin, with the wanted stream led into `head`
// and every other one into a sink that drops it.
struct DecodeLink {
    GstElement* pipeline;
    GstElement* head;
    const char* kind;
};

void padAdded(GstElement*, GstPad* pad, gpointer data) noexcept
{
    auto* link = static_cast<DecodeLink*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* structure = gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    bool wanted = structure && g_str_has_prefix(gst_structure_get_name(structure), link->kind)
        && g_str_has_suffix(gst_structure_get_name(structure), "/x-raw");
    gst_caps_unref(caps);
    GstPad* sinkPad = wanted ? gst_element_get_static_pad(link->head, "sink") : nullptr;
    if (sinkPad && !gst_pad_is_linked(sinkPad)) {
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        return;
    }
    if (sinkPad)
        gst_object_unref(sinkPad);
    GstElement* drop = makeElement("fakesink");
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(link->pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    GstPad* dropPad = gst_element_get_static_pad(drop, "sink");
    gst_pad_link(pad, dropPad);
    gst_object_unref(dropPad);
}

// Reads one kind of stream of a file through `chain` (elements after the
// decoder, the last an appsink), seeking where asked.
class StreamReader {
public:
    StreamReader(const std::string& uri, const char* kind, std::vector<GstElement*> chain)
        : m_link { gst_pipeline_new(nullptr), chain.front(), kind }
    {
        GstElement* decoder = makeElement("uridecodebin");
        g_object_set(decoder, "uri", uri.c_str(), nullptr);
        g_signal_connect(decoder, "autoplug-continue", G_CALLBACK(decodeOnly), const_cast<char*>(kind));
        g_signal_connect(decoder, "pad-added", G_CALLBACK(padAdded), &m_link);
        gst_bin_add(GST_BIN(m_link.pipeline), decoder);
        for (auto* element : chain)
            gst_bin_add(GST_BIN(m_link.pipeline), element);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            gst_element_link(chain[i], chain[i + 1]);
        m_sink = GST_APP_SINK(chain.back());
        g_object_set(m_sink, "sync", FALSE, "max-buffers", 4u, nullptr);
    }
    ~StreamReader()
    {
        gst_element_set_state(m_link.pipeline, GST_STATE_NULL);
        gst_object_unref(m_link.pipeline);
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    bool start()
    {
        if (gst_element_set_state(m_link.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return false;
        if (gst_element_get_state(m_link.pipeline, nullptr, nullptr, kPullTimeout) == GST_STATE_CHANGE_FAILURE)
            return false;
        return gst_element_set_state(m_link.pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }
    // From `from` at `rate` up to `to` (none: the end).
    bool seek(GstClockTime from, std::optional<GstClockTime> to = std::nullopt, double rate = 1)
    {
        return gst_element_seek(m_link.pipeline, rate, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
            GST_SEEK_TYPE_SET, static_cast<gint64>(from), to ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE,
            to ? static_cast<gint64>(*to) : GST_CLOCK_TIME_NONE);
    }
    // The next sample; none at the end of the stream or on an error.
    GstSample* pull() { return gst_app_sink_try_pull_sample(m_sink, kPullTimeout); }
    std::optional<std::string> error() { return busError(m_link.pipeline); }

private:
    DecodeLink m_link;
    GstAppSink* m_sink = nullptr;
};

struct SampleRelease {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using Sample = std::unique_ptr<GstSample, SampleRelease>;

GstClockTime streamTime(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (const GstSegment* segment = gst_sample_get_segment(sample)) {
        GstClockTime time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
        if (GST_CLOCK_TIME_IS_VALID(time))
            return time;
    }
    return pts;
}

// The source's pictures, upright, as RGB24 frames.
class FrameReader {
public:
    explicit FrameReader(const std::string& uri)
        : m_reader(uri, "video/", chain())
    {
    }

    bool start() { return m_reader.start(); }

    // The frame shown at `time`: the last one that starts at or before it.
    GstSample* frameAt(GstClockTime time)
    {
        if (!m_current || time + kFrameTolerance < m_currentTime || time > m_currentTime + 2 * GST_SECOND) {
            m_current.reset();
            m_next.reset();
            if (!m_reader.seek(time))
                return nullptr;
            m_current.reset(m_reader.pull());
            ++m_shown;
            if (!m_current)
                return nullptr;
            m_currentTime = streamTime(m_current.get());
        }
        while (true) {
            if (!m_next)
                m_next.reset(m_reader.pull());
            if (!m_next)
                break;
            GstClockTime nextTime = streamTime(m_next.get());
            if (nextTime > time + kFrameTolerance)
                break;
            m_current = std::move(m_next);
            ++m_shown;
            m_currentTime = nextTime;
        }
        return m_current.get();
    }

    // Which frame frameAt() gave: the same number, the same picture.
    std::uint64_t frameNumber() const { return m_shown; }

private:
    static std::vector<GstElement*> chain()
    {
        GstElement* convert = makeElement("videoconvert");
        GstElement* flip = makeElement("videoflip");
        GstElement* convertAgain = makeElement("videoconvert");
        GstElement* sink = makeElement("appsink");
        g_object_set(convert, "n-threads", 0u, nullptr);
        g_object_set(convertAgain, "n-threads", 0u, nullptr);
        gst_util_set_object_arg(G_OBJECT(flip), "video-direction", "auto");
        GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx,pixel-aspect-ratio=1/1");
        g_object_set(sink, "caps", caps, nullptr);
        gst_caps_unref(caps);
        return { convert, flip, convertAgain, sink };
    }

    StreamReader m_reader;
    Sample m_current;
    Sample m_next;
    GstClockTime m_currentTime = 0;
    std::uint64_t m_shown = 0;
};

// The source's sound as interleaved 32-bit float stereo at 48 kHz, a
// stretch at a time, played at its speed with its pitch kept.
class SoundReader {
public:
    explicit SoundReader(const std::string& uri)
        : m_reader(uri, "audio/", chain())
    {
    }

    bool start() { return m_reader.start(); }

    // Hands exactly `frames` frames of [from, to) at `speed` to `push`, a
    // decoded buffer at a time, silence after what the source holds.
    bool read(double from, double to, double speed, std::int64_t frames, const std::function<bool(const float*, std::int64_t)>& push)
    {
        if (!m_reader.seek(static_cast<GstClockTime>(std::llround(from * GST_SECOND)),
                static_cast<GstClockTime>(std::llround(to * GST_SECOND)), speed))
            return false;
        std::int64_t left = frames;
        while (left > 0) {
            Sample sample(m_reader.pull());
            if (!sample)
                break;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample.get());
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
                continue;
            auto count = std::min<std::int64_t>(left, static_cast<std::int64_t>(map.size / (sizeof(float) * kSoundChannels)));
            bool pushed = push(reinterpret_cast<const float*>(map.data), count);
            gst_buffer_unmap(buffer, &map);
            if (!pushed)
                return false;
            left -= count;
        }
        static const std::vector<float> silence(kSilenceFrames * kSoundChannels, 0.0f);
        for (; left > 0; left -= std::min(left, kSilenceFrames))
            if (!push(silence.data(), std::min(left, kSilenceFrames)))
                return false;
        return true;
    }

private:
    static std::vector<GstElement*> chain()
    {
        GstElement* convert = makeElement("audioconvert");
        GstElement* resample = makeElement("audioresample");
        GstElement* format = makeElement("capsfilter");
        GstElement* tempo = makeElement("scaletempo");
        GstElement* convertAgain = makeElement("audioconvert");
        GstElement* sink = makeElement("appsink");
        GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "rate", G_TYPE_INT, kSoundRate, "channels",
            G_TYPE_INT, kSoundChannels, "layout", G_TYPE_STRING, "interleaved", nullptr);
        g_object_set(format, "caps", caps, nullptr);
        g_object_set(sink, "caps", caps, nullptr);
        gst_caps_unref(caps);
        return { convert, resample, format, tempo, convertAgain, sink };
    }

    StreamReader m_reader;
};

// Encodes the rendered frames and the sound into the MPEG-4 file.
class GStreamerExportSession final : public ExportSession {
public:
    GStreamerExportSession(std::shared_ptr<const ExportRenderer> renderer, std::string uri, std::filesystem::path output, bool hasSound)
        : m_renderer(std::move(renderer))
        , m_uri(std::move(uri))
        , m_output(std::move(output))
        , m_hasSound(hasSound)
    {
    }
    ~GStreamerExportSession() override
    {
        if (!m_thread.joinable())
            return;
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    float progress() const override { return m_progress.load(); }
    Status status() const override { return m_status.load(); }
    std::optional<std::string> error() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    void exportAsynchronously(std::function<void()> ended) override
    {
        m_status = Status::Exporting;
        m_thread = std::thread([this, ended = std::move(ended)]() mutable {
            // Background work: this thread and those it starts (the decoders'
            // and the encoder's) give the processor to the windows first.
            setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kExportNiceness);
            auto result = encode();
            if (result.has_value()) {
                m_status = Status::Completed;
            } else {
                {
                    std::lock_guard lock(m_mutex);
                    m_error = result.error().message();
                }
                m_status = Status::Failed;
            }
            auto end = std::move(ended);
            end();
        });
    }

private:
    const ExportPlan& plan() const { return m_renderer->plan(); }

    // The slice shown at output time `t`, for its failure text.
    std::string cutFailureAt(double t) const
    {
        const auto& segments = plan().segments;
        size_t index = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            if (segments[i].outStart <= t)
                index = i;
        }
        const auto& slice = plan().slices[index];
        return VideoExport::cutFailureText(slice.start, slice.end);
    }

    // Reads the sound slice by slice into the encoder's source as it is
    // decoded; the source holds a bounded stretch and makes this wait.
    core::Result<void> streamSound(GstAppSrc* source) const
    {
        SoundReader reader(m_uri);
        if (!reader.start())
            return core::Error("the sound can't be read");
        std::uint64_t pushedFrames = 0;
        auto push = [&](const float* data, std::int64_t frames) {
            if (frames <= 0)
                return true;
            auto bytes = static_cast<gsize>(frames) * kSoundChannels * sizeof(float);
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
            gst_buffer_fill(buffer, 0, data, bytes);
            GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(pushedFrames, GST_SECOND, kSoundRate);
            pushedFrames += static_cast<std::uint64_t>(frames);
            GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(pushedFrames, GST_SECOND, kSoundRate) - GST_BUFFER_PTS(buffer);
            // Refused once the export stops.
            return gst_app_src_push_buffer(source, buffer) == GST_FLOW_OK;
        };
        const auto& p = plan();
        if (p.segments.empty()) {
            if (!reader.read(p.trimStart, p.trimStart + p.duration, 1, std::llround(p.duration * kSoundRate), push))
                return core::Error("the sound can't be read");
            return core::ok();
        }
        for (size_t i = 0; i < p.segments.size(); ++i) {
            const auto& slice = p.slices[i];
            const auto& segment = p.segments[i];
            double end = segment.sourceStart + segment.outDuration * segment.speed;
            if (!reader.read(segment.sourceStart, end, segment.speed, std::llround(segment.outDuration * kSoundRate), push))
                return core::Error(VideoExport::cutFailureText(slice.start, slice.end));
        }
        return core::ok();
    }

    core::Result<void> encode()
    {
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* videoSource = makeElement("appsrc");
        GstElement* encoder = makeElement("x264enc");
        GstElement* muxer = makeElement("mp4mux");
        GstElement* sink = makeElement("filesink");
        if (!videoSource || !encoder || !muxer || !sink) {
            for (auto* element : { videoSource, encoder, muxer, sink }) {
                if (element)
                    gst_object_unref(element);
            }
            gst_object_unref(pipeline);
            return core::Error("this computer lacks the H.264 encoder or the MPEG-4 writer");
        }
        // The frames come converted to 4:2:0, which every player plays.
        GstVideoInfo planar = outputInfo();
        GstCaps* videoCaps = gst_video_info_to_caps(&planar);
        g_object_set(videoSource, "caps", videoCaps, "format", GST_FORMAT_TIME, "block", FALSE, "max-bytes", guint64(0), nullptr);
        gst_caps_unref(videoCaps);
        gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", kSpeedPreset);
        gst_util_set_object_arg(G_OBJECT(encoder), "pass", "qual");
        g_object_set(encoder, "quantizer", 18u, nullptr);
        g_object_set(sink, "location", m_output.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), videoSource, encoder, muxer, sink, nullptr);
        bool linked = gst_element_link_many(videoSource, encoder, muxer, sink, nullptr);

        GstElement* soundSource = nullptr;
        if (m_hasSound) {
            soundSource = makeElement("appsrc");
            GstElement* soundConvert = makeElement("audioconvert");
            GstElement* soundEncoder = makeElement("voaacenc");
            if (!soundEncoder)
                soundEncoder = makeElement("avenc_aac");
            GstCaps* soundCaps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "rate", G_TYPE_INT, kSoundRate,
                "channels", G_TYPE_INT, kSoundChannels, "layout", G_TYPE_STRING, "interleaved", nullptr);
            g_object_set(soundSource, "caps", soundCaps, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes", kQueuedSoundBytes, nullptr);
            gst_caps_unref(soundCaps);
            if (!soundEncoder) {
                gst_object_unref(soundSource);
                gst_object_unref(soundConvert);
                gst_object_unref(pipeline);
                return core::Error("this computer lacks an AAC encoder");
            }
            g_object_set(soundEncoder, "bitrate", 160000, nullptr);
            gst_bin_add_many(GST_BIN(pipeline), soundSource, soundConvert, soundEncoder, nullptr);
            linked = linked && gst_element_link_many(soundSource, soundConvert, soundEncoder, muxer, nullptr);
        }
        // The sound goes in on a thread of its own, beside the frames: the
        // writer takes from both in time order.
        std::thread soundThread;
        std::optional<std::string> soundFailure;
        auto stop = [pipeline, &soundThread] {
            // Stopping refuses the sound source's next buffer, which ends its thread.
            gst_element_set_state(pipeline, GST_STATE_NULL);
            if (soundThread.joinable())
                soundThread.join();
            gst_object_unref(pipeline);
        };
        if (!linked || gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            auto error = busError(pipeline);
            stop();
            return core::Error(error.value_or("the encoder can't start"));
        }

        if (soundSource) {
            soundThread = std::thread([this, soundSource, &soundFailure] {
                auto streamed = streamSound(GST_APP_SRC(soundSource));
                if (!streamed.has_value())
                    soundFailure = streamed.error().message();
                gst_app_src_end_of_stream(GST_APP_SRC(soundSource));
            });
        }

        auto frames = pushFrames(pipeline, GST_APP_SRC(videoSource));
        if (!frames.has_value()) {
            stop();
            return frames;
        }
        gst_app_src_end_of_stream(GST_APP_SRC(videoSource));

        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        std::optional<std::string> failure;
        if (!message) {
            failure = "the encoder didn't finish";
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            failure = error ? error->message : "failed";
            g_clear_error(&error);
        }
        if (message)
            gst_message_unref(message);
        stop();
        if (soundFailure)
            return core::Error(*soundFailure);
        if (failure)
            return core::Error(*failure);
        return core::ok();
    }

    // The encoder's frames: I420 of the output's size and rate.
    GstVideoInfo outputInfo() const
    {
        const auto& p = plan();
        GstVideoInfo info;
        gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, static_cast<guint>(p.width), static_cast<guint>(p.height));
        GST_VIDEO_INFO_FPS_N(&info) = p.fps;
        GST_VIDEO_INFO_FPS_D(&info) = 1;
        return info;
    }

    core::Result<void> pushFrames(GstElement* pipeline, GstAppSrc* source)
    {
        const auto& p = plan();
        FrameReader reader(m_uri);
        if (!reader.start())
            return core::Error(busError(pipeline).value_or("the video can't be read"));
        int count = p.frameCount();
        // Each frame is drawn into one canvas, converted from it into a
        // frame of a pool, and handed on; the encoder's frames are reused
        // once it is done with them, so nothing is allocated per frame.
        Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height));
        if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS)
            return core::Error("the frames can't be made");
        GstVideoInfo drawnInfo;
        gst_video_info_set_format(&drawnInfo, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(p.width), static_cast<guint>(p.height));
        GST_VIDEO_INFO_PLANE_STRIDE(&drawnInfo, 0) = cairo_image_surface_get_stride(canvas.get());
        GST_VIDEO_INFO_SIZE(&drawnInfo) = static_cast<gsize>(cairo_image_surface_get_stride(canvas.get())) * p.height;
        GST_VIDEO_INFO_FPS_N(&drawnInfo) = p.fps;
        GST_VIDEO_INFO_FPS_D(&drawnInfo) = 1;
        std::unique_ptr<GstBuffer, decltype(&gst_buffer_unref)> canvasBuffer(
            gst_buffer_new_wrapped_full(GstMemoryFlags(0), cairo_image_surface_get_data(canvas.get()), GST_VIDEO_INFO_SIZE(&drawnInfo), 0,
                GST_VIDEO_INFO_SIZE(&drawnInfo), nullptr, nullptr),
            &gst_buffer_unref);
        GstVideoInfo planar = outputInfo();
        GstStructure* options = gst_structure_new("options", GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 0u, nullptr);
        std::unique_ptr<GstVideoConverter, decltype(&gst_video_converter_free)> converter(
            gst_video_converter_new(&drawnInfo, &planar, options), &gst_video_converter_free);
        // Frames still in the encoder are freed as it lets them go.
        auto release = [](GstBufferPool* unused) {
            gst_buffer_pool_set_active(unused, FALSE);
            gst_object_unref(unused);
        };
        std::unique_ptr<GstBufferPool, decltype(release)> pool(gst_buffer_pool_new(), release);
        GstStructure* config = gst_buffer_pool_get_config(pool.get());
        GstCaps* planarCaps = gst_video_info_to_caps(&planar);
        gst_buffer_pool_config_set_params(config, planarCaps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&planar)), 4, 0);
        gst_caps_unref(planarCaps);
        if (!converter || !gst_buffer_pool_set_config(pool.get(), config) || !gst_buffer_pool_set_active(pool.get(), TRUE))
            return core::Error("the frames can't be made");
        const std::size_t frameBytes = GST_VIDEO_INFO_SIZE(&planar);

        // Without zooms and the pointer an output frame shows its source
        // frame alone: while that stays, the frame made for it is copied.
        const bool pictureOnly = p.zooms.empty() && !p.drawsPointer;
        std::unique_ptr<GstBuffer, decltype(&gst_buffer_unref)> last(nullptr, &gst_buffer_unref);
        std::uint64_t lastFrame = 0;
        for (int i = 0; i < count; ++i) {
            double t = static_cast<double>(i) / p.fps;
            double time = p.sourceTimeAt(t);
            GstSample* sample = reader.frameAt(static_cast<GstClockTime>(std::llround(std::max(0.0, time) * GST_SECOND)));
            if (!sample)
                return core::Error(p.segments.empty() ? "the video can't be read" : cutFailureAt(t));
            GstBuffer* output = nullptr;
            if (gst_buffer_pool_acquire_buffer(pool.get(), &output, nullptr) != GST_FLOW_OK)
                return core::Error("the frames can't be made");
            if (last && pictureOnly && reader.frameNumber() == lastFrame) {
                bool copied = false;
                GstMapInfo from, to;
                if (gst_buffer_map(last.get(), &from, GST_MAP_READ)) {
                    if (gst_buffer_map(output, &to, GST_MAP_WRITE)) {
                        std::memcpy(to.data, from.data, std::min(from.size, to.size));
                        gst_buffer_unmap(output, &to);
                        copied = true;
                    }
                    gst_buffer_unmap(last.get(), &from);
                }
                if (!copied) {
                    gst_buffer_unref(output);
                    return core::Error("the frames can't be made");
                }
            } else {
                GstVideoInfo info;
                GstMapInfo sourceMap;
                GstBuffer* sourceBuffer = gst_sample_get_buffer(sample);
                if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
                    || !gst_buffer_map(sourceBuffer, &sourceMap, GST_MAP_READ)) {
                    gst_buffer_unref(output);
                    return core::Error("the video can't be read");
                }
                cairo_surface_t* frame = cairo_image_surface_create_for_data(sourceMap.data, CAIRO_FORMAT_RGB24,
                    GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
                m_renderer->renderFrame(canvas.get(), frame, time);
                cairo_surface_destroy(frame);
                gst_buffer_unmap(sourceBuffer, &sourceMap);
                bool converted = false;
                GstVideoFrame from, to;
                if (gst_video_frame_map(&from, &drawnInfo, canvasBuffer.get(), GST_MAP_READ)) {
                    if (gst_video_frame_map(&to, &planar, output, GST_MAP_WRITE)) {
                        gst_video_converter_frame(converter.get(), &from, &to);
                        gst_video_frame_unmap(&to);
                        converted = true;
                    }
                    gst_video_frame_unmap(&from);
                }
                if (!converted) {
                    gst_buffer_unref(output);
                    return core::Error("the frames can't be made");
                }
                lastFrame = reader.frameNumber();
            }
            GST_BUFFER_PTS(output) = gst_util_uint64_scale(i, GST_SECOND, p.fps);
            GST_BUFFER_DURATION(output) = gst_util_uint64_scale(i + 1, GST_SECOND, p.fps) - GST_BUFFER_PTS(output);
            // Waits while the encoder is behind, unless it failed.
            while (gst_app_src_get_current_level_bytes(source) > 3 * frameBytes) {
                if (auto error = busError(pipeline, 5 * GST_MSECOND)) {
                    gst_buffer_unref(output);
                    return core::Error(*error);
                }
            }
            last.reset(gst_buffer_ref(output));
            if (gst_app_src_push_buffer(source, output) != GST_FLOW_OK)
                return core::Error(busError(pipeline).value_or("the encoder stopped"));
            m_progress = static_cast<float>(i + 1) / count;
        }
        return core::ok();
    }

    static constexpr const char* kSpeedPreset = "veryfast";

    std::shared_ptr<const ExportRenderer> m_renderer;
    std::string m_uri;
    std::filesystem::path m_output;
    bool m_hasSound;
    std::atomic<float> m_progress { 0 };
    std::atomic<Status> m_status { Status::Waiting };
    mutable std::mutex m_mutex;
    std::optional<std::string> m_error;
    std::thread m_thread;
};

} // namespace

bool isQuarterTurn(std::string_view orientation)
{
    for (const char* turned : { "rotate-90", "rotate-270", "flip-rotate-90", "flip-rotate-270" }) {
        if (orientation == turned)
            return true;
    }
    return false;
}

core::Result<ExportSource> readExportSource(const std::filesystem::path& file)
{
    gst_init_check(nullptr, nullptr, nullptr);
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(30 * GST_SECOND, &error);
    g_clear_error(&error);
    if (!discoverer)
        return core::Error("no video in it");
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uriOf(file).c_str(), &error);
    g_clear_error(&error);
    g_object_unref(discoverer);
    if (!info)
        return core::Error("no video in it");
    GList* videos = gst_discoverer_info_get_video_streams(info);
    GList* sounds = gst_discoverer_info_get_audio_streams(info);
    ExportSource source;
    source.hasSound = sounds != nullptr;
    source.facts.duration = static_cast<double>(gst_discoverer_info_get_duration(info)) / GST_SECOND;
    bool hasVideo = false;
    for (GList* item = videos; item; item = item->next) {
        auto* video = GST_DISCOVERER_VIDEO_INFO(item->data);
        if (gst_discoverer_video_info_is_image(video))
            continue;
        hasVideo = true;
        double width = gst_discoverer_video_info_get_width(video), height = gst_discoverer_video_info_get_height(video);
        gchar* orientation = nullptr;
        const GstTagList* tags = gst_discoverer_stream_info_get_tags(GST_DISCOVERER_STREAM_INFO(video));
        if (tags && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &orientation) && isQuarterTurn(orientation))
            std::swap(width, height);
        g_free(orientation);
        source.facts.width = width;
        source.facts.height = height;
        break;
    }
    gst_discoverer_stream_info_list_free(videos);
    gst_discoverer_stream_info_list_free(sounds);
    gst_discoverer_info_unref(info);
    if (!hasVideo)
        return core::Error("no video in it");
    if (!(source.facts.width != 0))
        return core::Error("the video has no size");
    return source;
}

namespace {

// What an export needs before its frames are made, prepared on a worker.
struct PreparedExport {
    std::shared_ptr<const ExportRenderer> renderer;
    bool hasSound = false;
};

// Reading the source may take up to 30 s; it never holds a shared pool.
core::DispatchQueue& preparing()
{
    // Leaked on purpose, as the global queues: its workers outlive static destruction.
    static auto* queue = new core::DispatchQueue("video-export.prepare", 2);
    return *queue;
}

} // namespace

void exportVideo(core::EventLoop& loop, const std::filesystem::path& source, const std::filesystem::path& output,
    const nlohmann::json& options, const std::optional<std::filesystem::path>& backgroundPicture, ExportProgress progress,
    ExportDone done, const PointerImageSource& pointer)
{
    // The pointer's picture comes from the desktop's theme, on the main thread.
    std::optional<PointerImage> image;
    if (pointer)
        image = pointer();
    auto prepare = [source, options, backgroundPicture, image = std::make_shared<std::optional<PointerImage>>(std::move(image))]()
        -> core::Result<PreparedExport> {
        ASSIGN_OR_RETURN(auto read, readExportSource(source));
        ASSIGN_OR_RETURN(auto plan, planExport(options, read.facts));
        auto background = exportBackground(options, plan.width, plan.height, backgroundPicture);
        std::optional<PointerImage> drawn;
        if (plan.drawsPointer)
            drawn = std::move(*image);
        return PreparedExport { std::make_shared<const ExportRenderer>(std::move(plan), std::move(background), std::move(drawn)),
            read.hasSound };
    };
    preparing().async(loop, std::move(prepare),
        [&loop, uri = uriOf(source), output, progress = std::move(progress), done = std::move(done)](
            core::Result<PreparedExport> prepared) mutable {
            if (!prepared.has_value())
                return done(prepared.error().message());
            auto session = std::make_shared<GStreamerExportSession>(prepared.value().renderer, uri, output, prepared.value().hasSound);
            watchExport(loop, std::move(session), std::move(progress), std::move(done));
        });
}

} // namespace screen
