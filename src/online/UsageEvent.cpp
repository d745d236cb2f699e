#include "online/UsageEvent.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/ParseJson.h"
#include "host/AppManifest.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/Examples.h"
#include "online/UsageKeys.h"
#include "online/UsageText.h"
#include "registry/AppFolderScan.h"
#include "registry/AppList.h"
#include "registry/UnicodeText.h"
#include "registry/VersionFacts.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>

namespace online {

namespace Usage {

const char* rawValue(RequestKind kind)
{
    switch (kind) {
    case RequestKind::Build:
        return "build";
    case RequestKind::Change:
        return "change";
    case RequestKind::Question:
        return "question";
    case RequestKind::Builtin:
        return "builtin";
    }
    return "build";
}

const char* rawValue(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        return "success";
    case Outcome::NothingChanged:
        return "nothing_changed";
    case Outcome::Error:
        return "error";
    case Outcome::Stopped:
        return "stopped";
    case Outcome::BlockedAccess:
        return "blocked_access";
    }
    return "error";
}

const char* rawValue(Session session)
{
    switch (session) {
    case Session::New:
        return "new";
    case Session::Resumed:
        return "resumed";
    case Session::Fresh:
        return "fresh";
    }
    return "new";
}

const char* rawValue(BuildKind kind)
{
    switch (kind) {
    case BuildKind::Created:
        return "created";
    case BuildKind::Change:
        return "change";
    case BuildKind::Builtin:
        return "builtin";
    }
    return "created";
}

} // namespace Usage

