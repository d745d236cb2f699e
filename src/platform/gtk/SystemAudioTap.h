#pragma once

#include "platform/AudioInput.h"

#include <string>

typedef struct pa_threaded_mainloop pa_threaded_mainloop;
typedef struct pa_context pa_context;
typedef struct pa_stream pa_stream;

namespace platform::gtk {

// This computer's sound output as it plays: the default sink's monitor,
// recorded in its own rate and channels as floats. The buffers arrive one at
// a time on the sound server's thread of its own, "brenthaw.system-audio".
// A monitor carries every stream the sink plays, this program's included:
// the sound server cannot leave one client out of it. What plays is not
// muted. Made, started and stopped on the main thread.
class SystemAudioTap final : public AudioInput {
public:
    // The client is `displayName`, its stream `displayName` + " listening".
    explicit SystemAudioTap(std::string displayName);
    ~SystemAudioTap() override;
    SystemAudioTap(const SystemAudioTap&) = delete;
    SystemAudioTap& operator=(const SystemAudioTap&) = delete;

    // "no sound output" without a default sink or its monitor, "this
    // computer's sound: unknown format" for a monitor format it cannot take,
    // else "this computer's sound (<step>): error <the server's error>";
    // whatever a failed start made is gone again when it returns.
    std::optional<std::string> start(BufferHandler onBuffer) override;
    // Removes the stream, the connection and the thread; any number of times.
    void stop() override;

private:
    struct Query;
    std::string failure(const char* step);
    bool waitFor(const std::function<bool()>& done);
    void read();

    std::string m_displayName;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    BufferHandler m_onBuffer;
    AudioFormat m_format;
};

} // namespace platform::gtk
