#pragma once

#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/fake/FakePlatform.h"
#include "support/ScopedTempHome.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

typedef struct _GSubprocess GSubprocess;

namespace test {

// What a test shares with the program: a real-time loop, the fake desktop
// but for the sound, which comes from the private sound server.
struct RealTimeEnvironment {
    ScopedTempHome home;
    core::GLibEventLoop loop;
    core::Paths paths = core::Paths::fromEnvironment();
    core::InformationFile info = core::InformationFile::fromJSONText(TestEnvironment::defaultInformationJSON());
    core::UserDefaults defaults { loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.ZelkAI") };
    core::NotificationCenter notifications { loop };
    platform::fake::FakePlatform platform;
    core::Environment environment { loop, paths, info, defaults, notifications, platform };
    core::ScopedEnvironment installed { environment };
};

// The sample app of the host's tests, in the environment's home, with the bridge installed.
std::unique_ptr<host::HTMLExperienceWindowController> sampleController(RealTimeEnvironment& env);

// Runs the GLib loop until `done`; false when `limit` passed first.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The words two texts share. The sound server resamples what it plays and
// records, and the recognizer hears silence first, so a text is close to
// the reference but need not be equal.
std::size_t sharedWords(const std::string& a, const std::string& b);

// Plays a WAV into the private server's sink "test"; ends it on destruction.
class PlayedSound {
public:
    explicit PlayedSound(const std::filesystem::path& wav);
    ~PlayedSound();
    PlayedSound(const PlayedSound&) = delete;
    PlayedSound& operator=(const PlayedSound&) = delete;

    bool hasEnded() const { return *m_ended; }

private:
    GSubprocess* m_player = nullptr;
    std::shared_ptr<bool> m_ended = std::make_shared<bool>(false);
};

} // namespace test
