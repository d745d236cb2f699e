#pragma once

#include "bridge/BridgeCall.h"
#include "host/BridgeReply.h"
#include "screen/CursorTrack.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge {
class BridgeDispatcher;
}

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace screen {

class ScreenRecorder;

// The one recorder of each app, by its recorder key. One per environment.
class Recorders {
public:
    explicit Recorders(core::Environment& environment);
    static Recorders& shared();

    // The app's id, with ".trial" in a trial run.
    static std::string recorderKey(const host::HTMLExperienceWindowController& controller);

    ScreenRecorder* find(const std::string& key) const;
    // A new recorder for the key, replacing any earlier one.
    ScreenRecorder& replace(const std::string& key);
    void remove(const std::string& key);
    // As the program quits: every recording stops and its file is finished
    // as a stop would; `done` runs once all are. Pages are not answered.
    void finishAll(std::function<void()> done);

    // Answers a builder test's record calls instead of recording: made-up
    // data (recordTestCall) unless replaced; without one the call is refused
    // and the test log says so.
    using TestCall = std::function<void(host::HTMLExperienceWindowController& controller, const std::string& op,
        host::BridgeReply reply)>;
    void setTestCall(TestCall handler) { m_testCall = std::move(handler); }
    const TestCall& testCall() const { return m_testCall; }

private:
    core::Environment& m_environment;
    std::map<std::string, std::unique_ptr<ScreenRecorder>> m_recorders;
    TestCall m_testCall;
};

// The `record` family: pick, windows, start and stop. Each call passes the
// app's `screen` switch, the capture facility, the builder's test and the
// desktop's permission, in that order, before its op is looked at. The
// `video` family is handed on without any of those checks.
bool handleRecordCall(const bridge::CallPointer& call);

// What record.stop() resolves with for a recording file: its description
// (an id for later calls), its place in the app folder, its length rounded
// to hundredths, its size, and the pointer's track and clicks.
nlohmann::json recordingResult(host::HTMLExperienceWindowController& controller, const std::filesystem::path& file, double duration,
    int width, int height, const std::vector<TrackSample>& track, const std::vector<Click>& clicks);

// `<app folder>/.support/recordings/`, made (with its parents) each time it
// is asked, as the host's other support files are; nothing when a folder on
// the way is a link or no folder.
std::optional<std::filesystem::path> recordingsFolder(const host::HTMLExperienceWindowController& controller);

void installRecordFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace screen
