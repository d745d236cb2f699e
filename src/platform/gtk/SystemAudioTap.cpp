#include "platform/gtk/SystemAudioTap.h"

#include "core/DispatchQueue.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform::gtk {

namespace {

constexpr const char* kNoOutput = "no sound output";
constexpr const char* kSound = "this computer's sound";
// About 20 buffers a second.
constexpr pa_usec_t kFragment = 50'000;
// A stream joins the mix once this much of it is there; it keeps at most this much.
constexpr double kPrimeSeconds = 0.1;
constexpr double kMostPendingSeconds = 2.0;

void wake(pa_threaded_mainloop* mainloop)
{
    pa_threaded_mainloop_signal(mainloop, 0);
}

} // namespace

// One stream of another program, recorded by itself.
struct SystemAudioTap::Source {
    SystemAudioTap* tap = nullptr;
    std::uint32_t sinkInput = 0;
    pa_stream* stream = nullptr;
    // Its samples not mixed yet, interleaved.
    std::vector<float> pending;
    // In the mix now; false while too little of it is there.
    bool playing = false;
    bool ended = false;
};

// A sink input's facts, on the server's thread: the tap records it unless it is ours.
void SystemAudioTap::heardInput(pa_context*, const pa_sink_input_info* info, int, void* tap)
{
    if (info)
        static_cast<SystemAudioTap*>(tap)->heard(*info);
}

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

        // The monitor's own format, taken as floats: the mix's format.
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
        m_onBuffer = std::move(onBuffer);

        // Every stream that starts or changes is looked at; what plays now, at once.
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context* context, pa_subscription_event_type_t event, std::uint32_t index, void* data) {
                auto* tap = static_cast<SystemAudioTap*>(data);
                if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
                    return;
                if ((event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
                    tap->removeSource(index);
                    return;
                }
                if (tap->m_sources.contains(index))
                    return;
                if (auto* asked = pa_context_get_sink_input_info(context, index, heardInput, tap))
                    pa_operation_unref(asked);
            },
            this);
        query.answered = false;
        operation = pa_context_subscribe(
            m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT,
            [](pa_context*, int success, void* data) {
                auto* query = static_cast<Query*>(data);
                query->found = success != 0;
                query->answered = true;
                wake(query->mainloop);
            },
            &query);
        if (!finished(operation) || !query.found)
            return failure("listening");
        m_startedAt = pa_rtclock_now();
        m_mixedFrames = 0;
        m_timer = pa_context_rttime_new(
            m_context, m_startedAt + kFragment,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* tap) { static_cast<SystemAudioTap*>(tap)->tick(); }, this);
        if (!m_timer)
            return failure("start");
        if (auto* listed = pa_context_get_sink_input_info_list(m_context, heardInput, this))
            pa_operation_unref(listed);
        else
            return failure("start");
        return std::nullopt;
    }();
    pa_threaded_mainloop_unlock(m_mainloop);
    if (error)
        stop();
    return error;
}

bool SystemAudioTap::isOwnStream(const pa_sink_input_info& info)
{
    const char* processId = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    return processId && std::to_string(::getpid()) == processId;
}

// A stream of another program is recorded by itself until it ends.
void SystemAudioTap::heard(const pa_sink_input_info& info)
{
    if (!m_onBuffer || m_sources.contains(info.index) || isOwnStream(info))
        return;
    pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(m_format.sampleRate), static_cast<std::uint8_t>(m_format.channels) };
    auto streamName = m_displayName + " listening";
    auto source = std::make_unique<Source>();
    source->tap = this;
    source->sinkInput = info.index;
    source->stream = pa_stream_new(m_context, streamName.c_str(), &spec, nullptr);
    if (!source->stream)
        return;
    pa_stream_set_state_callback(
        source->stream,
        [](pa_stream* stream, void* data) {
            // Ended with its stream (or moved elsewhere): removed at the next tick.
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                static_cast<Source*>(data)->ended = true;
        },
        source.get());
    pa_stream_set_read_callback(
        source->stream, [](pa_stream*, size_t, void* data) {
            auto* source = static_cast<Source*>(data);
            source->tap->read(*source);
        },
        source.get());
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragment, &spec));
    // No device: the server records from the monitor of the sink the stream plays on.
    if (pa_stream_set_monitor_stream(source->stream, info.index) < 0
        || pa_stream_connect_record(source->stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
        pa_stream_set_state_callback(source->stream, nullptr, nullptr);
        pa_stream_set_read_callback(source->stream, nullptr, nullptr);
        pa_stream_unref(source->stream);
        return;
    }
    m_sources.emplace(info.index, std::move(source));
}

