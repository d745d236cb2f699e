#include "mainwindow/RequestUsage.h"

#include "core/Environment.h"
#include "host/AppControllers.h"
#include "online/Messages.h"
#include "online/OrvaneUsage.h"
#include "online/UsageEvent.h"

namespace mainwindow {

namespace {

struct InstalledUsage {
    explicit InstalledUsage(core::Environment&)
        : usage(std::make_unique<RequestUsage>())
    {
    }
    std::unique_ptr<RequestUsage> usage;
};

online::Usage::RequestKind usageKind(UsageRequestKind kind)
{
    using Kind = online::Usage::RequestKind;
    switch (kind) {
    case UsageRequestKind::Build:
        return Kind::Build;
    case UsageRequestKind::Change:
        return Kind::Change;
    case UsageRequestKind::Question:
        return Kind::Question;
    case UsageRequestKind::Builtin:
        return Kind::Builtin;
    }
    return Kind::Build;
}

online::Usage::Outcome usageOutcome(UsageOutcome outcome)
{
    using Outcome = online::Usage::Outcome;
    switch (outcome) {
    case UsageOutcome::Success:
        return Outcome::Success;
    case UsageOutcome::NothingChanged:
        return Outcome::NothingChanged;
    case UsageOutcome::Error:
        return Outcome::Error;
    case UsageOutcome::Stopped:
        return Outcome::Stopped;
    case UsageOutcome::BlockedAccess:
        return Outcome::BlockedAccess;
    }
    return Outcome::Error;
}

online::Usage::Checks usageChecks(builder::ChecksState checks)
{
    using Checks = online::Usage::Checks;
    switch (checks) {
    case builder::ChecksState::Passed:
        return Checks::Passed;
    case builder::ChecksState::None:
        return Checks::None;
    case builder::ChecksState::Failed:
        return Checks::Failed;
    }
    return Checks::None;
}

online::Usage::Session usageSession(UsageSession session)
{
    using Session = online::Usage::Session;
    switch (session) {
    case UsageSession::New:
        return Session::New;
    case UsageSession::Resumed:
        return Session::Resumed;
    case UsageSession::Fresh:
        return Session::Fresh;
    }
    return Session::New;
}

} // namespace

RequestUsage::~RequestUsage() = default;

RequestUsage& RequestUsage::shared()
{
    return *core::env().shared<InstalledUsage>().usage;
}

void RequestUsage::install(std::unique_ptr<RequestUsage> usage)
{
    core::env().shared<InstalledUsage>().usage = std::move(usage);
}

void RequestUsage::requestStarted(const UsageRequest& request, const std::string& appId)
{
    online::trackUsageEvent(online::Usage::RequestStarted {
        .id = request.id, .kind = usageKind(request.kind), .app = host::AppControllers::shared().appController(appId) });
}

void RequestUsage::rememberRequest(const std::string& id, const std::string& text, const std::string& appId)
{
    online::Messages::shared().rememberRequest(id, text, appId);
}

void RequestUsage::requestFinished(const RequestFinished& finished)
{
    namespace Usage = online::Usage;
    auto* app = host::AppControllers::shared().appController(finished.appId);
    online::trackUsageEvent(Usage::RequestFinished {
        .id = finished.request.id,
        .kind = usageKind(finished.request.kind),
        .outcome = usageOutcome(finished.outcome),
        .seconds = finished.seconds,
        .error = finished.error,
        .fixAttempts = finished.fixAttempts,
        .changedFiles = finished.changedFiles,
        .checks = usageChecks(finished.checks),
        .missing = static_cast<std::int64_t>(finished.missing.size()),
        .tokens = finished.tokens,
        .version = finished.version,
        .app = app,
        .session = usageSession(finished.session),
        .planOnly = finished.planOnly,
    });
    for (const auto& what : finished.missing)
        online::trackUsageEvent(Usage::CapabilityMissing { .what = what, .app = app, .request = finished.request.id });
    if (finished.outcome == UsageOutcome::Success && app)
        online::trackUsageEvent(Usage::AppBuilt { .app = *app, .kind = Usage::BuildKind::Change });
}

} // namespace mainwindow
