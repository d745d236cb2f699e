#include "builder/AIUsageNotices.h"

#include "bridge/NotificationPoster.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/OrvaneCredits.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"

#include <regex>

namespace builder {

namespace {

constexpr const char* kAuthor = "brenthaw";
constexpr const char* kUsageIssue = "needs ai-usage";
constexpr std::size_t kDescriptionInLine = 120; // characters

// The first `count` characters of UTF-8 text.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

bool isUsageLimit(const std::string& description)
{
    static const std::regex pattern(AIUsageNotices::kUsageLimitPattern, std::regex::ECMAScript | std::regex::icase);
    return std::regex_search(description, pattern);
}

} // namespace

AIUsageNotices::AIUsageNotices(core::Environment& environment)
    : m_environment(environment)
{
}

AIUsageNotices& AIUsageNotices::shared()
{
    return core::env().shared<AIUsageNotices>();
}

const std::string& AIUsageNotices::creditsRanOutNotification()
{
    static const std::string name = online::OrvaneCredits::kCreditsRanOut;
    return name;
}

std::optional<std::string> AIUsageNotices::recordAINotice(const AppAI::Outcome& outcome, host::HTMLExperienceWindowController* app)
{
    if (const auto* failure = std::get_if<AppAI::Failure>(&outcome))
        return recordFailure(*failure, app);
    recordAnswer(std::get<AppAI::Answer>(outcome), app);
    return std::nullopt;
}

std::string AIUsageNotices::recordFailure(const AppAI::Failure& failure, host::HTMLExperienceWindowController* app)
{
    if (failure.outOfCredits)
        m_environment.notifications().post(creditsRanOutNotification());
    bool usageLimit = !failure.outOfCredits && isUsageLimit(failure.description);
    if ((!failure.outOfCredits && !usageLimit) || !app || app->isTesting())
        return failure.description;

    const auto& brand = core::Identity::shared().appDisplayName();
    std::string line, body, sentence;
    if (failure.outOfCredits) {
        line = "Couldn't use AI: your " + brand + " credits have run out. Get more in Account › Usage.";
        body = "It can't use AI right now: your " + brand + " credits have run out. Get more in Account › Usage.";
        sentence = "the person's " + brand + " credits have run out (they get more in Account › Usage)";
    } else {
        line = "Couldn't use AI: no usage left on your plan right now (" + firstCharacters(failure.description, kDescriptionInLine)
            + "). It works again when your usage resets.";
        body = "It can't use AI right now: your plan's usage is used up. It works again when it resets.";
        sentence = "no AI usage left on the person's plan right now: " + failure.description;
    }
    registry::ActivityJournal::shared().appendActivity(*app, "error", line, kAuthor);
    auto now = m_environment.loop().now();
    bool due = !m_lastAIUsageNoticeAt || now - *m_lastAIUsageNoticeAt > kNoticeInterval;
    if (due && app->hasAccess("notifications")) {
        m_lastAIUsageNoticeAt = now;
        postNotification(*app, "ai-usage", body);
    }
    return sentence;
}

void AIUsageNotices::recordAnswer(const AppAI::Answer& answer, host::HTMLExperienceWindowController* app)
{
    if (!app || app->isTesting())
        return;
    if (answer.cutByCredits) {
        const auto& brand = core::Identity::shared().appDisplayName();
        registry::ActivityJournal::shared().appendActivity(*app, "error",
            "Its AI stopped partway: your " + brand + " credits ran out. Upgrade or add credits in Account › Usage.", kAuthor);
        if (app->hasAccess("notifications"))
            postNotification(*app, "ai-credits-cut",
                "Your " + brand + " credits ran out, so its answer stopped partway. Upgrade or add credits to keep going.");
        m_environment.notifications().post(creditsRanOutNotification());
        // Cut short by spent credits is no sign that AI works again.
        return;
    }
    auto& issues = registry::Issues::shared();
    for (const auto& issue : issues.appIssues(*app)) {
        if (issue.key != kUsageIssue)
            continue;
        issues.resolveIssues(*app, std::string(kUsageIssue));
        registry::ActivityJournal::shared().appendActivity(*app, "info", "AI works again", kAuthor);
        return;
    }
}

void AIUsageNotices::postNotification(host::HTMLExperienceWindowController& app, const std::string& id, const std::string& body)
{
    // Without a poster attached nothing is shown; the rest still happens.
    auto* poster = bridge::ZelkAIFoundations::shared().notificationPoster();
    if (!poster)
        return;
    bridge::NotificationRequest request;
    request.identifier = id;
    request.title = host::AppNames(app.appId(), app.folder()).appName();
    request.body = body;
    request.sound = false;
    poster->postNotification(app, std::move(request), [](std::optional<std::string>) { });
}

} // namespace builder
