#pragma once

#include "platform/RecordingStreams.h"

#include <memory>

typedef struct pa_threaded_mainloop pa_threaded_mainloop;
typedef struct pa_context pa_context;

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The sound server's source outputs, read and followed through a
// connection of its own, made on first use and made again after the server
// went away. The server's notices reach the main loop.
class PulseRecordingStreams final : public RecordingStreams {
public:
    PulseRecordingStreams(core::EventLoop& loop, std::string clientName);
    ~PulseRecordingStreams() override;
    PulseRecordingStreams(const PulseRecordingStreams&) = delete;
    PulseRecordingStreams& operator=(const PulseRecordingStreams&) = delete;

    void watch(std::function<void()> changed) override;
    std::vector<Stream> list() override;

private:
    // Connected, and subscribed when watching; false when the server does not answer.
    bool connect();
    void disconnect();

    core::EventLoop& m_loop;
    std::string m_clientName;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    std::function<void()> m_changed;
    // Read on the server's thread: whether the watcher is still there.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace platform::gtk
