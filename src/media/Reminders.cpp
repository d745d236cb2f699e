#include "media/Reminders.h"

#include "media/ColorHex.h"
#include "media/MediaDates.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace media {

namespace {

using nlohmann::json;

constexpr std::size_t kMostReminders = 2000;
constexpr const char* kUsage = "reminders: lists(), list({list, done}), add({…}) or complete(id)";
constexpr const char* kAddUsage = "add({title, due, notes, list})";
constexpr const char* kCompleteUsage = "complete(id): a reminder's id";

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

const json* field(const json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> textField(const json& object, const char* key)
{
    const json* value = field(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool named(const platform::CalendarInfo& list, const std::string& name)
{
    return list.title == name || list.id == name;
}

// The wall-clock minute of the instant in this computer's zone.
platform::DueComponents dueComponents(Instant time)
{
    GDateTime* local = g_date_time_new_from_unix_local(std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
    platform::DueComponents parts { g_date_time_get_year(local), g_date_time_get_month(local), g_date_time_get_day_of_month(local),
        g_date_time_get_hour(local), g_date_time_get_minute(local) };
    g_date_time_unref(local);
    return parts;
}

json dueText(const std::optional<platform::DueComponents>& due)
{
    if (!due)
        return nullptr;
    GTimeZone* zone = g_time_zone_new_local();
    GDateTime* local = g_date_time_new(zone, due->year, due->month, due->day, due->hour, due->minute, 0);
    g_time_zone_unref(zone);
    if (!local)
        return nullptr;
    auto seconds = g_date_time_to_unix(local);
    g_date_time_unref(local);
    return isoDateTime(Instant(std::chrono::seconds(seconds)));
}

void listReminders(platform::CalendarStore& store, const json& message, host::BridgeReply reply)
{
    const json* options = field(message, "options");
    json empty = json::object();
    const json& given = options && options->is_object() ? *options : empty;
    auto name = textField(given, "list");
    const json* done = field(given, "done");
    bool completed = done && done->is_boolean() && done->get<bool>();
    auto fetch = [&store, completed, reply](std::optional<std::vector<std::string>> listIds) {
        store.reminders(listIds, completed, [reply](core::Result<std::vector<platform::Reminder>> found) {
            if (!found.has_value()) {
                refuse(reply, found.error().message());
                return;
            }
            json list = json::array();
            for (const auto& reminder : found.value()) {
                if (list.size() == kMostReminders)
                    break;
                list.push_back(reminderJSON(reminder));
            }
            answer(reply, list);
        });
    };
    if (!name) {
        fetch(std::nullopt);
        return;
    }
    store.calendars(platform::CalendarStore::Kind::Reminders, [fetch, name, reply](platform::CalendarList lists) {
        std::vector<std::string> ids;
        for (const auto& list : lists.calendars)
            if (named(list, *name))
                ids.push_back(list.id);
        // A name that matches no list has no reminders; the store is not
        // asked for an empty set of lists, which it could take for all.
        if (ids.empty()) {
            answer(reply, json::array());
            return;
        }
        fetch(std::move(ids));
    });
}

void addReminder(platform::CalendarStore& store, const json& message, host::BridgeReply reply)
{
    const json* item = field(message, "item");
    json empty = json::object();
    const json& fields = item && item->is_object() ? *item : empty;
    auto title = textField(fields, "title");
    if (fields.empty() || !title) {
        refuse(reply, kAddUsage);
        return;
    }
    platform::NewReminder reminder;
    reminder.title = *title;
    reminder.notes = textField(fields, "notes");
    if (const json* due = field(fields, "due"))
        if (auto instant = readBridgeDate(*due))
            reminder.due = dueComponents(*instant);
    auto wanted = textField(fields, "list");
    store.calendars(platform::CalendarStore::Kind::Reminders,
        [&store, reminder = std::move(reminder), wanted, reply = std::move(reply)](platform::CalendarList lists) mutable {
            reminder.listId = lists.defaultId;
            if (wanted) {
                for (const auto& list : lists.calendars) {
                    if (named(list, *wanted)) {
                        reminder.listId = list.id;
                        break;
                    }
                }
            }
            store.addReminder(reminder, [reply = std::move(reply)](core::Result<std::string> id) {
                if (id.has_value())
                    answer(reply, json { { "id", id.value() } });
                else
                    refuse(reply, id.error().message());
            });
        });
}

void completeReminder(platform::CalendarStore& store, const json& message, host::BridgeReply reply)
{
    auto id = textField(message, "id");
    if (!id) {
        refuse(reply, kCompleteUsage);
        return;
    }
    const json* done = field(message, "done");
    bool finished = !(done && done->is_boolean()) || done->get<bool>();
    store.setReminderDone(*id, finished, [reply = std::move(reply)](core::Result<bool> changed) {
        if (!changed.has_value())
            refuse(reply, changed.error().message());
        else if (!changed.value())
            refuse(reply, kCompleteUsage);
        else
            answer(reply, true);
    });
}

} // namespace

json reminderJSON(const platform::Reminder& reminder)
{
    return json {
        { "id", reminder.id },
        { "title", reminder.title },
        { "done", reminder.done },
        { "list", reminder.listTitle },
        { "due", dueText(reminder.due) },
        { "notes", reminder.notes },
        { "completed", reminder.completed ? json(isoDateTime(*reminder.completed)) : json() },
    };
}

void handleRemindersCall(platform::CalendarStore& store, const std::string& op, const json& message, host::BridgeReply reply)
{
    if (op == "lists") {
        store.calendars(platform::CalendarStore::Kind::Reminders, [reply = std::move(reply)](platform::CalendarList lists) {
            json list = json::array();
            for (const auto& entry : lists.calendars)
                list.push_back({ { "id", entry.id }, { "title", entry.title }, { "color", colorHex(entry.color) } });
            answer(reply, list);
        });
    } else if (op == "list") {
        listReminders(store, message, std::move(reply));
    } else if (op == "add") {
        addReminder(store, message, std::move(reply));
    } else if (op == "complete") {
        completeReminder(store, message, std::move(reply));
    } else {
        refuse(reply, kUsage);
    }
}

} // namespace media
