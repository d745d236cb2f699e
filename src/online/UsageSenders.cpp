#include "online/UsageSenders.h"

#include "bridge/BridgeUsage.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "online/BuilderUsage.h"
#include "online/OrvaneUsage.h"
#include "registry/CommandLookup.h"
#include "registry/ZelkAIAgents.h"

namespace online {

namespace {

Usage::BuildKind buildKind(const std::string& kind)
{
    if (kind == "change")
        return Usage::BuildKind::Change;
    if (kind == "builtin")
        return Usage::BuildKind::Builtin;
    return Usage::BuildKind::Created;
}

Usage::ErrorKind errorKind(const std::string& kind)
{
    if (kind == "js")
        return Usage::ErrorKind::Js;
    if (kind == "mac_denied")
        return Usage::ErrorKind::MacDenied;
    if (kind == "background_stopped")
        return Usage::ErrorKind::BackgroundStopped;
    return Usage::ErrorKind::ApiRefused;
}

} // namespace

UsageSenders::UsageSenders(core::Environment& environment)
    : m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

UsageSenders::~UsageSenders()
{
    m_services.removeObserver(*this);
}

void UsageSenders::appCreated(host::HTMLExperienceWindowController& app)
{
    trackUsageEvent(Usage::AppBuilt { .app = app, .kind = Usage::BuildKind::Created });
}

void UsageSenders::attach(bridge::BridgeUsage& bridgeUsage)
{
    using App = host::HTMLExperienceWindowController;
    bridgeUsage.appError = [](App& app, const std::string& kind, const std::string& api, const std::string& message) {
        trackUsageEvent(Usage::AppError {
            .app = app, .kind = errorKind(kind), .api = api.empty() ? std::nullopt : std::optional(api), .message = message });
    };
    bridgeUsage.appValue = [](App& app, const std::string& action, bool byPerson) {
        trackUsageEvent(Usage::AppValue { .app = app, .action = action, .byPerson = byPerson });
    };

    auto& builder = BuilderUsage::shared();
    builder.versionRestored = [](App& app, const std::string& kind) { trackUsageEvent(Usage::VersionRestored { .app = app, .kind = kind }); };
    builder.appBuilt = [](App& app, const std::string& kind) { trackUsageEvent(Usage::AppBuilt { .app = app, .kind = buildKind(kind) }); };
    builder.buildModeChosen = [](const std::string& engine, const std::string& by, bool claudeFound) {
        trackUsageEvent(Usage::BuildModeChosen { .mode = engine, .by = by, .claudeCode = claudeFound });
    };
    builder.appCreated = [](App& app, const std::string& how, const std::string& via) {
        trackUsageEvent(Usage::AppCreated { .app = app, .how = how, .via = via });
    };
    builder.onboardingCompleted = [](const std::string& outcome, const std::string& path, App& app) {
        trackUsageEvent(Usage::OnboardingCompleted { .outcome = outcome, .path = path, .app = app });
    };
    // The coding tools are looked for off the main thread; the event follows.
    builder.onboardingStarted = [] {
        registry::AgentDetection::shared().detect([](std::vector<registry::ZelkAIAgents::Agent> agents) {
            bool claude = false;
            bool other = false;
            for (const auto& agent : agents)
                if (agent.path)
                    (agent.id == "claude" ? claude : other) = true;
            trackUsageEvent(Usage::OnboardingStarted { .path = claude ? "claude" : "no_ai", .otherAgent = other });
        });
    };
}

} // namespace online
