#include "builder/RealRuns.h"

#include "bridge/AppSchedules.h"
#include "bridge/AppSecrets.h"
#include "bridge/BackgroundRunner.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "host/AppNames.h"
#include "host/AutomationTools.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PageReports.h"
#include "host/ZelkWebView.h"
#include "registry/AccessKinds.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>

namespace builder::realruns {

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

constexpr int kActivityCompared = 50;
constexpr const char* kHostAuthor = "brenthaw";

void answerText(const Completion& completion, const std::string& text, bool isError)
{
    completion(json::array({ host::textContent(text) }), isError);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string text;
    for (size_t index = 0; index < parts.size(); ++index)
        text += (index ? separator : "") + parts[index];
    return text;
}

// A value as text: a string as it is, anything else as JSON, nothing as "".
std::string asText(const json& object, const char* key)
{
    if (!object.is_object())
        return "";
    auto found = object.find(key);
    if (found == object.end())
        return "";
    return found->is_string() ? found->get<std::string>() : found->dump();
}

std::optional<std::string> nonEmptyString(const json& arguments, const char* key)
{
    auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_string() || found->get<std::string>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

std::string appName(const Controller& controller)
{
    return host::AppNames(controller.appId(), controller.folder()).appName();
}

// How long a run waits for its answer: `wait` when it is a number, else the
// default, kept within the bounds.
std::chrono::milliseconds runWait(const json& arguments, int defaultSeconds, int least, int most)
{
    double wait = defaultSeconds;
    auto found = arguments.find("wait");
    if (found != arguments.end() && found->is_number())
        wait = found->get<double>();
    wait = std::clamp(wait, static_cast<double>(least), static_cast<double>(most));
    return std::chrono::milliseconds(std::llround(wait * 1000));
}

std::string wholeSeconds(std::chrono::milliseconds wait)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
}

void runScript(Controller& controller, const std::string& body, const std::string& name, std::chrono::milliseconds wait,
    core::EventLoop& loop, const Completion& completion)
{
    auto* view = bridge::BackgroundRunner::runnerWebView(controller);
    if (!view) {
        answerText(completion, name + " has no page running for real: it needs background.js, or its window opened once.", true);
        return;
    }
    // Whichever comes first, the script's end or the wait's, answers. Until
    // the script ends, the app's pages read its secrets as hidden, and no
    // secret value of the app leaves in the answer.
    auto answered = std::make_shared<bool>(false);
    auto hidden = bridge::hideAppSecrets(controller.appId());
    loop.postDelayed(wait, [answered, completion, wait] {
        if (*answered)
            return;
        *answered = true;
        answerText(completion, "Still running after " + wholeSeconds(wait) + " s (pass `wait`, up to 120).", true);
    });
    auto script = "return JSON.stringify(await (async () => {\n" + body + "\n})())";
    view->view().callAsyncFunction(script, "{}",
        [answered, completion, name, hidden, appId = controller.appId()](core::Result<std::string> result) mutable {
            hidden.reset();
            if (*answered)
                return;
            *answered = true;
            std::string text;
            bool failed = !result.has_value();
            if (failed) {
                text = "Error (for real): " + result.error().message();
            } else {
                auto value = json::parse(result.value(), nullptr, false);
                text = "Ran for real in " + name + ": " + (value.is_string() ? value.get<std::string>() : "undefined");
            }
            bridge::withoutAppSecrets(appId, std::move(text), [completion, failed](std::string clean) { answerText(completion, clean, failed); });
        });
}

std::string reportLine(const json& entry)
{
    return "[" + asText(entry, "kind") + "] " + asText(entry, "text");
}

void runEvent(Controller& controller, const json& arguments, const std::string& name, core::EventLoop& loop,
    const Completion& completion)
{
    std::vector<std::string> schedules;
    auto stored = bridge::AppSchedules::readSchedules(controller.appId());
    for (auto entry = stored.begin(); entry != stored.end(); ++entry)
        schedules.push_back(entry.key());
    std::sort(schedules.begin(), schedules.end());

    std::string event;
    json detail;
    if (auto schedule = nonEmptyString(arguments, "schedule")) {
        if (std::find(schedules.begin(), schedules.end(), *schedule) == schedules.end()) {
            answerText(completion, "No schedule " + *schedule + ". Its schedules: " + joined(schedules, ", ") + ".", true);
            return;
        }
        event = "tick";
        detail = { { "name", *schedule } };
    } else if (auto named = nonEmptyString(arguments, "event")) {
        event = *named;
        detail = arguments.value("detail", json());
    } else if (schedules.size() == 1) {
        event = "tick";
        detail = { { "name", schedules.front() } };
    } else {
        answerText(completion, "Say which: `schedule` (" + joined(schedules, ", ") + ") or `event`.", true);
        return;
    }

    auto& journal = registry::ActivityJournal::shared();
    std::set<std::string> seen;
    for (const auto& entry : journal.readActivity(controller, kActivityCompared))
        seen.insert(asText(entry, "at"));
    auto errorsBefore = controller.jsErrorTotal();

    controller.sendAppEvent(event, detail);

    auto wait = runWait(arguments, 4, 1, 30);
    auto heading = "Ran " + event + " " + asText(detail, "name") + " for real in " + name + ".";
    loop.postDelayed(wait, [weak = controller.weakPtr(), seen = std::move(seen), errorsBefore, heading, name, completion] {
        auto* controller = weak.get();
        if (!controller) {
            answerText(completion, name + "'s window went away during the run.", true);
            return;
        }
        std::vector<std::string> lines;
        bool failed = false;
        for (const auto& entry : registry::ActivityJournal::shared().readActivity(*controller, kActivityCompared)) {
            if (seen.count(asText(entry, "at")))
                continue;
            lines.push_back(reportLine(entry));
            failed = failed || lines.back().starts_with("[error]");
        }
        // The list keeps its newest entries; a reload during the wait
        // started it afresh, so all of it is new.
        const auto& errors = controller->jsErrors();
        auto total = controller->jsErrorTotal();
        auto fresh = std::min(total >= errorsBefore ? total - errorsBefore : total, errors.size());
        std::vector<std::string> newErrors(errors.end() - static_cast<std::ptrdiff_t>(fresh), errors.end());

        auto text = heading;
        text += lines.empty() ? "\nIts Activity: nothing new." : "\nIts Activity:\n" + joined(lines, "\n");
        if (!newErrors.empty())
            text += "\nErrors:\n" + joined(newErrors, "\n");
        answerText(completion, text, failed || !newErrors.empty());
    });
}

std::string macState(registry::Issues::Permission permission)
{
    switch (permission) {
    case registry::Issues::Permission::Allowed:
        return "on";
    case registry::Issues::Permission::Refused:
        return "off (desktop settings)";
    case registry::Issues::Permission::NotAsked:
        break;
    }
    return "not asked yet";
}

} // namespace

