#include "media/MacDataTestAnswers.h"

#include "registry/UnicodeText.h"

namespace media {

namespace {

using nlohmann::json;

constexpr const char* kMadeUpText = "This is a made-up dictation for the test";
constexpr std::size_t kLoggedSpeech = 60; // characters

struct Person {
    const char* name;
    const char* email;
    const char* status;
    bool me;
};
constexpr Person kYou { "You", "you@example.com", "accepted", true };
constexpr Person kMaya { "Maya Lindqvist", "maya.lindqvist@example.com", "accepted", false };
constexpr Person kTomas { "Tomás Ortega", "tomas.ortega@example.com", "tentative", false };

json attendee(const Person& person)
{
    return { { "name", person.name }, { "email", person.email }, { "status", person.status }, { "me", person.me } };
}

json calendars()
{
    return json::array({
        { { "id", "test-work" }, { "title", "Work" }, { "color", "#3b82f6" } },
        { { "id", "test-home" }, { "title", "Home" }, { "color", "#22c55e" } },
    });
}

json events(Instant today)
{
    auto at = [today](long seconds) { return isoDateTime(today + std::chrono::seconds(seconds)); };
    auto event = [&](const char* id, const char* title, long start, long end, const char* calendar, const char* location, json attendees,
                     json organizer, const char* link) {
        return json {
            { "id", id },
            { "title", title },
            { "start", at(start) },
            { "end", at(end) },
            { "calendar", calendar },
            { "allDay", false },
            { "location", location },
            { "attendees", std::move(attendees) },
            { "organizer", std::move(organizer) },
            { "link", link },
            { "notes", "" },
            { "url", "" },
        };
    };
    return json::array({
        event("test-1", "Stand-up", 34200, 35100, "Work", "", json::array({ attendee(kYou), attendee(kMaya), attendee(kTomas) }),
            attendee(kMaya), "https://meet.google.com/abc-defg-hij"),
        event("test-2", "Lunch with Priya", 50400, 54000, "Home", "Café Central", json::array(), nullptr, ""),
        event("test-3", "Design review", 59400, 63000, "Work", "Zoom", json::array({ attendee(kYou), attendee(kTomas) }), attendee(kYou),
            "https://zoom.us/j/4155550123"),
    });
}

json reminderLists()
{
    return json::array({
        { { "id", "test-list" }, { "title", "Reminders" } },
        { { "id", "test-shop" }, { "title", "Shopping" } },
    });
}

json reminders(Instant today)
{
    auto reminder = [](const char* id, const char* title, json due, const char* list) {
        return json { { "id", id }, { "title", title }, { "due", std::move(due) }, { "done", false }, { "list", list }, { "notes", "" } };
    };
    return json::array({
        reminder("test-r1", "Call the bank", isoDateTime(today + std::chrono::seconds(39600)), "Reminders"),
        reminder("test-r2", "Milk", nullptr, "Shopping"),
    });
}

json contacts()
{
    return json::array({
        { { "id", "test-c1" }, { "name", kMaya.name }, { "organization", "Studio" }, { "emails", { kMaya.email } },
            { "phones", { "+1 415 555 0142" } } },
        { { "id", "test-c2" }, { "name", kTomas.name }, { "organization", "" }, { "emails", { kTomas.email } },
            { "phones", json::array() } },
    });
}

json location()
{
    return { { "latitude", 40.4168 }, { "longitude", -3.7038 }, { "accuracy", 65 }, { "city", "Madrid" }, { "country", "Spain" },
        { "test", true } };
}

// The item's title, when the item is a dictionary and its title text.
std::string itemTitle(const json& message)
{
    auto item = message.find("item");
    if (item == message.end() || !item->is_object())
        return "";
    auto title = item->find("title");
    return title != item->end() && title->is_string() ? title->get<std::string>() : "";
}

} // namespace

std::optional<json> macDataTestAnswer(const std::string& action, const std::string& op, const json& message,
    const std::function<void(const std::string&)>& appendTestLog, Instant now)
{
    auto log = [&](const std::string& line) {
        if (appendTestLog)
            appendTestLog(line);
    };
    auto today = startOfDay(now);
    if (action == "calendar" && op == "calendars")
        return calendars();
    if (action == "calendar" && op == "events")
        return events(today);
    if ((action == "calendar" || action == "reminders") && op == "add") {
        log(action + " add (not saved in a test): " + itemTitle(message));
        return json { { "id", "test-new" } };
    }
    if (action == "reminders" && op == "lists")
        return reminderLists();
    if (action == "reminders" && op == "list")
        return reminders(today);
    if (action == "reminders" && op == "complete") {
        log("reminder completed (not in a test)");
        return true;
    }
    if (action == "contacts")
        return contacts();
    if (action == "location")
        return location();
    if (action == "listen" && op == "stop")
        return true;
    if (action == "listen" || action == "transcribe") {
        log(action + " (a test gets a made-up text)");
        return kMadeUpText;
    }
    if (action == "speak") {
        auto text = message.find("text");
        log("speak: " + (text != message.end() && text->is_string() ? registry::UnicodeText::prefix(text->get<std::string>(), kLoggedSpeech) : ""));
        return true;
    }
    return std::nullopt;
}

} // namespace media
