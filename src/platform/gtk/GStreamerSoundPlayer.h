#pragma once

#include "platform/SoundPlayer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstDiscoverer GstDiscoverer;

namespace platform::gtk {

// Plays sound files through GStreamer (WAV, Ogg, MP3, AIFF and whatever else
// the installed plugins decode). The desktop's sounds are those of the
// freedesktop sound theme: the short names pages know ("Glass", "Ping", …)
// through a fixed table, other names as the theme's own sound names. Main
// thread only; playback ends on the main loop.
class GStreamerSoundPlayer final : public SoundPlayer {
public:
    // `dataFolders` are searched in order for sounds/freedesktop/stereo/;
    // `audioSink` names the GStreamer element that plays; `discoveryLimit`
    // bounds the wait for GStreamer to find a sound in a file.
    explicit GStreamerSoundPlayer(std::vector<std::filesystem::path> dataFolders, std::string audioSink = "autoaudiosink",
        std::chrono::seconds discoveryLimit = std::chrono::seconds(3));
    ~GStreamerSoundPlayer() override;
    GStreamerSoundPlayer(const GStreamerSoundPlayer&) = delete;
    GStreamerSoundPlayer& operator=(const GStreamerSoundPlayer&) = delete;

    // Plays the file once GStreamer has found a sound in it.
    bool playFile(const std::filesystem::path& file) override;
    bool playSystemSound(const std::string& name) override;
    void beep() override;

    // The file of a desktop sound; none for an unknown name or one that is no plain sound name.
    std::optional<std::filesystem::path> systemSoundFile(const std::string& name) const;

    // Runs on the main loop when a playback ends: whether it reached its end.
    std::function<void(const std::filesystem::path& file, bool completed)> onPlaybackEnded;

private:
    struct Playback;

    bool hasSound(const std::filesystem::path& file);
    bool start(const std::filesystem::path& file);
    void finish(Playback* playback, bool completed);

    std::vector<std::filesystem::path> m_dataFolders;
    std::string m_audioSink;
    bool m_ready = false;
    GstDiscoverer* m_discoverer = nullptr;
    std::vector<std::unique_ptr<Playback>> m_playing;
};

} // namespace platform::gtk