void SystemAudioTap::read(Source& source)
{
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(m_format.channels);
    while (pa_stream_readable_size(source.stream) > 0) {
        const void* bytes = nullptr;
        std::size_t size = 0;
        if (pa_stream_peek(source.stream, &bytes, &size) < 0 || size == 0)
            return;
        std::size_t count = size / frameBytes * static_cast<std::size_t>(m_format.channels);
        // No bytes with a size is a hole: silence in its place.
        if (bytes)
            source.pending.insert(source.pending.end(), static_cast<const float*>(bytes), static_cast<const float*>(bytes) + count);
        else
            source.pending.insert(source.pending.end(), count, 0.0f);
        pa_stream_drop(source.stream);
    }
    // A stream far ahead of the mix loses its oldest sound.
    auto most = static_cast<std::size_t>(m_format.sampleRate * kMostPendingSeconds) * static_cast<std::size_t>(m_format.channels);
    if (source.pending.size() > most)
        source.pending.erase(source.pending.begin(), source.pending.begin() + static_cast<std::ptrdiff_t>(source.pending.size() - most));
}

// Every fragment: the frames due since the last tick, each stream's sound
// added in. A stream waits until a little of it is there, so that the gaps
// of its delivery don't become gaps in its sound.
void SystemAudioTap::tick()
{
    auto now = pa_rtclock_now();
    auto due = static_cast<std::uint64_t>(static_cast<double>(now - m_startedAt) * m_format.sampleRate / PA_USEC_PER_SEC);
    std::size_t frames = due > m_mixedFrames ? static_cast<std::size_t>(due - m_mixedFrames) : 0;
    const auto channels = static_cast<std::size_t>(m_format.channels);
    const auto primed = static_cast<std::size_t>(m_format.sampleRate * kPrimeSeconds) * channels;
    if (frames > 0) {
        std::vector<float> mix(frames * channels, 0.0f);
        for (auto& [index, source] : m_sources) {
            if (!source->playing && source->pending.size() >= primed)
                source->playing = true;
            if (!source->playing)
                continue;
            std::size_t count = std::min(source->pending.size(), mix.size());
            for (std::size_t sample = 0; sample < count; ++sample)
                mix[sample] += source->pending[sample];
            source->pending.erase(source->pending.begin(), source->pending.begin() + static_cast<std::ptrdiff_t>(count));
            if (source->pending.empty())
                source->playing = false;
        }
        for (auto& sample : mix)
            sample = std::clamp(sample, -1.0f, 1.0f);
        m_mixedFrames += frames;
        if (m_onBuffer)
            m_onBuffer(mix.data(), frames, m_format);
    }
    for (auto source = m_sources.begin(); source != m_sources.end();) {
        auto ended = source->second->ended && source->second->pending.empty();
        auto index = (source++)->first;
        if (ended)
            removeSource(index);
    }
    pa_context_rttime_restart(m_context, m_timer, now + kFragment);
}

void SystemAudioTap::removeSource(std::uint32_t sinkInput)
{
    auto found = m_sources.find(sinkInput);
    if (found == m_sources.end())
        return;
    auto* stream = found->second->stream;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    m_sources.erase(found);
}

void SystemAudioTap::stop()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_timer) {
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(m_timer);
        m_timer = nullptr;
    }
    while (!m_sources.empty())
        removeSource(m_sources.begin()->first);
    if (m_context) {
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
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
