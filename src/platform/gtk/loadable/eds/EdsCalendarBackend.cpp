#include "platform/gtk/loadable/eds/EdsCalendarBackend.h"

#include "core/EventLoop.h"
#include "platform/gtk/GObjectPtr.h"

#include <gdk/gdk.h>
#include <libecal/libecal.h>

#include <algorithm>
#include <set>
#include <utility>

namespace platform::gtk {

namespace {

using Instant = CalendarStore::Instant;

// Seconds a new client waits for its backend to come online; one that is
// still offline then answers from what it has kept.
constexpr guint32 kConnectWait = 5;

std::string text(const char* value)
{
    return value ? value : "";
}

std::string lower(std::string value)
{
    for (auto& c : value)
        c = static_cast<char>(g_ascii_tolower(c));
    return value;
}

std::string errorText(GError* error, const char* fallback)
{
    return error && error->message ? error->message : fallback;
}

Instant fromSeconds(gint64 seconds)
{
    return Instant(std::chrono::seconds(seconds));
}

gint64 toSeconds(Instant time)
{
    return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

Instant localInstant(int year, int month, int day, int hour, int minute, int second)
{
    GDateTime* local = g_date_time_new_local(year, month, day, hour, minute, second);
    if (!local)
        return {};
    auto seconds = g_date_time_to_unix(local);
    g_date_time_unref(local);
    return fromSeconds(seconds);
}

// A date, or a time of no zone, is this computer's wall time.
Instant toInstant(ICalTime* time)
{
    if (!time || i_cal_time_is_null_time(time))
        return {};
    ICalTimezone* zone = i_cal_time_get_timezone(time);
    if (i_cal_time_is_date(time) || (!zone && !i_cal_time_is_utc(time))) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        i_cal_time_get_date(time, &year, &month, &day);
        if (!i_cal_time_is_date(time))
            i_cal_time_get_time(time, &hour, &minute, &second);
        return localInstant(year, month, day, hour, minute, second);
    }
    return fromSeconds(i_cal_time_as_timet_with_zone(time, zone));
}

ICalTime* utcTime(Instant time)
{
    return i_cal_time_new_from_timet_with_zone(static_cast<time_t>(toSeconds(time)), FALSE, i_cal_timezone_get_utc_timezone());
}

// The local date of the instant as an iCalendar date.
ICalTime* localDate(Instant time, int daysAfter)
{
    GDateTime* local = g_date_time_new_from_unix_local(toSeconds(time));
    GDateTime* shifted = g_date_time_add_days(local, daysAfter);
    ICalTime* date = i_cal_time_new_null_time();
    i_cal_time_set_date(date, g_date_time_get_year(shifted), g_date_time_get_month(shifted), g_date_time_get_day_of_month(shifted));
    i_cal_time_set_is_date(date, TRUE);
    g_date_time_unref(shifted);
    g_date_time_unref(local);
    return date;
}

std::optional<CalendarColor> sourceColor(ESource* source, const char* extensionName)
{
    auto* selectable = E_SOURCE_SELECTABLE(e_source_get_extension(source, extensionName));
    gchar* color = e_source_selectable_dup_color(selectable);
    if (!color)
        return std::nullopt;
    GdkRGBA parsed {};
    bool ok = gdk_rgba_parse(&parsed, color);
    g_free(color);
    if (!ok)
        return std::nullopt;
    return CalendarColor { parsed.red, parsed.green, parsed.blue };
}

const char* extensionOf(CalendarStore::Kind kind)
{
    return kind == CalendarStore::Kind::Events ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
}

ECalClientSourceType clientTypeOf(CalendarStore::Kind kind)
{
    return kind == CalendarStore::Kind::Events ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS : E_CAL_CLIENT_SOURCE_TYPE_TASKS;
}

std::optional<std::string> propertyText(ICalComponent* component, ICalPropertyKind kind, const char* (*read)(ICalProperty*))
{
    ICalProperty* property = i_cal_component_get_first_property(component, kind);
    if (!property)
        return std::nullopt;
    std::string value = text(read(property));
    g_object_unref(property);
    return value;
}

CalendarParticipant participant(ICalProperty* property, const char* address, const std::set<std::string>& identities)
{
    CalendarParticipant person;
    person.address = text(address);
    if (ICalParameter* name = i_cal_property_get_first_parameter(property, I_CAL_CN_PARAMETER)) {
        person.name = text(i_cal_parameter_get_cn(name));
        g_object_unref(name);
    }
    if (ICalParameter* status = i_cal_property_get_first_parameter(property, I_CAL_PARTSTAT_PARAMETER)) {
        switch (i_cal_parameter_get_partstat(status)) {
        case I_CAL_PARTSTAT_NEEDSACTION:
            person.status = Participation::Pending;
            break;
        case I_CAL_PARTSTAT_ACCEPTED:
            person.status = Participation::Accepted;
            break;
        case I_CAL_PARTSTAT_DECLINED:
            person.status = Participation::Declined;
            break;
        case I_CAL_PARTSTAT_TENTATIVE:
            person.status = Participation::Tentative;
            break;
        default:
            person.status = Participation::Unknown;
        }
        g_object_unref(status);
    }
    // The person's own when the mail address is one of their identities.
    if (g_ascii_strncasecmp(person.address.c_str(), "mailto:", 7) == 0) {
        gchar* decoded = g_uri_unescape_string(person.address.c_str() + 7, nullptr);
        person.isCurrentUser = decoded && identities.count(lower(decoded));
        g_free(decoded);
    }
    return person;
}

// What one calendar's instances are read into, on the client's own thread.
struct InstanceReading {
    CalendarInfo calendar;
    std::set<std::string> identities;
    std::vector<CalendarEvent> events;
};

gboolean readInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**)
{
    auto* reading = static_cast<InstanceReading*>(data);
    CalendarEvent event;
    std::string uid = text(i_cal_component_get_uid(component));
    event.id = uid;
    // An occurrence of a repeating event is named by its recurrence id too.
    ICalProperty* rule = i_cal_component_get_first_property(component, I_CAL_RRULE_PROPERTY);
    ICalProperty* dates = i_cal_component_get_first_property(component, I_CAL_RDATE_PROPERTY);
    ICalProperty* recurrenceId = i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY);
    if (rule || dates || recurrenceId) {
        ICalTime* utc = i_cal_time_convert_to_zone(start, i_cal_timezone_get_utc_timezone());
        gchar* stamp = i_cal_time_as_ical_string(utc);
        event.id += "/" + text(stamp);
        g_free(stamp);
        g_object_unref(utc);
    }
    for (ICalProperty* property : { rule, dates, recurrenceId })
        if (property)
            g_object_unref(property);
    event.title = text(i_cal_component_get_summary(component));
    event.start = toInstant(start);
    event.end = toInstant(end);
    ICalTime* dtstart = i_cal_component_get_dtstart(component);
    event.allDay = dtstart && i_cal_time_is_date(dtstart);
    if (dtstart)
        g_object_unref(dtstart);
    event.calendar = reading->calendar;
    event.location = text(i_cal_component_get_location(component));
    event.notes = text(i_cal_component_get_description(component));
    event.url = propertyText(component, I_CAL_URL_PROPERTY, i_cal_property_get_url).value_or("");
    for (ICalProperty* attendee = i_cal_component_get_first_property(component, I_CAL_ATTENDEE_PROPERTY); attendee;) {
        event.attendees.push_back(participant(attendee, i_cal_property_get_attendee(attendee), reading->identities));
        g_object_unref(attendee);
        attendee = i_cal_component_get_next_property(component, I_CAL_ATTENDEE_PROPERTY);
    }
    if (ICalProperty* organizer = i_cal_component_get_first_property(component, I_CAL_ORGANIZER_PROPERTY)) {
        event.organizer = participant(organizer, i_cal_property_get_organizer(organizer), reading->identities);
        g_object_unref(organizer);
    }
    reading->events.push_back(std::move(event));
    return TRUE;
}

