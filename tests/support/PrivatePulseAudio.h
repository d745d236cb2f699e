#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _GSubprocess GSubprocess;

namespace test {

// A PulseAudio server of its own, on a socket in a temporary folder, with one
// null sink "test" as its default and the sink's monitor as the default
// source, so what is played there is what a microphone hears: nothing
// reaches a loudspeaker and the machine's own sound server is never touched. While it lives, PULSE_SERVER
// leads this process (and the programs it starts) to it. Without the sink the
// server has no output at all.
class PrivatePulseAudio {
public:
    enum class Sink { Test, None };
    explicit PrivatePulseAudio(Sink sink = Sink::Test);
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // Whether the server answers on its socket.
    bool isReady() const { return m_ready; }
    const std::string& serverAddress() const { return m_address; }

    // What parecord on the sink's monitor has heard so far: mono samples at
    // kRate, from the moment listen() started.
    static constexpr int kRate = 16000;
    struct Heard {
        std::int64_t samples = 0;
        std::int64_t loudSamples = 0;
        std::int64_t lastLoudSample = -1; // -1: nothing loud yet
        double loudSeconds() const { return static_cast<double>(loudSamples) / kRate; }
        double seconds() const { return static_cast<double>(samples) / kRate; }
    };
    // Starts recording the monitor; false when parecord did not start.
    bool listen();
    Heard heard() const;

private:
    void readRecording();

    std::filesystem::path m_folder;
    std::string m_address;
    std::optional<std::string> m_previousServer;
    std::optional<std::string> m_previousClientConfig;
    GSubprocess* m_server = nullptr;
    GSubprocess* m_recorder = nullptr;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    Heard m_heard;
    bool m_ready = false;
};

} // namespace test
