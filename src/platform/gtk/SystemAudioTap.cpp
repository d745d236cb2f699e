#include "platform/gtk/SystemAudioTap.h"

#include "core/DispatchQueue.h"

#include <pulse/pulseaudio.h>

#include <cstdint>

namespace platform::gtk {

namespace {

constexpr const char* kNoOutput = "no sound output";
constexpr const char* kSound = "this computer's sound";
// About 20 buffers a second.
constexpr pa_usec_t kFragment = 50'000;

void wake(pa_threaded_mainloop* mainloop)
{
    pa_threaded_mainloop_signal(mainloop, 0);
}

} // namespace

// What the server answers about its default sink; filled on its thread.
struct SystemAudioTap::Query {
    pa_threaded_mainloop* mainloop;
    bool answered = false;
    bool found = false;
    std::string defaultSink;
    std::string monitor;
    pa_sample_spec spec {};
};

SystemAudioTap::SystemAudioTap(std::string displayName)
    : m_displayName(std::move(displayName))
{
}

SystemAudioTap::~SystemAudioTap()
{
    stop();
}

std::string SystemAudioTap::failure(const char* step)
{
    int error = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
    return std::string(kSound) + " (" + step + "): error " + pa_strerror(error);
}

bool SystemAudioTap::waitFor(const std::function<bool()>& done)
{
    while (!done()) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            return false;
        pa_threaded_mainloop_wait(m_mainloop);
    }
    return true;
}

std::optional<std::string> SystemAudioTap::start(BufferHandler onBuffer)
{
    if (m_mainloop)
        return std::string(kSound) + " is tapped already";
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return failure(kSound);
    pa_threaded_mainloop_set_name(m_mainloop, core::kSystemAudioQueueLabel);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), m_displayName.c_str());
    if (!m_context) {
        stop();
        return failure(kSound);
    }
    pa_context_set_state_callback(m_context, [](pa_context*, void* mainloop) { wake(static_cast<pa_threaded_mainloop*>(mainloop)); }, m_mainloop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(m_mainloop) < 0) {
        auto error = failure(kSound);
        stop();
        return error;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    auto error = [&]() -> std::optional<std::string> {
        if (!waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; }))
            return failure(kSound);

        // The output: the default sink, and its monitor.
        Query query { m_mainloop };
        auto finished = [this, &query](pa_operation* operation) {
            if (!operation)
                return false;
            bool done = waitFor([&query] { return query.answered; });
            pa_operation_unref(operation);
            return done;
        };
        auto* operation = pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* data) {
                auto* query = static_cast<Query*>(data);
                if (info && info->default_sink_name)
                    query->defaultSink = info->default_sink_name;
                query->answered = true;
                wake(query->mainloop);
            },
            &query);
        if (!finished(operation) || query.defaultSink.empty())
            return kNoOutput;
        query.answered = false;
        operation = pa_context_get_sink_info_by_name(
            m_context, query.defaultSink.c_str(),
            [](pa_context*, const pa_sink_info* info, int last, void* data) {
                auto* query = static_cast<Query*>(data);
                if (info && info->monitor_source_name)
                    query->monitor = info->monitor_source_name;
                if (last) {
                    query->answered = true;
                    wake(query->mainloop);
                }
            },
            &query);
        if (!finished(operation) || query.monitor.empty())
            return kNoOutput;

        // The monitor's own format, taken as floats.
        query.answered = false;
        operation = pa_context_get_source_info_by_name(
            m_context, query.monitor.c_str(),
            [](pa_context*, const pa_source_info* info, int last, void* data) {
                auto* query = static_cast<Query*>(data);
                if (info) {
                    query->spec = info->sample_spec;
                    query->found = true;
                }
                if (last) {
                    query->answered = true;
                    wake(query->mainloop);
                }
            },
            &query);
        if (!finished(operation) || !query.found)
            return failure("format");
        pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, query.spec.rate, query.spec.channels };
        if (!pa_sample_spec_valid(&spec))
            return std::string(kSound) + ": unknown format";
        m_format = AudioFormat { static_cast<double>(spec.rate), spec.channels };

        auto streamName = m_displayName + " listening";
        m_stream = pa_stream_new(m_context, streamName.c_str(), &spec, nullptr);
        if (!m_stream)
            return failure("listening device");
        m_onBuffer = std::move(onBuffer);
        pa_stream_set_state_callback(m_stream, [](pa_stream*, void* mainloop) { wake(static_cast<pa_threaded_mainloop*>(mainloop)); }, m_mainloop);
        pa_stream_set_read_callback(m_stream, [](pa_stream*, size_t, void* tap) { static_cast<SystemAudioTap*>(tap)->read(); }, this);
        pa_buffer_attr attributes {};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
        if (pa_stream_connect_record(m_stream, query.monitor.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0)
            return failure("listening");
        bool ready = waitFor([this] {
            auto state = pa_stream_get_state(m_stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!ready || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return failure("start");
        return std::nullopt;
    }();
    pa_threaded_mainloop_unlock(m_mainloop);
    if (error)
        stop();
    return error;
}

// On the server's thread, its lock held.
void SystemAudioTap::read()
{
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(m_format.channels);
    while (pa_stream_readable_size(m_stream) > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(m_stream, &bytes, &size) < 0 || size == 0)
            return;
        // No bytes with a size is a hole in the recording: nothing to hand over.
        if (bytes && size >= frameBytes && m_onBuffer)
            m_onBuffer(static_cast<const float*>(bytes), size / frameBytes, m_format);
        pa_stream_drop(m_stream);
    }
}

void SystemAudioTap::stop()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_stream) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
    m_onBuffer = nullptr;
}

} // namespace platform::gtk
