#pragma once

#include <cstdint>
#include <map>
#include <string>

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
// their calls to, attached as those services start, and what a test run of
// an app keeps in memory instead of the desktop.
class ZelkAIFoundations {
public:
    explicit ZelkAIFoundations(core::Environment&) { }
    static ZelkAIFoundations& shared();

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

    ScheduleService* m_scheduleService = nullptr;
    NotificationPoster* m_notificationPoster = nullptr;
    std::map<std::string, RunSecrets> m_testRunSecrets; // by keyring service
};

} // namespace bridge
