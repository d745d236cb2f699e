#pragma once

#include "core/Timer.h"
#include "platform/RecordingStreams.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class DesktopApps;
}

namespace media {

// Which other programs use a microphone now (a call is going on), from the
// sound server's recording streams. Once started it follows them for the
// life of the process: a burst of changes gives one new list 0.3 s after the
// last, and when the list changed, every app that is on and may use the
// microphone gets the page event "microphone". This program and what it
// started (its web processes) never appear. One per environment; main
// thread only.
class MicWatch {
public:
    static constexpr core::Duration kDebounce = std::chrono::milliseconds(300);

    // One program using a microphone: its name, and its desktop id standing
    // for the bundle id.
    struct User {
        std::string app;
        std::string bundleId;
        bool operator==(const User&) const = default;
    };

    explicit MicWatch(core::Environment& environment);
    ~MicWatch();
    MicWatch(const MicWatch&) = delete;
    MicWatch& operator=(const MicWatch&) = delete;
    static MicWatch& shared();

    // Where the streams come from: the wiring gives the sound server's.
    void setStreams(std::unique_ptr<platform::RecordingStreams> streams) { m_streams = std::move(streams); }

    // Takes the first list, without an event, and starts following; once.
    void startMicWatch();
    bool isStarted() const { return m_started; }
    void scheduleRefresh();
    void refreshUsers();
    const std::vector<User>& apps() const { return m_apps; }

    // The users now, at most one per bundle id, in the server's order.
    std::vector<User> appsUsingInput();
    static nlohmann::json usersJSON(const std::vector<User>& users);

    // The call and browser programs by desktop id, with their names.
    static const std::map<std::string, std::string>& knownCallApps();
    // The known program whose id, followed by a point, begins `id` (the
    // longest); else `id` itself.
    static std::string ownerBundleId(const std::string& id);

private:
    std::optional<User> appForStream(const platform::RecordingStreams::Stream& stream) const;

    core::Environment& m_environment;
    std::unique_ptr<platform::RecordingStreams> m_streams;
    std::vector<User> m_apps;
    core::Timer m_pending;
    bool m_started = false;
};

} // namespace media