namespace {

using nlohmann::json;
namespace Keys = UsageKeys;

constexpr size_t kErrorSignatureLength = 300;
constexpr size_t kMissingLength = 200;
constexpr size_t kAPILength = 60;

const char* checksValue(Usage::Checks checks)
{
    switch (checks) {
    case Usage::Checks::None:
        return "none";
    case Usage::Checks::Failed:
        return "failed";
    case Usage::Checks::Passed:
        break;
    }
    return Keys::kChecksPassed;
}

const char* errorKindValue(Usage::ErrorKind kind)
{
    switch (kind) {
    case Usage::ErrorKind::Js:
        return "js";
    case Usage::ErrorKind::ApiRefused:
        return "api_refused";
    case Usage::ErrorKind::BackgroundStopped:
        return "background_stopped";
    case Usage::ErrorKind::MacDenied:
        break;
    }
    return Keys::kSystemDenied;
}

struct Names {
    std::string operator()(const Usage::AppInstalled&) const { return "app_installed"; }
    std::string operator()(const Usage::AppUpdated&) const { return "app_updated"; }
    std::string operator()(const Usage::RequestStarted&) const { return "request_started"; }
    std::string operator()(const Usage::RequestFinished&) const { return "request_finished"; }
    std::string operator()(const Usage::AppBuilt&) const { return Keys::kAppBuiltEvent; }
    std::string operator()(const Usage::VersionRestored&) const { return "version_restored"; }
    std::string operator()(const Usage::AppValue&) const { return "app_value"; }
    std::string operator()(const Usage::AppError&) const { return Keys::kAppErrorEvent; }
    std::string operator()(const Usage::CapabilityMissing&) const { return "capability_missing"; }
    std::string operator()(const Usage::MessageShown&) const { return "message_shown"; }
    std::string operator()(const Usage::MessageActed&) const { return Keys::kMessageActedEvent; }
    std::string operator()(const Usage::MessageDismissed&) const { return "message_dismissed"; }
    std::string operator()(const Usage::OnboardingStarted&) const { return "onboarding_started"; }
    std::string operator()(const Usage::OnboardingCompleted&) const { return "onboarding_completed"; }
    std::string operator()(const Usage::AppCreated&) const { return "app_created"; }
    std::string operator()(const Usage::BuildModeChosen&) const { return "build_mode_chosen"; }
    std::string operator()(const Usage::SpaceCreated&) const { return Keys::kSpaceCreatedEvent; }
    std::string operator()(const Usage::SpaceAppsMoved&) const { return "space_apps_moved"; }
    std::string operator()(const Usage::SpaceDeleted&) const { return Keys::kSpaceDeletedEvent; }
};

struct Properties {
    json operator()(const Usage::AppInstalled& e) const { return { { Keys::kReinstall, e.reinstall } }; }
    json operator()(const Usage::AppUpdated& e) const { return { { "from", e.from }, { "to", e.to } }; }
    json operator()(const Usage::RequestStarted& e) const
    {
        json props = { { "request_id", e.id }, { "kind", Usage::rawValue(e.kind) } };
        if (e.app) {
            props["app_key"] = usageKeyOf(*e.app);
            props[Keys::kAppOrigin] = appOrigin(*e.app);
            props["app_age_days"] = appAgeBucket(*e.app);
        }
        return props;
    }
    json operator()(const Usage::RequestFinished& e) const
    {
        json props = {
            { "request_id", e.id },
            { "kind", Usage::rawValue(e.kind) },
            { "outcome", Usage::rawValue(e.outcome) },
            { Keys::kDuration, usageDurationBucket(e.seconds) },
            { Keys::kFixAttempts, e.fixAttempts },
            { "changed_files", e.changedFiles },
            { "checks", checksValue(e.checks) },
            { "missing", e.missing },
            { Keys::kSession, Usage::rawValue(e.session) },
            { Keys::kPlanOnly, e.planOnly },
        };
        if (e.tokens.turns > 0)
            props.update(tokenProperties(e.tokens));
        if (e.version)
            props["version"] = *e.version;
        if (e.error) {
            props[Keys::kErrorKind] = builderErrorKind(*e.error);
            props["error_signature"] = scrubUsageText(*e.error, kErrorSignatureLength);
        }
        if (e.app) {
            props["app_key"] = usageKeyOf(*e.app);
            if (auto category = appCategory(*e.app))
                props[Keys::kCategory] = *category;
        }
        return props;
    }
    json operator()(const Usage::AppBuilt& e) const
    {
        return { { "app_key", usageKeyOf(e.app) }, { "origin", appOrigin(e.app) }, { "kind", Usage::rawValue(e.kind) },
            { "app_age_days", appAgeBucket(e.app) } };
    }
    json operator()(const Usage::VersionRestored& e) const { return { { "app_key", usageKeyOf(e.app) }, { "kind", e.kind } }; }
    json operator()(const Usage::AppValue& e) const
    {
        return { { "app_key", usageKeyOf(e.app) }, { "origin", appOrigin(e.app) }, { "action", e.action },
            { "by", e.byPerson ? Keys::kByPerson : "auto" } };
    }
    json operator()(const Usage::AppError& e) const
    {
        json props = { { "app_key", usageKeyOf(e.app) }, { "kind", errorKindValue(e.kind) },
            { "error_signature", scrubUsageText(e.message, kErrorSignatureLength) } };
        if (e.api)
            props["api"] = scrubKeys(*e.api, kAPILength); // its op is the page's word
        return props;
    }
    json operator()(const Usage::CapabilityMissing& e) const
    {
        json props = { { "what", scrubUsageText(e.what, kMissingLength) } };
        if (e.app)
            props["app_key"] = usageKeyOf(*e.app);
        if (e.request)
            props["request_id"] = *e.request;
        return props;
    }
    json operator()(const Usage::MessageShown& e) const { return { { Keys::kMessageId, e.id }, { "placement", e.placement } }; }
    json operator()(const Usage::MessageActed& e) const
    {
        return { { Keys::kMessageId, e.id }, { "placement", e.placement }, { "action", e.action } };
    }
    json operator()(const Usage::MessageDismissed& e) const { return { { Keys::kMessageId, e.id }, { "placement", e.placement } }; }
    json operator()(const Usage::OnboardingStarted& e) const { return { { "path", e.path }, { Keys::kOtherAgent, e.otherAgent } }; }
    json operator()(const Usage::OnboardingCompleted& e) const
    {
        return { { "outcome", e.outcome }, { "path", e.path }, { Keys::kAppOrigin, appOrigin(e.app) }, { "app_key", usageKeyOf(e.app) } };
    }
    json operator()(const Usage::AppCreated& e) const
    {
        return { { "app_key", usageKeyOf(e.app) }, { "origin", appOrigin(e.app) }, { "how", e.how }, { "via", e.via } };
    }
    json operator()(const Usage::BuildModeChosen& e) const
    {
        return { { "mode", e.mode }, { "by", e.by }, { Keys::kClaudeCode, e.claudeCode } };
    }
    json operator()(const Usage::SpaceCreated& e) const { return { { "apps", e.apps }, { "via", e.via }, { "spaces", e.spaces } }; }
    json operator()(const Usage::SpaceAppsMoved& e) const { return { { "count", e.count }, { "how", e.how }, { "to", e.to } }; }
    json operator()(const Usage::SpaceDeleted& e) const { return { { "apps", e.apps }, { "spaces", e.spaces } }; }
};

json manifestObject(const std::filesystem::path& folder)
{
    return json(host::AppManifest::read(folder).object());
}

} // namespace

