#include "platform/gtk/PulseRecordingStreams.h"

#include "core/EventLoop.h"

#include <pulse/pulseaudio.h>

#include <cstdlib>

namespace platform::gtk {

namespace {

void wake(pa_threaded_mainloop* mainloop)
{
    pa_threaded_mainloop_signal(mainloop, 0);
}

std::string property(const pa_proplist* properties, const char* key)
{
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? value : "";
}

struct Listing {
    pa_threaded_mainloop* mainloop;
    bool done = false;
    std::vector<RecordingStreams::Stream> streams;
};

} // namespace

PulseRecordingStreams::PulseRecordingStreams(core::EventLoop& loop, std::string clientName)
    : m_loop(loop)
    , m_clientName(std::move(clientName))
{
}

PulseRecordingStreams::~PulseRecordingStreams()
{
    disconnect();
    *m_alive = false;
}

void PulseRecordingStreams::disconnect()
{
    if (!m_mainloop)
        return;
    pa_threaded_mainloop_lock(m_mainloop);
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
    m_mainloop = nullptr;
}

bool PulseRecordingStreams::connect()
{
    if (m_context) {
        pa_threaded_mainloop_lock(m_mainloop);
        bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(m_mainloop);
        if (ready)
            return true;
    }
    disconnect();
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), m_clientName.c_str());
    if (!m_context) {
        disconnect();
        return false;
    }
    pa_context_set_state_callback(m_context, [](pa_context*, void* mainloop) { wake(static_cast<pa_threaded_mainloop*>(mainloop)); }, m_mainloop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 || pa_threaded_mainloop_start(m_mainloop) < 0) {
        disconnect();
        return false;
    }
    pa_threaded_mainloop_lock(m_mainloop);
    auto state = pa_context_get_state(m_context);
    while (state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state)) {
        pa_threaded_mainloop_wait(m_mainloop);
        state = pa_context_get_state(m_context);
    }
    bool ready = state == PA_CONTEXT_READY;
    if (ready && m_changed) {
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context*, pa_subscription_event_type_t, uint32_t, void* data) {
                auto* self = static_cast<PulseRecordingStreams*>(data);
                self->m_loop.post([self, alive = self->m_alive] {
                    if (*alive && self->m_changed)
                        self->m_changed();
                });
            },
            this);
        if (auto* operation = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT, nullptr, nullptr))
            pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    if (!ready)
        disconnect();
    return ready;
}

void PulseRecordingStreams::watch(std::function<void()> changed)
{
    m_changed = std::move(changed);
    // A connection made before there was anything to tell is made again, subscribed.
    disconnect();
    connect();
}

std::vector<RecordingStreams::Stream> PulseRecordingStreams::list()
{
    if (!connect())
        return {};
    Listing listing { m_mainloop };
    pa_threaded_mainloop_lock(m_mainloop);
    auto* operation = pa_context_get_source_output_info_list(
        m_context,
        [](pa_context*, const pa_source_output_info* info, int last, void* data) {
            auto* listing = static_cast<Listing*>(data);
            if (info) {
                Stream stream;
                auto id = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                char* end = nullptr;
                long pid = id.empty() ? 0 : std::strtol(id.c_str(), &end, 10);
                if (pid > 0 && end && *end == '\0')
                    stream.processId = static_cast<int>(pid);
                stream.applicationName = property(info->proplist, PA_PROP_APPLICATION_NAME);
                stream.binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
                listing->streams.push_back(std::move(stream));
            }
            if (last) {
                listing->done = true;
                wake(listing->mainloop);
            }
        },
        &listing);
    if (operation) {
        while (!listing.done && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            pa_threaded_mainloop_wait(m_mainloop);
        pa_operation_unref(operation);
    }
    pa_threaded_mainloop_unlock(m_mainloop);
    return listing.done ? listing.streams : std::vector<Stream> {};
}

} // namespace platform::gtk
