#pragma once

#include "builder/AppAI.h"
#include "core/EventLoop.h"

#include <chrono>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

// What the person and the program learn when an app's AI runs out: a line in
// the app's journal (which opens its "needs ai-usage" issue), a notification
// from the app at most every three hours across all apps, the notification
// "OrvaneCreditsRanOut" for the rest of the program, and the page's sentence;
// and once an answer comes back, "AI works again" with the issue resolved.
// Main thread only.
class AIUsageNotices {
public:
    static constexpr std::chrono::seconds kNoticeInterval { 3 * 60 * 60 };
    // The usage-limit wording of a failure, matched without regard to case.
    static constexpr const char* kUsageLimitPattern = "(usage|rate|session|weekly|5-hour|daily)\\s*limit|limit (reached|hit)|"
                                                      "hit your limit|out of (usage|credits)|credit balance is too low|quota";

    explicit AIUsageNotices(core::Environment& environment);
    static AIUsageNotices& shared();

    static const std::string& creditsRanOutNotification();

    // One ai() outcome of the app (null once it has gone): for a failure the
    // sentence the page gets, for an answer none.
    std::optional<std::string> recordAINotice(const AppAI::Outcome& outcome, host::HTMLExperienceWindowController* app);

private:
    std::string recordFailure(const AppAI::Failure& failure, host::HTMLExperienceWindowController* app);
    void recordAnswer(const AppAI::Answer& answer, host::HTMLExperienceWindowController* app);
    void postNotification(host::HTMLExperienceWindowController& app, const std::string& id, const std::string& body);

    core::Environment& m_environment;
    // When the last "ai-usage" notification went out, on the loop's clock.
    std::optional<core::TimePoint> m_lastAIUsageNoticeAt;
};

} // namespace builder
