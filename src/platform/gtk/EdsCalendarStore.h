#pragma once

#include "platform/CalendarStore.h"
#include "platform/gtk/ModuleLoader.h"

#include <functional>
#include <memory>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The desktop's shared calendar and task store, through the data server's
// module (EdsModule), loaded on the first call: calendars and reminder lists
// are the registry's calendar and task-list sources, events and reminders
// their VEVENTs and VTODOs. Without the module the store can't be reached.
class EdsCalendarStore final : public CalendarStore {
public:
    explicit EdsCalendarStore(core::EventLoop& loop);
    ~EdsCalendarStore() override;

    void calendars(Kind kind, std::function<void(CalendarList)> done) override;
    void events(Instant from, Instant to, std::function<void(core::Result<std::vector<CalendarEvent>>)> done) override;
    void addEvent(const NewCalendarEvent& event, std::function<void(core::Result<std::string>)> done) override;
    void reminders(const std::optional<std::vector<std::string>>& listIds, bool completed,
        std::function<void(core::Result<std::vector<Reminder>>)> done) override;
    void addReminder(const NewReminder& reminder, std::function<void(core::Result<std::string>)> done) override;
    void setReminderDone(const std::string& id, bool done, std::function<void(core::Result<bool>)> answer) override;

private:
    // Runs `use` with the module's store, after the calls made before; when
    // the module can't be loaded, `unavailable` on a later turn instead.
    void withStore(std::function<void(CalendarStore&)> use, std::function<void()> unavailable);

    core::EventLoop& m_loop;
    std::unique_ptr<CalendarStore> m_store;
    ModuleLoader m_module;
};

} // namespace platform::gtk