Reminder readReminder(ICalComponent* component, const std::string& listTitle)
{
    Reminder reminder;
    reminder.id = text(i_cal_component_get_uid(component));
    reminder.title = text(i_cal_component_get_summary(component));
    reminder.listTitle = listTitle;
    reminder.notes = text(i_cal_component_get_description(component));
    if (ICalProperty* due = i_cal_component_get_first_property(component, I_CAL_DUE_PROPERTY)) {
        ICalTime* time = i_cal_property_get_due(due);
        if (time && !i_cal_time_is_null_time(time)) {
            // A time with a zone is read as this computer's wall time of that instant.
            ICalTimezone* zone = i_cal_time_get_timezone(time);
            DueComponents parts;
            if (!i_cal_time_is_date(time) && (zone || i_cal_time_is_utc(time))) {
                GDateTime* local = g_date_time_new_from_unix_local(toSeconds(toInstant(time)));
                parts = { g_date_time_get_year(local), g_date_time_get_month(local), g_date_time_get_day_of_month(local),
                    g_date_time_get_hour(local), g_date_time_get_minute(local) };
                g_date_time_unref(local);
            } else {
                int second = 0;
                i_cal_time_get_date(time, &parts.year, &parts.month, &parts.day);
                if (!i_cal_time_is_date(time))
                    i_cal_time_get_time(time, &parts.hour, &parts.minute, &second);
            }
            reminder.due = parts;
        }
        if (time)
            g_object_unref(time);
        g_object_unref(due);
    }
    if (ICalProperty* completed = i_cal_component_get_first_property(component, I_CAL_COMPLETED_PROPERTY)) {
        ICalTime* time = i_cal_property_get_completed(completed);
        if (time && !i_cal_time_is_null_time(time))
            reminder.completed = toInstant(time);
        if (time)
            g_object_unref(time);
        g_object_unref(completed);
    }
    reminder.done = reminder.completed.has_value() || i_cal_component_get_status(component) == I_CAL_STATUS_COMPLETED;
    return reminder;
}

