#pragma once

#include "bridge/ScheduleService.h"
#include "host/AppLifecycleObserver.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
class HostServices;
} // namespace host

namespace bridge {

class ZelkAIFoundations;

// The named schedules of every app, kept in the user defaults under
// "ZelkAISchedules.<app id>" (".trial" added in a trial run): name →
// {"next": due time in seconds since 1970, "every": minutes, only when it
// repeats}. The service of the page's every, at, cancel and schedules; it
// attaches itself to the foundations while it exists, and a removed app's
// schedules go with it.
class AppSchedules final : public ScheduleService, public host::AppLifecycleObserver {
public:
    explicit AppSchedules(core::Environment&);
    ~AppSchedules() override;
    AppSchedules(const AppSchedules&) = delete;
    AppSchedules& operator=(const AppSchedules&) = delete;

    void handleScheduleCall(const CallPointer& call, const std::string& name) override;

    // Every app shares the settings file the schedules live in: an app keeps
    // at most this many, each named in at most this many bytes.
    static constexpr std::size_t kMostSchedules = 50;
    static constexpr std::size_t kLongestName = 100;

    static std::string schedulesKey(const std::string& appId);
    // The stored dictionary; empty when there is none or one of its values is
    // not a dictionary.
    static nlohmann::json readSchedules(const std::string& appId);
    // Sets (or, without an entry, removes) one schedule, writes the
    // dictionary back and starts the foundations.
    static void writeSchedule(const std::string& appId, const std::string& name, const std::optional<nlohmann::json>& entry);
    // What schedules() answers: one record per entry with its name, its
    // every as stored and its next due time as UTC text in whole seconds.
    static nlohmann::json schedulesForPage(const nlohmann::json& schedules);

    // The tick's work for one app that is on: each schedule due at `now`
    // (seconds since 1970) reaches every page of the app as "tick"; a
    // repeating one moves on by whole periods past now, a one-shot one goes.
    // Answers how many fired.
    static int fireDueSchedules(host::HTMLExperienceWindowController& controller, double now);

    // host::AppLifecycleObserver
    void appWillBeTrashed(const std::string& appId) override;

private:
    ZelkAIFoundations& m_foundations;
    host::HostServices& m_services;
};

// Makes the schedules service of the environment, attached to the foundations.
void installAppSchedules();

} // namespace bridge
