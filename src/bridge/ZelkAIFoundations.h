#pragma once

#include "core/Timer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

class NotificationPoster;
class ScheduleService;

// The one foundations object of the process, made before the first page call
// and kept until the end: the app services that the foundations actions hand
// their calls to, attached as those services start, what a test run of an app
// keeps in memory instead of the desktop, and once started the 15 s tick that
// fires due schedules and tells the apps that are on of the person's absence
// and return (idle, active) and of the computer's sleep and wake.
class ZelkAIFoundations {
public:
    static constexpr double kIdleSeconds = 300;

    explicit ZelkAIFoundations(core::Environment& environment);
    ~ZelkAIFoundations();
    ZelkAIFoundations(const ZelkAIFoundations&) = delete;
    ZelkAIFoundations& operator=(const ZelkAIFoundations&) = delete;
    static ZelkAIFoundations& shared();

    // Starts the tick, the steps other subsystems added and the sleep and
    // wake observers, once; later calls do nothing.
    void startFoundations();
    bool isStarted() const { return m_started; }
    // What another subsystem starts with the foundations (its watchers), in
    // the order added; added after the start, it runs at once.
    void addStartStep(std::function<void()> step);
    // One tick: due schedules fire, then the idle check.
    void foundationsTick();
    // The event to every page of every app that is on.
    void sendToAllOnApps(const std::string& name, const nlohmann::json& detail);
    bool isIdle() const { return m_idle; }

    // None until the service attaches itself; it detaches before it goes.
    // Without it the actions it serves are not taken.
    ScheduleService* scheduleService() const { return m_scheduleService; }
    void setScheduleService(ScheduleService* service) { m_scheduleService = service; }
    NotificationPoster* notificationPoster() const { return m_notificationPoster; }
    void setNotificationPoster(NotificationPoster* poster) { m_notificationPoster = poster; }

    // The secrets of the app's current test run, by name: empty when the run
    // begins, and never the ones in the keyring.
    std::map<std::string, std::string>& testRunSecrets(const host::HTMLExperienceWindowController& controller);

private:
    struct RunSecrets {
        std::uint64_t run = 0;
        std::map<std::string, std::string> secrets;
    };

    core::Environment& m_environment;
    core::Timer m_timer;
    bool m_started = false;
    bool m_idle = false;
    std::vector<std::function<void()>> m_startSteps;
    std::uint64_t m_sleepObserver = 0;
    ScheduleService* m_scheduleService = nullptr;
    NotificationPoster* m_notificationPoster = nullptr;
    std::map<std::string, RunSecrets> m_testRunSecrets; // by keyring service
};

} // namespace bridge
