#pragma once

#include "platform/SoundPlayer.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace platform::fake {

// Plays nothing: notes what it was asked to play. Every existing file counts
// as a sound unless listed as unplayable; the system sounds are a set.
class FakeSoundPlayer final : public SoundPlayer {
public:
    bool playFile(const std::filesystem::path& file) override
    {
        if (!std::filesystem::is_regular_file(file) || unplayableFiles.count(file))
            return false;
        playedFiles.push_back(file);
        return true;
    }
    bool playSystemSound(const std::string& name) override
    {
        if (!systemSounds.count(name))
            return false;
        playedSystemSounds.push_back(name);
        return true;
    }

    void beep() override { ++beeps; }

    std::set<std::string> systemSounds { "Glass", "Ping", "bell" };
    std::set<std::filesystem::path> unplayableFiles;
    std::vector<std::filesystem::path> playedFiles;
    std::vector<std::string> playedSystemSounds;
    int beeps = 0;
};

} // namespace platform::fake