void removeAll(ICalComponent* component, ICalPropertyKind kind)
{
    while (ICalProperty* property = i_cal_component_get_first_property(component, kind)) {
        i_cal_component_remove_property(component, property);
        g_object_unref(property);
    }
}

// The reply of a GLib call made for the store; dropped unanswered when the
// store is gone by then.
template<typename Then>
struct Pending {
    std::weak_ptr<EdsCalendarBackend::State> state;
    Then then;
};

// A new component with a fresh uid, its title and the time it was made.
ICalComponent* newComponent(ICalComponent* component, const std::string& title)
{
    gchar* uid = e_util_generate_uid();
    i_cal_component_set_uid(component, uid);
    g_free(uid);
    i_cal_component_set_summary(component, title.c_str());
    ICalTime* stamp = utcTime(std::chrono::system_clock::now());
    i_cal_component_set_dtstamp(component, stamp);
    g_object_unref(stamp);
    return component;
}

// Saves a new component in `client`; `done` gets its uid, or `failure` with the store's reason.
void createComponent(const std::shared_ptr<EdsCalendarBackend::State>& state, ECalClient* client, ICalComponent* component,
    const char* failure, std::function<void(core::Result<std::string>)> done)
{
    struct Creation {
        std::weak_ptr<EdsCalendarBackend::State> state;
        std::function<void(core::Result<std::string>)> done;
        const char* failure;
    };
    auto* creation = new Creation { state, std::move(done), failure };
    e_cal_client_create_object(client, component, E_CAL_OPERATION_FLAG_NONE, nullptr, [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Creation> creation(static_cast<Creation*>(data));
        gchar* uid = nullptr;
        GError* error = nullptr;
        bool ok = e_cal_client_create_object_finish(E_CAL_CLIENT(source), result, &uid, &error);
        std::string message = errorText(error, creation->failure);
        std::string id = text(uid);
        g_clear_error(&error);
        g_free(uid);
        if (!creation->state.lock())
            return;
        if (ok)
            creation->done(id);
        else
            creation->done(core::Error(message));
    }, creation);
}

} // namespace