std::string usageEventName(const Usage::Event& event)
{
    return std::visit(Names {}, event);
}

json usageEventProperties(const Usage::Event& event)
{
    return std::visit(Properties {}, event);
}

std::string usageKeyOf(host::HTMLExperienceWindowController& app)
{
    return host::ExperienceSettings(app.appId()).appUsageKey().value_or("");
}

std::string appOrigin(host::HTMLExperienceWindowController& app)
{
    auto manifest = manifestObject(app.folder());
    auto example = manifest.find("example");
    std::optional<std::string> exampleId;
    if (example != manifest.end() && example->is_string())
        exampleId = example->get<std::string>();
    return appOriginFrom(app.appId(), exampleId, [&app]() -> std::int64_t {
        auto facts = registry::daysSinceAppChange(app.appId(), app.folder());
        return facts ? facts->count : 0;
    });
}

std::string appOriginFrom(const std::string& appId, const std::optional<std::string>& exampleId,
    const std::function<std::int64_t()>& versionCount)
{
    if (exampleId) {
        const auto& examples = Examples::catalogExamples();
        if (auto found = examples.find(*exampleId); found != examples.end())
            return "example:" + found->second.id;
    }
    if (const auto* kind = registry::appKind(appId); kind && kind->id != "anything")
        return "kind:" + kind->id;
    if (versionCount() >= 2)
        return "chat_built";
    return "blank";
}

std::string appAgeBucket(host::HTMLExperienceWindowController& app)
{
    constexpr std::int64_t kSecondsPerDay = 86'400;
    auto now = core::env().loop().wallNow();
    auto created = core::fileBirthTime(app.folder()).value_or(now);
    auto seconds = std::chrono::duration<double>(now - created).count();
    auto days = static_cast<std::int64_t>(std::trunc(seconds)) / kSecondsPerDay;
    if (days == 0)
        return "0";
    if (days < 8)
        return "1-7";
    if (days <= 30)
        return "8-30";
    return ">30";
}

std::optional<std::string> appCategory(host::HTMLExperienceWindowController& app)
{
    static const std::array<const char*, 8> kCategories = { "copy_and_write", "notes_and_voice", "time_and_focus", "mac_my_way",
        "files_and_media", "automate", "home_and_care", "other" };
    auto manifest = manifestObject(app.folder());
    auto found = manifest.find("category");
    if (found == manifest.end() || !found->is_string())
        return std::nullopt;
    auto category = found->get<std::string>();
    for (const char* known : kCategories)
        if (category == known)
            return category;
    return std::nullopt;
}

std::string usageDurationBucket(double seconds)
{
    if (seconds < 10)
        return "<10s";
    if (seconds < 60)
        return "10-60s";
    if (seconds < 300)
        return "1-5m";
    if (seconds < 900)
        return "5-15m";
    return ">15m";
}

} // namespace online
