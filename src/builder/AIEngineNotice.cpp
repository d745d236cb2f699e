#include "builder/AIEngineNotice.h"

#include "builder/AppAI.h"
#include "builder/AppAIEngines.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/RemoteFlags.h"
#include "registry/CommandLookup.h"

namespace builder {

namespace {

using nlohmann::json;

constexpr const char* kNoticedSetting = "aiNoticed";

json choice(const std::string& id, const std::string& label, const std::string& sub, bool usable)
{
    return { { "id", id }, { "label", label }, { "sub", sub }, { "usable", usable } };
}

} // namespace

json aiEngineChoices(const std::string& displayName)
{
    auto& engines = AppAIEngines::shared();
    bool claude = registry::findCommandPath("claude").has_value();
    json choices = json::array();
    if (claude)
        choices.push_back(choice(AppAI::kClaudeEngine, "Your Claude subscription",
            "Uses your Claude plan\u2019s limits: this app takes from what you have for your own work.", true));
    if (online::RemoteFlags::shared().booleanFlag("credits") == true) {
        auto sub = claude ? "Your Claude stays for your own work: this app runs on " + displayName
                + "\u2019s AI, and keeps working when your Claude limits run out."
                          : displayName + "\u2019s AI, the best models, included in your " + displayName + " plan.";
        choices.push_back(choice(AppAI::kCreditsEngine, displayName + " AI", sub, engines.creditsEngineAvailable()));
    }
    if (engines.storedAnthropicKey())
        choices.push_back(choice(AppAI::kAPIEngine, "Your Anthropic API key", "Billed to your key.", true));
    return choices;
}

std::optional<json> aiNoticeData(host::HTMLExperienceWindowController& app, const std::string& displayName)
{
    if (!app.hasAccess("ai"))
        return std::nullopt;
    if (!host::AppManifest::read(app.folder()).has("ai"))
        return std::nullopt;
    host::ExperienceSettings settings(app.appId());
    if (settings.appSetting(kNoticedSetting))
        return std::nullopt;
    settings.setAppSetting(kNoticedSetting, "1");

    auto& engines = AppAIEngines::shared();
    host::AppNames names(app.appId(), app.folder());
    auto engine = names.appAIEngine(engines.availableAIEngines(), [&engines](bool strong) { return engines.autoAIEngine(strong); });
    return json { { "name", names.appName() }, { "engine", engine ? json(*engine) : json(nullptr) },
        { "strong", names.manifestWantsStrongAI() }, { "claude", registry::findCommandPath("claude").has_value() },
        { "choices", aiEngineChoices(displayName) } };
}

} // namespace builder
