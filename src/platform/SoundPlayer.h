#pragma once

#include <filesystem>
#include <string>

namespace platform {

// Short sounds: a file, or one of the desktop's own sounds by name. Playback
// is started and not waited for.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // False when the file holds no sound that can be played.
    virtual bool playFile(const std::filesystem::path& file) = 0;
    // False when the desktop has no sound of that name.
    virtual bool playSystemSound(const std::string& name) = 0;
    // The desktop's alert sound.
    virtual void beep() = 0;
};

} // namespace platform
