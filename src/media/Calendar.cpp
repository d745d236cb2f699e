#include "media/Calendar.h"

#include "media/ColorHex.h"
#include "media/MediaDates.h"
#include "media/MeetingLink.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace media {

namespace {

using nlohmann::json;

constexpr std::size_t kMostEvents = 2000;
constexpr auto kLongestWindow = std::chrono::seconds(126'489'600); // 1,464 days
constexpr const char* kUsage = "calendar: calendars(), events(from, to) or add({…})";
constexpr const char* kWindowRule = "events(from, to): up to 4 years, to after from";
constexpr const char* kAddUsage = "add({title, start, end, notes, calendar, allDay})";

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

const char* participationWord(platform::Participation status)
{
    switch (status) {
    case platform::Participation::Pending:
        return "pending";
    case platform::Participation::Accepted:
        return "accepted";
    case platform::Participation::Declined:
        return "declined";
    case platform::Participation::Tentative:
        return "tentative";
    case platform::Participation::Unknown:
        break;
    }
    return "unknown";
}

const json* field(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

json dateArgument(const json& object, const char* key)
{
    const json* value = field(object, key);
    return value ? *value : json();
}

void listEvents(platform::CalendarStore& store, const json& message, host::BridgeReply reply, std::chrono::system_clock::time_point now)
{
    auto from = readBridgeDate(dateArgument(message, "from")).value_or(startOfDay(now));
    auto to = readBridgeDate(dateArgument(message, "to")).value_or(from + std::chrono::seconds(86'400));
    if (!(to > from) || to - from > kLongestWindow) {
        refuse(reply, kWindowRule);
        return;
    }
    store.events(from, to, [reply = std::move(reply)](core::Result<std::vector<platform::CalendarEvent>> events) {
        if (!events.has_value()) {
            refuse(reply, events.error().message());
            return;
        }
        json list = json::array();
        for (const auto& event : events.value()) {
            if (list.size() == kMostEvents)
                break;
            list.push_back(eventJSON(event));
        }
        answer(reply, list);
    });
}

void addEvent(platform::CalendarStore& store, const json& message, host::BridgeReply reply)
{
    const json* item = field(message, "item");
    json empty = json::object();
    const json& fields = item && item->is_object() ? *item : empty;
    const json* title = field(fields, "title");
    auto start = readBridgeDate(dateArgument(fields, "start"));
    if (fields.empty() || !title || !title->is_string() || !start) {
        refuse(reply, kAddUsage);
        return;
    }
    platform::NewCalendarEvent event;
    event.title = title->get<std::string>();
    event.start = *start;
    event.end = readBridgeDate(dateArgument(fields, "end")).value_or(*start + std::chrono::seconds(3600));
    const json* allDay = field(fields, "allDay");
    event.allDay = allDay && allDay->is_boolean() && allDay->get<bool>();
    if (const json* notes = field(fields, "notes"); notes && notes->is_string())
        event.notes = notes->get<std::string>();
    if (const json* location = field(fields, "location"); location && location->is_string())
        event.location = location->get<std::string>();
    std::optional<std::string> wanted;
    if (const json* calendar = field(fields, "calendar"); calendar && calendar->is_string())
        wanted = calendar->get<std::string>();
    store.calendars(platform::CalendarStore::Kind::Events,
        [&store, event = std::move(event), wanted, reply = std::move(reply)](platform::CalendarList calendars) mutable {
            event.calendarId = calendars.defaultId;
            if (wanted) {
                for (const auto& calendar : calendars.calendars) {
                    if (calendar.title == *wanted || calendar.id == *wanted) {
                        event.calendarId = calendar.id;
                        break;
                    }
                }
            }
            store.addEvent(event, [reply = std::move(reply)](core::Result<std::string> id) {
                if (id.has_value())
                    answer(reply, json { { "id", id.value() } });
                else
                    refuse(reply, id.error().message());
            });
        });
}

} // namespace

json attendeeJSON(const platform::CalendarParticipant& participant)
{
    std::string email;
    if (participant.address.rfind("mailto:", 0) == 0) {
        gchar* decoded = g_uri_unescape_string(participant.address.c_str() + 7, nullptr);
        if (decoded)
            email = decoded;
        g_free(decoded);
    }
    return json {
        { "name", participant.name.empty() ? email : participant.name },
        { "email", email },
        { "status", participationWord(participant.status) },
        { "me", participant.isCurrentUser },
    };
}

json eventJSON(const platform::CalendarEvent& event)
{
    json attendees = json::array();
    for (const auto& attendee : event.attendees)
        attendees.push_back(attendeeJSON(attendee));
    return json {
        { "id", event.id },
        { "title", event.title },
        { "start", isoDateTime(event.start) },
        { "end", isoDateTime(event.end) },
        { "allDay", event.allDay },
        { "calendar", event.calendar.title },
        { "color", colorHex(event.calendar.color) },
        { "location", event.location },
        { "notes", event.notes },
        { "url", event.url },
        { "attendees", attendees },
        { "organizer", event.organizer ? attendeeJSON(*event.organizer) : json() },
        { "link", meetingLink(event.url, event.location, event.notes) },
    };
}

void handleCalendarCall(platform::CalendarStore& store, const std::string& op, const json& message, host::BridgeReply reply,
    std::chrono::system_clock::time_point now)
{
    if (op == "calendars") {
        store.calendars(platform::CalendarStore::Kind::Events, [reply = std::move(reply)](platform::CalendarList calendars) {
            json list = json::array();
            for (const auto& calendar : calendars.calendars)
                list.push_back({ { "id", calendar.id }, { "title", calendar.title }, { "color", colorHex(calendar.color) },
                    { "writable", calendar.writable } });
            answer(reply, list);
        });
    } else if (op == "events") {
        listEvents(store, message, std::move(reply), now);
    } else if (op == "add") {
        addEvent(store, message, std::move(reply));
    } else {
        refuse(reply, kUsage);
    }
}

} // namespace media