void runNow(Controller& controller, const json& arguments, core::EventLoop& loop, const Completion& completion)
{
    controller.endTest();
    auto name = appName(controller);
    if (!host::ExperienceSettings(controller.appId()).isAppOn()) {
        answerText(completion, name + " is off: it can't run.", true);
        return;
    }
    if (auto body = nonEmptyString(arguments, "js"))
        runScript(controller, *body, name, runWait(arguments, 30, 1, 120), loop, completion);
    else
        runEvent(controller, arguments, name, loop, completion);
}

void reportAccess(Controller& controller, const Completion& completion)
{
    struct Report {
        std::string name;
        std::vector<std::string> lines;
        int pending = 1;
        Completion completion;

        void leave()
        {
            if (--pending == 0)
                answerText(completion, name + "'s access:\n" + joined(lines, "\n"), false);
        }
    };
    const auto& kinds = registry::AccessKinds::all();
    auto report = std::make_shared<Report>();
    report->name = appName(controller);
    report->lines.resize(kinds.size());
    report->completion = completion;

    const auto& hooks = registry::Issues::shared().hooks();
    const auto& permissionKinds = host::ExperienceSettings::macPermissionKinds();
    const auto& tools = core::env().shared<host::AutomationTools>();
    for (size_t index = 0; index < kinds.size(); ++index) {
        const auto& kind = kinds[index].kind;
        if (!tools.offersAccess(kind)) {
            report->lines[index] = kind + ": not on this computer";
            continue;
        }
        auto line = kind + ": " + (controller.hasAccess(kind) ? "on" : "off");
        if (!permissionKinds.count(kind)) {
            report->lines[index] = line;
            continue;
        }
        line += " in the app; this computer: ";
        if (kind == "notifications" && hooks.reportNotificationAuthorization) {
            ++report->pending;
            hooks.reportNotificationAuthorization([report, index, line](registry::Issues::Permission permission) {
                report->lines[index] = line + macState(permission);
                report->leave();
            });
            continue;
        }
        auto permission = hooks.permissionStatus ? hooks.permissionStatus(kind) : registry::Issues::Permission::Allowed;
        report->lines[index] = line + macState(permission);
    }
    const auto& identity = core::Identity::shared();
    bool trusted = hooks.isAccessibilityTrusted && hooks.isAccessibilityTrusted();
    report->lines.push_back("accessibility (" + identity.appDisplayName() + "'s, on this computer: pasting, typing and "
        + identity.bridgeAPIName() + ".system.focused in other apps): "
        + (trusted ? "on" : "off — the desktop's accessibility settings"));
    report->leave();
}

void resolveIssues(Controller& controller, const json& arguments, const Completion& completion)
{
    auto& issues = registry::Issues::shared();
    auto open = issues.appIssues(controller);
    if (open.empty()) {
        answerText(completion, "Nothing was failing in " + appName(controller) + ".", false);
        return;
    }
    issues.resolveIssues(controller, std::nullopt);

    auto note = arguments.value("note", json());
    auto trimmed = registry::UnicodeText::trimmed(note.is_string() ? note.get<std::string>() : "");

    auto checked = arguments.find("checked");
    bool notChecked = checked != arguments.end() && checked->is_boolean() && !checked->get<bool>();
    std::string text = notChecked ? "Fixed, not checked yet: try it, and it comes back here if it fails again" : "Fixed and checked";
    if (!trimmed.empty())
        text += " — " + trimmed;
    registry::ActivityJournal::shared().appendActivity(controller, "info", text, kHostAuthor);

    std::vector<std::string> texts;
    for (const auto& issue : open)
        texts.push_back(issue.text);
    answerText(completion, "Marked fixed: " + joined(texts, " | "), false);
}

void checkProvides(Controller& controller, const ProvidesCheck& check, const std::vector<std::string>& removing,
    const Completion& completion)
{
    if (!check) {
        answerText(completion, "The offers check isn't available in this build: check what " + appName(controller)
                + " offers with try and eval.",
            true);
        return;
    }
    check(controller, removing, [completion](std::string report, bool passed) {
        answerText(completion, passed ? "Passed. " + report : report, !passed);
    });
}

} // namespace builder::realruns