struct EdsCalendarBackend::State : std::enable_shared_from_this<State> {
    explicit State(core::EventLoop& eventLoop)
        : loop(eventLoop)
    {
    }
    ~State()
    {
        for (auto& [uid, client] : clients)
            g_object_unref(client);
    }

    using RegistryThen = std::function<void(ESourceRegistry*)>;
    using ClientThen = std::function<void(ECalClient*, std::string error)>;

    // Runs `then` with the registry (none when it cannot be opened; the next
    // call tries again), on a later turn of the loop.
    void withRegistry(RegistryThen then)
    {
        if (registry) {
            loop.post([weak = weak_from_this(), then = std::move(then)] {
                if (auto self = weak.lock())
                    then(self->registry.get());
            });
            return;
        }
        waitingForRegistry.push_back(std::move(then));
        if (waitingForRegistry.size() > 1)
            return;
        auto* pending = new Pending<int> { weak_from_this(), 0 };
        e_source_registry_new(nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending<int>> pending(static_cast<Pending<int>*>(data));
            GError* error = nullptr;
            ESourceRegistry* opened = e_source_registry_new_finish(result, &error);
            g_clear_error(&error);
            auto self = pending->state.lock();
            if (!self) {
                if (opened)
                    g_object_unref(opened);
                return;
            }
            self->registry = GObjectPtr<ESourceRegistry>::adopt(opened);
            for (auto& waiting : std::exchange(self->waitingForRegistry, {}))
                waiting(opened);
        }, pending);
    }

    // The enabled sources of the kind, by display name.
    std::vector<GObjectPtr<ESource>> sources(Kind kind) const
    {
        std::vector<GObjectPtr<ESource>> found;
        if (!registry)
            return found;
        GList* list = e_source_registry_list_enabled(registry.get(), extensionOf(kind));
        list = g_list_sort(list, [](gconstpointer a, gconstpointer b) {
            int order = e_source_compare_by_display_name(E_SOURCE(const_cast<gpointer>(a)), E_SOURCE(const_cast<gpointer>(b)));
            return order ? order : g_strcmp0(e_source_get_uid(E_SOURCE(const_cast<gpointer>(a))), e_source_get_uid(E_SOURCE(const_cast<gpointer>(b))));
        });
        for (GList* entry = list; entry; entry = entry->next)
            found.push_back(GObjectPtr<ESource>::adopt(E_SOURCE(entry->data)));
        g_list_free(list);
        return found;
    }

    CalendarInfo info(ESource* source, Kind kind) const
    {
        CalendarInfo calendar;
        calendar.id = text(e_source_get_uid(source));
        gchar* name = e_source_dup_display_name(source);
        calendar.title = text(name);
        g_free(name);
        calendar.color = sourceColor(source, extensionOf(kind));
        auto client = clients.find(calendar.id);
        calendar.writable = client != clients.end() && !e_client_is_readonly(E_CLIENT(client->second));
        return calendar;
    }

    // The addresses of the person's mail identities, in lower case.
    std::set<std::string> identities() const
    {
        std::set<std::string> addresses;
        if (!registry)
            return addresses;
        GList* list = e_source_registry_list_enabled(registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList* entry = list; entry; entry = entry->next) {
            auto* identity = E_SOURCE_MAIL_IDENTITY(e_source_get_extension(E_SOURCE(entry->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            gchar* address = e_source_mail_identity_dup_address(identity);
            if (address && *address)
                addresses.insert(lower(address));
            g_free(address);
            if (GHashTable* aliases = e_source_mail_identity_get_aliases_as_hash_table(identity)) {
                GHashTableIter iter;
                gpointer key = nullptr;
                g_hash_table_iter_init(&iter, aliases);
                while (g_hash_table_iter_next(&iter, &key, nullptr))
                    addresses.insert(lower(static_cast<const char*>(key)));
                g_hash_table_unref(aliases);
            }
        }
        g_list_free_full(list, g_object_unref);
        return addresses;
    }

    // The source's client, connected on first use.
    void withClient(ESource* source, Kind kind, ClientThen then)
    {
        std::string uid = text(e_source_get_uid(source));
        if (auto found = clients.find(uid); found != clients.end()) {
            then(found->second, "");
            return;
        }
        auto& waiting = connecting[uid];
        waiting.push_back(std::move(then));
        if (waiting.size() > 1)
            return;
        auto* pending = new Pending<std::string> { weak_from_this(), uid };
        e_cal_client_connect(source, clientTypeOf(kind), kConnectWait, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending<std::string>> pending(static_cast<Pending<std::string>*>(data));
            GError* error = nullptr;
            EClient* client = e_cal_client_connect_finish(result, &error);
            std::string message = client ? "" : errorText(error, "the calendar could not be opened");
            g_clear_error(&error);
            auto self = pending->state.lock();
            if (!self) {
                if (client)
                    g_object_unref(client);
                return;
            }
            if (client)
                self->clients[pending->then] = E_CAL_CLIENT(client);
            auto waiting = std::move(self->connecting[pending->then]);
            self->connecting.erase(pending->then);
            for (auto& then : waiting)
                then(client ? E_CAL_CLIENT(client) : nullptr, message);
        }, pending);
    }

    // Connects every source of the kind, then runs `then` with them.
    using Sources = std::vector<GObjectPtr<ESource>>;
    void withAllClients(Kind kind, std::function<void(const Sources&)> then)
    {
        withRegistry([weak = weak_from_this(), kind, then = std::move(then)](ESourceRegistry*) mutable {
            auto self = weak.lock();
            if (!self)
                return;
            auto sources = std::make_shared<Sources>(self->sources(kind));
            auto left = std::make_shared<std::size_t>(sources->size());
            if (*left == 0) {
                then(*sources);
                return;
            }
            // A client already open answers at once, so the last one may
            // finish while this loop is still on it: the list stays shared.
            auto shared = std::make_shared<decltype(then)>(std::move(then));
            for (std::size_t i = 0; i < sources->size(); ++i) {
                self->withClient((*sources)[i].get(), kind, [sources, left, shared](ECalClient*, std::string) {
                    if (--*left == 0)
                        (*shared)(*sources);
                });
            }
        });
    }

    ECalClient* client(const std::string& uid) const
    {
        auto found = clients.find(uid);
        return found == clients.end() ? nullptr : found->second;
    }

    core::EventLoop& loop;
    GObjectPtr<ESourceRegistry> registry;
    std::vector<RegistryThen> waitingForRegistry;
    std::map<std::string, ECalClient*> clients;
    std::map<std::string, std::vector<ClientThen>> connecting;
};

EdsCalendarBackend::EdsCalendarBackend(core::EventLoop& loop)
    : m_state(std::make_shared<State>(loop))
{
}

EdsCalendarBackend::~EdsCalendarBackend() = default;

void EdsCalendarBackend::calendars(Kind kind, std::function<void(CalendarList)> done)
{
    m_state->withAllClients(kind, [weak = std::weak_ptr<State>(m_state), kind, done = std::move(done)](const State::Sources& sources) {
        auto self = weak.lock();
        if (!self)
            return;
        CalendarList list;
        for (auto& source : sources)
            list.calendars.push_back(self->info(source.get(), kind));
        if (self->registry) {
            GObjectPtr<ESource> preferred = GObjectPtr<ESource>::adopt(kind == Kind::Events
                    ? e_source_registry_ref_default_calendar(self->registry.get())
                    : e_source_registry_ref_default_task_list(self->registry.get()));
            if (preferred)
                list.defaultId = text(e_source_get_uid(preferred.get()));
        }
        done(std::move(list));
    });
}

void EdsCalendarBackend::events(Instant from, Instant to, std::function<void(core::Result<std::vector<CalendarEvent>>)> done)
{
    m_state->withAllClients(Kind::Events, [weak = std::weak_ptr<State>(m_state), from, to, done = std::move(done)](const State::Sources& sources) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->registry) {
            done(core::Error("the calendar store is not available"));
            return;
        }
        auto identities = self->identities();
        // Each calendar's instances, in the order of the calendars.
        auto readings = std::make_shared<std::vector<std::unique_ptr<InstanceReading>>>();
        std::vector<std::pair<ECalClient*, InstanceReading*>> queries;
        for (auto& source : sources) {
            ECalClient* client = self->client(text(e_source_get_uid(source.get())));
            if (!client)
                continue;
            auto reading = std::make_unique<InstanceReading>();
            reading->calendar = self->info(source.get(), Kind::Events);
            reading->identities = identities;
            queries.emplace_back(client, reading.get());
            readings->push_back(std::move(reading));
        }
        auto left = std::make_shared<std::size_t>(queries.size());
        auto finish = std::make_shared<std::function<void()>>([readings, done] {
            std::vector<CalendarEvent> events;
            for (auto& reading : *readings)
                for (auto& event : reading->events)
                    events.push_back(std::move(event));
            done(std::move(events));
        });
        if (queries.empty()) {
            (*finish)();
            return;
        }
        // The client expands repeating events on a thread of its own and
        // lets the reading go there once the last instance was read.
        struct Query {
            InstanceReading* reading;
            core::EventLoop* loop;
            std::weak_ptr<State> state;
            std::shared_ptr<std::size_t> left;
            std::shared_ptr<std::function<void()>> finish;
        };
        for (auto& [client, reading] : queries) {
            auto* query = new Query { reading, &self->loop, self, left, finish };
            e_cal_client_generate_instances(client, static_cast<time_t>(toSeconds(from)), static_cast<time_t>(toSeconds(to - std::chrono::nanoseconds(1)) + 1),
                nullptr,
                [](ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable* cancellable, GError** error) {
                    return readInstance(component, start, end, static_cast<Query*>(data)->reading, cancellable, error);
                },
                query,
                [](gpointer data) {
                    auto* query = static_cast<Query*>(data);
                    query->loop->post([state = query->state, left = query->left, finish = query->finish] {
                        if (!state.lock())
                            return;
                        if (--*left == 0)
                            (*finish)();
                    });
                    delete query;
                });
        }
    });
}

