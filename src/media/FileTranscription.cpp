#include "media/FileTranscription.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "files/FileHandles.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "media/SpeechDecoder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>

namespace media {

namespace {

constexpr const char* kUsage = "transcribe(id): an audio or video file the person gave";
constexpr const char* kNoSound = "no sound in it";
constexpr GstClockTime kPollInterval = 100 * GST_MSECOND;

struct PipelineDeleter {
    void operator()(GstElement* pipeline) const
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

// What the decoder's new pads were, seen from its streaming threads.
struct Pads {
    GstElement* pipeline;
    GstElement* audioEntry;
    std::atomic<bool> audioLinked { false };
    std::atomic<bool> noMorePads { false };
};

// The sound goes to the converter chain; every other stream (the picture
// of a video) to a sink that drops it.
void padAdded(GstElement*, GstPad* pad, gpointer data) noexcept
{
    auto* pads = static_cast<Pads*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    bool audio = g_str_has_prefix(name, "audio/");
    gst_caps_unref(caps);
    if (audio && !pads->audioLinked) {
        GstPad* sink = gst_element_get_static_pad(pads->audioEntry, "sink");
        if (gst_pad_link(pad, sink) == GST_PAD_LINK_OK)
            pads->audioLinked = true;
        gst_object_unref(sink);
        return;
    }
    GstElement* drop = gst_element_factory_make("fakesink", nullptr);
    g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pads->pipeline), drop);
    gst_element_sync_state_with_parent(drop);
    GstPad* sink = gst_element_get_static_pad(drop, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

void noMorePads(GstElement*, gpointer data) noexcept
{
    static_cast<Pads*>(data)->noMorePads = true;
}

bool startGStreamer(std::string& failure)
{
    static const bool started = [] {
        GError* error = nullptr;
        bool ok = gst_init_check(nullptr, nullptr, &error);
        g_clear_error(&error);
        return ok;
    }();
    if (!started)
        failure = "the media framework did not start";
    return started;
}

} // namespace

Transcript transcribe(const std::filesystem::path& file, const std::string& language)
{
    Transcript transcript;
    if (!SpeechDecoder::supports(language)) {
        transcript.failure = SpeechDecoder::unsupportedSentence(language);
        return transcript;
    }
    if (!startGStreamer(transcript.failure))
        return transcript;
    auto decoder = SpeechDecoder::open(transcript.failure);
    if (!decoder)
        return transcript;

    std::unique_ptr<GstElement, PipelineDeleter> pipeline(gst_pipeline_new(nullptr));
    GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    if (!source || !convert || !resample || !sink) {
        for (auto* element : { source, convert, resample, sink })
            if (element)
                gst_object_unref(element);
        transcript.failure = "the media framework lacks its audio decoders";
        return transcript;
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, SpeechDecoder::kSampleRate,
        "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    GError* uriError = nullptr;
    gchar* uri = gst_filename_to_uri(file.c_str(), &uriError);
    g_clear_error(&uriError);
    g_object_set(source, "uri", uri ? uri : "", nullptr);
    g_free(uri);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, convert, resample, sink, nullptr);
    gst_element_link_many(convert, resample, sink, nullptr);

    Pads pads { pipeline.get(), convert };
    g_signal_connect(source, "pad-added", G_CALLBACK(padAdded), &pads);
    g_signal_connect(source, "no-more-pads", G_CALLBACK(noMorePads), &pads);

    std::string text;
    auto add = [&text](const std::vector<SpeechDecoder::Utterance>& utterances) {
        for (const auto& utterance : utterances)
            text += (text.empty() ? "" : " ") + utterance.text;
    };
    GstBus* bus = gst_element_get_bus(pipeline.get());
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    auto* appSink = GST_APP_SINK(sink);
    for (;;) {
        if (GstSample* sample = gst_app_sink_try_pull_sample(appSink, kPollInterval)) {
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                add(decoder->feed(reinterpret_cast<const std::int16_t*>(map.data), map.size / sizeof(std::int16_t)));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            continue;
        }
        if (gst_app_sink_is_eos(appSink))
            break;
        if (GstMessage* message = gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_ERROR))) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            transcript.failure = error && error->message ? error->message : "the file could not be read";
            g_clear_error(&error);
            gst_message_unref(message);
            break;
        }
        // Every stream is known and none is sound.
        if (pads.noMorePads && !pads.audioLinked) {
            transcript.failure = kNoSound;
            break;
        }
    }
    gst_object_unref(bus);
    pipeline.reset();
    if (!transcript.failure.empty())
        return transcript;
    add(decoder->finish());
    transcript.text = text;
    return transcript;
}

void transcribeFile(core::EventLoop& loop, const std::filesystem::path& file, const std::string& language, host::BridgeReply reply)
{
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(loop, [file, language] { return transcribe(file, language); }, [reply = std::move(reply)](Transcript transcript) {
            if (transcript.text) {
                nlohmann::json result = *transcript.text;
                reply(&result, nullptr);
                return;
            }
            std::string error = "transcribe: " + transcript.failure;
            reply(nullptr, &error);
        });
}

void handleTranscribeCall(host::HTMLExperienceWindowController& controller, const nlohmann::json& args, host::BridgeReply reply)
{
    auto id = args.find("id");
    std::optional<std::string> path;
    if (id != args.end() && id->is_string()) {
        auto map = files::FileHandles(controller.appId()).readFileIdMap();
        auto found = map.find(id->get<std::string>());
        if (found != map.end())
            path = found->second;
    }
    if (!path) {
        std::string error = kUsage;
        reply(nullptr, &error);
        return;
    }
    std::string language;
    auto languageField = args.find("language");
    if (languageField != args.end() && languageField->is_string())
        language = languageField->get<std::string>();
    else
        language = host::AppNames(controller.appId(), controller.folder()).appLanguage();
    transcribeFile(core::env().loop(), *path, language, std::move(reply));
}

} // namespace media
