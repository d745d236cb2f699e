#pragma once

#include "platform/AudioInput.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

typedef struct pa_threaded_mainloop pa_threaded_mainloop;
typedef struct pa_context pa_context;
typedef struct pa_stream pa_stream;
typedef struct pa_time_event pa_time_event;
typedef struct pa_sink_input_info pa_sink_input_info;

namespace platform::gtk {

// This computer's sound output as it plays, without this program's own: each
// stream another process plays (a sink input whose process id is not ours) is
// recorded by itself, through a monitor of that one stream, and the streams
// are mixed into one, in the default sink's monitor's rate and channels as
// floats. Streams that start later join, and ended ones leave. The mix runs
// in real time, silence while nothing plays; the buffers arrive one at a
// time on the sound server's thread of its own, "brenthaw.system-audio".
// What plays is not muted. Made, started and stopped on the main thread.
class SystemAudioTap final : public AudioInput {
public:
    // The client is `displayName`, each of its streams `displayName` + " listening".
    explicit SystemAudioTap(std::string displayName);
    ~SystemAudioTap() override;
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // "no sound output" without a default sink or its monitor, "this
    // computer's sound: unknown format" for a monitor format it cannot take,
    // else "this computer's sound (<step>): error <the server's error>";
    // whatever a failed start made is gone again when it returns.
    std::optional<std::string> start(BufferHandler onBuffer) override;
    // Removes the streams, the connection and the thread; any number of times.
    void stop() override;

private:
    // Whether a playing stream is this program's own: its process id is ours
    // (the speech synthesizer and the sound player play from this process).
    static bool isOwnStream(const pa_sink_input_info& info);
    struct Query;
    struct Source;
    std::string failure(const char* step);
    bool waitFor(const std::function<bool()>& done);
    // On the server's thread, its lock held.
    static void heardInput(pa_context*, const pa_sink_input_info* info, int last, void* tap);
    void heard(const pa_sink_input_info& info);
    void read(Source& source);
    void tick();
    void removeSource(std::uint32_t sinkInput);

    std::string m_displayName;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_time_event* m_timer = nullptr;
    // The streams recorded now, by the index of the sink input they monitor.
    std::map<std::uint32_t, std::unique_ptr<Source>> m_sources;
    BufferHandler m_onBuffer;
    AudioFormat m_format;
    // When the mix began, and how many frames it has handed over since.
    std::uint64_t m_startedAt = 0;
    std::uint64_t m_mixedFrames = 0;
};

} // namespace platform::gtk