void EdsCalendarBackend::addEvent(const NewCalendarEvent& event, std::function<void(core::Result<std::string>)> done)
{
    m_state->withAllClients(Kind::Events, [weak = std::weak_ptr<State>(m_state), event, done = std::move(done)](const State::Sources&) {
        auto self = weak.lock();
        if (!self)
            return;
        ECalClient* client = self->client(event.calendarId);
        if (!client) {
            done(core::Error("no calendar to add the event to"));
            return;
        }
        ICalComponent* component = newComponent(i_cal_component_new_vevent(), event.title);
        ICalTime* start = event.allDay ? localDate(event.start, 0) : utcTime(event.start);
        // An all-day event takes in every day up to the one its end falls on.
        ICalTime* end = nullptr;
        if (event.allDay) {
            auto last = std::max(event.start, event.end - std::chrono::seconds(1));
            end = localDate(last, 1);
        } else {
            end = utcTime(event.end);
        }
        i_cal_component_set_dtstart(component, start);
        i_cal_component_set_dtend(component, end);
        g_object_unref(start);
        g_object_unref(end);
        if (event.notes)
            i_cal_component_set_description(component, event.notes->c_str());
        if (event.location)
            i_cal_component_set_location(component, event.location->c_str());
        createComponent(self, client, component, "the event could not be saved", std::move(done));
        g_object_unref(component);
    });
}

