#include "platform/gtk/GStreamerSoundPlayer.h"

#include "core/Log.h"

#include <gst/gst.h>
#include <gtk/gtk.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <array>
#include <utility>

namespace platform::gtk {

namespace {

// The short names pages know, as sounds of the freedesktop theme.
struct ThemeSound {
    const char* name;
    const char* themeName;
};
constexpr std::array<ThemeSound, 14> kShortNames { {
    { "Basso", "dialog-error" },
    { "Blow", "message" },
    { "Bottle", "message-new-instant" },
    { "Frog", "window-question" },
    { "Funk", "dialog-warning" },
    { "Glass", "complete" },
    { "Hero", "service-login" },
    { "Morse", "phone-outgoing-busy" },
    { "Ping", "dialog-information" },
    { "Pop", "device-added" },
    { "Purr", "power-plug" },
    { "Sosumi", "bell" },
    { "Submarine", "network-connectivity-established" },
    { "Tink", "audio-volume-change" },
} };

constexpr std::array<const char*, 3> kThemeExtensions { ".oga", ".ogg", ".wav" };

// A theme sound name: letters, digits, '-', '_' and '.', not starting with a
// point, so that it can never leave the theme's folder.
bool isPlainSoundName(const std::string& name)
{
    if (name.empty() || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.';
    });
}

std::string fileURI(const std::filesystem::path& file)
{
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

// Answers the source's scheduling query with push mode only. Pulling, the
// AIFF parser can push its first buffer before decodebin has linked its pad
// (GStreamer 1.22, more often on a loaded machine); the pipeline then never
// prerolls: a discovery waits out its limit and a playback never ends.
GstPadProbeReturn answerPushOnly(GstPad*, GstPadProbeInfo* info, gpointer) noexcept
{
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_SCHEDULING)
        return GST_PAD_PROBE_OK;
    gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEEKABLE, 1, -1, 0);
    gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
    return GST_PAD_PROBE_HANDLED;
}

// The "source-setup" signal of the discoverer and of playbin.
void readInPushMode(GstElement*, GstElement* source, gpointer) noexcept
{
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_UPSTREAM, answerPushOnly, nullptr, nullptr);
        gst_object_unref(pad);
    }
}

} // namespace

struct GStreamerSoundPlayer::Playback {
    GStreamerSoundPlayer* player = nullptr;
    std::filesystem::path file;
    GstElement* pipeline = nullptr;
    guint busWatch = 0;

    ~Playback()
    {
        if (busWatch)
            g_source_remove(busWatch);
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    static gboolean busMessage(GstBus*, GstMessage* message, gpointer data) noexcept
    {
        auto* playback = static_cast<Playback*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_EOS:
            playback->busWatch = 0;
            playback->player->finish(playback, true);
            return G_SOURCE_REMOVE;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            core::logLine("Sound: " + playback->file.string() + " did not play: " + (error ? error->message : "unknown error"));
            g_clear_error(&error);
            playback->busWatch = 0;
            playback->player->finish(playback, false);
            return G_SOURCE_REMOVE;
        }
        default:
            return G_SOURCE_CONTINUE;
        }
    }
};

GStreamerSoundPlayer::GStreamerSoundPlayer(std::vector<std::filesystem::path> dataFolders, std::string audioSink,
    std::chrono::seconds discoveryLimit)
    : m_dataFolders(std::move(dataFolders))
    , m_audioSink(std::move(audioSink))
{
    GError* error = nullptr;
    m_ready = gst_init_check(nullptr, nullptr, &error);
    if (!m_ready) {
        core::logLine(std::string("Sound: GStreamer did not start: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return;
    }
    m_discoverer = gst_discoverer_new(static_cast<GstClockTime>(discoveryLimit.count()) * GST_SECOND, nullptr);
    if (m_discoverer)
        g_signal_connect(m_discoverer, "source-setup", G_CALLBACK(readInPushMode), nullptr);
}

GStreamerSoundPlayer::~GStreamerSoundPlayer()
{
    m_playing.clear();
    if (m_discoverer)
        g_object_unref(m_discoverer);
}

bool GStreamerSoundPlayer::playFile(const std::filesystem::path& file)
{
    return hasSound(file) && start(file);
}

bool GStreamerSoundPlayer::playSystemSound(const std::string& name)
{
    auto file = systemSoundFile(name);
    return file && playFile(*file);
}

void GStreamerSoundPlayer::beep()
{
    if (GdkDisplay* display = gdk_display_get_default())
        gdk_display_beep(display);
}

std::optional<std::filesystem::path> GStreamerSoundPlayer::systemSoundFile(const std::string& name) const
{
    std::string themeName = name;
    auto known = std::find_if(kShortNames.begin(), kShortNames.end(), [&](const ThemeSound& sound) { return name == sound.name; });
    if (known != kShortNames.end())
        themeName = known->themeName;
    else if (!isPlainSoundName(name))
        return std::nullopt;
    for (const auto& folder : m_dataFolders) {
        auto themeFolder = folder / "sounds" / "freedesktop" / "stereo";
        for (const char* extension : kThemeExtensions) {
            auto file = themeFolder / (themeName + extension);
            std::error_code error;
            if (std::filesystem::is_regular_file(file, error))
                return file;
        }
    }
    return std::nullopt;
}

bool GStreamerSoundPlayer::hasSound(const std::filesystem::path& file)
{
    std::error_code fileError;
    if (!m_discoverer || !std::filesystem::is_regular_file(file, fileError))
        return false;
    auto uri = fileURI(file);
    if (uri.empty())
        return false;
    GError* error = nullptr;
    GstDiscovererInfo* info = gst_discoverer_discover_uri(m_discoverer, uri.c_str(), &error);
    g_clear_error(&error);
    if (!info)
        return false;
    bool found = false;
    if (gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        GList* streams = gst_discoverer_info_get_audio_streams(info);
        found = streams != nullptr;
        gst_discoverer_stream_info_list_free(streams);
    }
    gst_discoverer_info_unref(info);
    return found;
}

bool GStreamerSoundPlayer::start(const std::filesystem::path& file)
{
    auto playback = std::make_unique<Playback>();
    playback->player = this;
    playback->file = file;
    playback->pipeline = gst_element_factory_make("playbin", nullptr);
    if (!playback->pipeline)
        return false;
    gst_object_ref_sink(playback->pipeline);
    g_object_set(playback->pipeline, "uri", fileURI(file).c_str(), nullptr);
    g_signal_connect(playback->pipeline, "source-setup", G_CALLBACK(readInPushMode), nullptr);
    if (GstElement* sink = gst_element_factory_make(m_audioSink.c_str(), nullptr))
        g_object_set(playback->pipeline, "audio-sink", sink, nullptr);
    GstBus* bus = gst_element_get_bus(playback->pipeline);
    playback->busWatch = gst_bus_add_watch(bus, &Playback::busMessage, playback.get());
    gst_object_unref(bus);
    if (gst_element_set_state(playback->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        core::logLine("Sound: " + file.string() + " could not start");
        return false;
    }
    m_playing.push_back(std::move(playback));
    return true;
}

void GStreamerSoundPlayer::finish(Playback* playback, bool completed)
{
    auto found = std::find_if(m_playing.begin(), m_playing.end(), [&](const auto& entry) { return entry.get() == playback; });
    if (found == m_playing.end())
        return;
    auto ended = std::move(*found);
    m_playing.erase(found);
    auto file = ended->file;
    ended.reset();
    if (onPlaybackEnded)
        onPlaybackEnded(file, completed);
}

} // namespace platform::gtk
