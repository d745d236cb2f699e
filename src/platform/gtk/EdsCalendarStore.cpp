#include "platform/gtk/EdsCalendarStore.h"

#include "core/EventLoop.h"
#include "platform/gtk/EdsModule.h"

namespace platform::gtk {

EdsCalendarStore::EdsCalendarStore(core::EventLoop& loop)
    : m_loop(loop)
    , m_module(loop, EdsModule::kName)
{
}

EdsCalendarStore::~EdsCalendarStore() = default;

void EdsCalendarStore::withStore(std::function<void(CalendarStore&)> use, std::function<void()> unavailable)
{
    // The loader runs nothing once it, a member, is gone.
    m_module.withEntry<EdsModule>([this, use = std::move(use), unavailable = std::move(unavailable)](core::Result<EdsModule*> module) mutable {
        if (!module.has_value()) {
            m_loop.post(std::move(unavailable));
            return;
        }
        if (!m_store)
            m_store = module.value()->makeCalendarStore(m_loop);
        use(*m_store);
    });
}

// Without the module, each call answers as the store does when the data
// server can't be reached.
void EdsCalendarStore::calendars(Kind kind, std::function<void(CalendarList)> done)
{
    auto shared = std::make_shared<decltype(done)>(std::move(done));
    withStore([kind, shared](CalendarStore& store) { store.calendars(kind, std::move(*shared)); },
        [shared] { (*shared)({}); });
}

void EdsCalendarStore::events(Instant from, Instant to, std::function<void(core::Result<std::vector<CalendarEvent>>)> done)
{
    auto shared = std::make_shared<decltype(done)>(std::move(done));
    withStore([from, to, shared](CalendarStore& store) { store.events(from, to, std::move(*shared)); },
        [shared] { (*shared)(core::Error("the calendar store is not available")); });
}

void EdsCalendarStore::addEvent(const NewCalendarEvent& event, std::function<void(core::Result<std::string>)> done)
{
    auto shared = std::make_shared<decltype(done)>(std::move(done));
    withStore([event, shared](CalendarStore& store) { store.addEvent(event, std::move(*shared)); },
        [shared] { (*shared)(core::Error("no calendar to add the event to")); });
}

void EdsCalendarStore::reminders(const std::optional<std::vector<std::string>>& listIds, bool completed,
    std::function<void(core::Result<std::vector<Reminder>>)> done)
{
    auto shared = std::make_shared<decltype(done)>(std::move(done));
    withStore([listIds, completed, shared](CalendarStore& store) { store.reminders(listIds, completed, std::move(*shared)); },
        [shared] { (*shared)(core::Error("the reminders store is not available")); });
}

void EdsCalendarStore::addReminder(const NewReminder& reminder, std::function<void(core::Result<std::string>)> done)
{
    auto shared = std::make_shared<decltype(done)>(std::move(done));
    withStore([reminder, shared](CalendarStore& store) { store.addReminder(reminder, std::move(*shared)); },
        [shared] { (*shared)(core::Error("no list to add the reminder to")); });
}

void EdsCalendarStore::setReminderDone(const std::string& id, bool done, std::function<void(core::Result<bool>)> answer)
{
    auto shared = std::make_shared<decltype(answer)>(std::move(answer));
    withStore([id, done, shared](CalendarStore& store) { store.setReminderDone(id, done, std::move(*shared)); },
        [shared] { (*shared)(false); });
}

} // namespace platform::gtk