void EdsCalendarBackend::reminders(const std::optional<std::vector<std::string>>& listIds, bool completed,
    std::function<void(core::Result<std::vector<Reminder>>)> done)
{
    m_state->withAllClients(Kind::Reminders, [weak = std::weak_ptr<State>(m_state), listIds, completed, done = std::move(done)](const State::Sources& sources) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!self->registry) {
            done(core::Error("the reminders store is not available"));
            return;
        }
        struct List {
            ECalClient* client;
            std::string title;
        };
        std::vector<List> lists;
        for (auto& source : sources) {
            std::string uid = text(e_source_get_uid(source.get()));
            if (listIds && std::find(listIds->begin(), listIds->end(), uid) == listIds->end())
                continue;
            if (ECalClient* client = self->client(uid))
                lists.push_back({ client, self->info(source.get(), Kind::Reminders).title });
        }
        // One list after another, so the answer keeps the lists' order.
        struct Walk {
            std::vector<List> lists;
            std::size_t next = 0;
            std::vector<Reminder> found;
            bool completed = false;
            std::function<void(core::Result<std::vector<Reminder>>)> done;
            std::weak_ptr<State> state;
        };
        auto walk = std::make_shared<Walk>(Walk { std::move(lists), 0, {}, completed, std::move(done), self });
        auto step = std::make_shared<std::function<void()>>();
        *step = [walk, weakStep = std::weak_ptr<std::function<void()>>(step)] {
            if (walk->next == walk->lists.size()) {
                walk->done(std::move(walk->found));
                return;
            }
            auto& list = walk->lists[walk->next];
            const char* query = walk->completed ? "(is-completed?)" : "(not (is-completed?))";
            using Then = std::function<void(GSList*, std::string)>;
            auto* pending = new Pending<Then> { walk->state, [walk, step = weakStep.lock()](GSList* components, std::string error) {
                if (!error.empty()) {
                    walk->done(core::Error(error));
                    return;
                }
                for (GSList* entry = components; entry; entry = entry->next)
                    walk->found.push_back(readReminder(e_cal_component_get_icalcomponent(E_CAL_COMPONENT(entry->data)), walk->lists[walk->next].title));
                ++walk->next;
                (*step)();
            } };
            e_cal_client_get_object_list_as_comps(list.client, query, nullptr, [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending<Then>> pending(static_cast<Pending<Then>*>(data));
                GSList* components = nullptr;
                GError* error = nullptr;
                bool ok = e_cal_client_get_object_list_as_comps_finish(E_CAL_CLIENT(source), result, &components, &error);
                std::string message = ok ? "" : errorText(error, "the reminders could not be read");
                g_clear_error(&error);
                if (pending->state.lock())
                    pending->then(components, message);
                e_util_free_nullable_object_slist(components);
            }, pending);
        };
        (*step)();
    });
}

