#include "online/OrvanePace.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/numfmt.h>

#include <memory>

namespace online {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr double kDay = 86400;
// Below these the month's pace says too little to warn about.
constexpr double kEnoughSpent = 3.0;
constexpr double kEnoughDays = 2.0;
constexpr double kDaysInAPlanMonth = 30;

UDate toUDate(core::WallTime time)
{
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

core::WallTime fromUDate(UDate date)
{
    return core::WallTime(std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double, std::milli>(date)));
}

core::WallTime afterSeconds(core::WallTime time, double seconds)
{
    return time + std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(seconds));
}

struct Month {
    core::WallTime start;
    core::WallTime next;
};

// The first instant of the local calendar month holding `now`, and of the next.
Month monthAround(core::WallTime now)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar)
        return { now, now + std::chrono::hours(24 * 30) };
    calendar->setTime(toUDate(now), status);
    calendar->set(UCAL_DAY_OF_MONTH, 1);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UDate start = calendar->getTime(status);
    calendar->add(UCAL_MONTH, 1, status);
    UDate next = calendar->getTime(status);
    if (U_FAILURE(status))
        return { now, now + std::chrono::hours(24 * 30) };
    return { fromUDate(start), fromUDate(next) };
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::optional<OrvanePace::Warning> decodeWarning(const json& stored)
{
    if (!stored.is_object())
        return std::nullopt;
    auto id = stored.find("id");
    auto body = stored.find("body");
    if (id == stored.end() || !id->is_string() || body == stored.end() || !body->is_string())
        return std::nullopt;
    return OrvanePace::Warning { id->get<std::string>(), body->get<std::string>() };
}

} // namespace

Pace computePace(const OrvaneCredits::Credits& credits, core::WallTime now)
{
    auto month = monthAround(now);
    double days = std::max(1.0, std::chrono::duration<double>(now - month.start).count() / kDay);
    Pace pace;
    pace.perDay = credits.spentThisMonth / days;
    if (pace.perDay > 0)
        pace.runsOut = afterSeconds(now, credits.balance / pace.perDay * kDay);
    pace.until = credits.subscription && credits.subscription->renews ? *credits.subscription->renews : month.next;
    for (const auto& plan : credits.plans)
        if (static_cast<double>(plan.credits) >= kDaysInAPlanMonth * pace.perDay && (!pace.suggest || plan.credits < pace.suggest->credits))
            pace.suggest = plan;
    pace.enough = credits.spentThisMonth >= kEnoughSpent && days >= kEnoughDays;
    pace.isShort = pace.enough && pace.runsOut && *pace.runsOut < pace.until - std::chrono::seconds(86400);
    return pace;
}

std::string longDateText(core::WallTime time)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kLong));
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(toUDate(time), text);
    return utf8(text);
}

std::string groupedNumberText(std::int64_t number)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !format)
        return std::to_string(number);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(number), text);
    return utf8(text);
}

OrvanePace::OrvanePace(core::Environment& environment)
    : m_environment(environment)
{
}

OrvanePace& OrvanePace::shared()
{
    return core::env().shared<OrvanePace>();
}

void OrvanePace::refreshPaceWarning(const std::optional<OrvaneCredits::Credits>& credits)
{
    if (!credits)
        return;
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr(), credits = *credits] {
        if (auto* self = weak.get())
            self->paceWarningText(credits);
    });
}

void OrvanePace::paceWarningText(const OrvaneCredits::Credits& credits)
{
    if (credits.balance > 0)
        OrvaneCredits::shared().setCreditsRanOut(false);
    auto pace = computePace(credits, m_environment.loop().wallNow());
    if (!(credits.balance > 0 && pace.isShort) || !pace.runsOut) {
        savePaceWarning(std::nullopt);
        return;
    }
    auto date = longDateText(*pace.runsOut);
    bool renews = credits.subscription && credits.subscription->renews;
    std::string body = "At this pace your credits run out around " + date + ", " + (renews ? "before your plan renews" : "before the month ends")
        + ".";
    if (pace.suggest)
        body += " The " + groupedNumberText(pace.suggest->credits) + " credits plan covers a month like this.";
    savePaceWarning(Warning { date, body });
}

std::optional<OrvanePace::Warning> OrvanePace::savedPaceWarning() const
{
    auto& defaults = m_environment.defaults();
    return decodeWarning(defaults.value(defaults.profileKey(kWarningKey)));
}

std::optional<std::string> OrvanePace::dismissedPaceWarningId() const
{
    auto& defaults = m_environment.defaults();
    return defaults.string(defaults.profileKey(kDismissedKey));
}

void OrvanePace::dismissPaceWarning(const std::optional<std::string>& id)
{
    auto& defaults = m_environment.defaults();
    if (id)
        defaults.set(defaults.profileKey(kDismissedKey), *id);
    else
        defaults.remove(defaults.profileKey(kDismissedKey));
    m_environment.notifications().post(OrvaneCredits::kCreditsRanOutChanged);
}

void OrvanePace::savePaceWarning(const std::optional<Warning>& warning)
{
    if (savedPaceWarning() == warning)
        return;
    auto& defaults = m_environment.defaults();
    // The defaults hold JSON: the warning is kept as an object, none as null.
    json stored = warning ? json { { "id", warning->id }, { "body", warning->body } } : json(nullptr);
    defaults.set(defaults.profileKey(kWarningKey), stored);
    m_environment.notifications().post(OrvaneCredits::kCreditsRanOutChanged);
}

} // namespace online
