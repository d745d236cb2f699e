#pragma once

#include "platform/CalendarStore.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The desktop's shared calendar and task store over its asynchronous D-Bus
// calls: calendars and reminder lists are the registry's calendar and
// task-list sources, events and reminders their VEVENTs and VTODOs. The
// registry and each source's client are opened on first use and kept.
class EdsCalendarBackend final : public CalendarStore {
public:
    explicit EdsCalendarBackend(core::EventLoop& loop);
    ~EdsCalendarBackend() override;

    void calendars(Kind kind, std::function<void(CalendarList)> done) override;
    void events(Instant from, Instant to, std::function<void(core::Result<std::vector<CalendarEvent>>)> done) override;
    void addEvent(const NewCalendarEvent& event, std::function<void(core::Result<std::string>)> done) override;
    void reminders(const std::optional<std::vector<std::string>>& listIds, bool completed,
        std::function<void(core::Result<std::vector<Reminder>>)> done) override;
    void addReminder(const NewReminder& reminder, std::function<void(core::Result<std::string>)> done) override;
    void setReminderDone(const std::string& id, bool done, std::function<void(core::Result<bool>)> answer) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform::gtk