void EdsCalendarBackend::addReminder(const NewReminder& reminder, std::function<void(core::Result<std::string>)> done)
{
    m_state->withAllClients(Kind::Reminders, [weak = std::weak_ptr<State>(m_state), reminder, done = std::move(done)](const State::Sources&) {
        auto self = weak.lock();
        if (!self)
            return;
        ECalClient* client = self->client(reminder.listId);
        if (!client) {
            done(core::Error("no list to add the reminder to"));
            return;
        }
        ICalComponent* component = newComponent(i_cal_component_new_vtodo(), reminder.title);
        if (reminder.notes)
            i_cal_component_set_description(component, reminder.notes->c_str());
        if (reminder.due) {
            // A wall-clock time of no zone, to the minute.
            ICalTime* due = i_cal_time_new_null_time();
            i_cal_time_set_date(due, reminder.due->year, reminder.due->month, reminder.due->day);
            i_cal_time_set_time(due, reminder.due->hour, reminder.due->minute, 0);
            i_cal_time_set_is_date(due, FALSE);
            i_cal_component_set_due(component, due);
            g_object_unref(due);
        }
        createComponent(self, client, component, "the reminder could not be saved", std::move(done));
        g_object_unref(component);
    });
}

void EdsCalendarBackend::setReminderDone(const std::string& id, bool done, std::function<void(core::Result<bool>)> answer)
{
    m_state->withAllClients(Kind::Reminders, [weak = std::weak_ptr<State>(m_state), id, done, answer = std::move(answer)](const State::Sources& sources) {
        auto self = weak.lock();
        if (!self)
            return;
        // Each list is asked in turn for the reminder; the first that has it changes it.
        struct Search {
            std::vector<ECalClient*> clients;
            std::size_t next = 0;
            std::string id;
            bool done = true;
            std::function<void(core::Result<bool>)> answer;
            std::weak_ptr<State> state;
        };
        std::vector<ECalClient*> clients;
        for (auto& source : sources)
            if (ECalClient* client = self->client(text(e_source_get_uid(source.get()))))
                clients.push_back(client);
        auto search = std::make_shared<Search>(Search { std::move(clients), 0, id, done, std::move(answer), self });
        auto step = std::make_shared<std::function<void()>>();
        *step = [search, weakStep = std::weak_ptr<std::function<void()>>(step)] {
            if (search->next == search->clients.size() || search->id.empty()) {
                search->answer(false);
                return;
            }
            ECalClient* client = search->clients[search->next];
            using Then = std::function<void(ICalComponent*)>;
            auto* pending = new Pending<Then> { search->state, [search, client, step = weakStep.lock()](ICalComponent* found) {
                if (!found || i_cal_component_isa(found) != I_CAL_VTODO_COMPONENT) {
                    ++search->next;
                    (*step)();
                    return;
                }
                removeAll(found, I_CAL_COMPLETED_PROPERTY);
                removeAll(found, I_CAL_STATUS_PROPERTY);
                removeAll(found, I_CAL_PERCENTCOMPLETE_PROPERTY);
                if (search->done) {
                    i_cal_component_set_status(found, I_CAL_STATUS_COMPLETED);
                    ICalTime* now = utcTime(std::chrono::system_clock::now());
                    i_cal_component_take_property(found, i_cal_property_new_completed(now));
                    g_object_unref(now);
                }
                using Saved = std::function<void(core::Result<bool>)>;
                auto* saving = new Pending<Saved> { search->state, search->answer };
                e_cal_client_modify_object(client, found, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, nullptr,
                    [](GObject* source, GAsyncResult* result, gpointer data) {
                        std::unique_ptr<Pending<Saved>> saving(static_cast<Pending<Saved>*>(data));
                        GError* error = nullptr;
                        bool ok = e_cal_client_modify_object_finish(E_CAL_CLIENT(source), result, &error);
                        std::string message = errorText(error, "the reminder could not be saved");
                        g_clear_error(&error);
                        if (!saving->state.lock())
                            return;
                        if (ok)
                            saving->then(true);
                        else
                            saving->then(core::Error(message));
                    },
                    saving);
            } };
            e_cal_client_get_object(client, search->id.c_str(), nullptr, nullptr, [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending<Then>> pending(static_cast<Pending<Then>*>(data));
                ICalComponent* component = nullptr;
                GError* error = nullptr;
                if (!e_cal_client_get_object_finish(E_CAL_CLIENT(source), result, &component, &error))
                    component = nullptr;
                g_clear_error(&error);
                if (pending->state.lock())
                    pending->then(component);
                if (component)
                    g_object_unref(component);
            }, pending);
        };
        (*step)();
    });
}

} // namespace platform::gtk
