#include "builder/BuilderEngines.h"

#include "builder/AppAIEngines.h"
#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "online/BuilderUsage.h"
#include "online/UsageIdentity.h"
#include "online/OrvaneCredits.h"
#include "online/RemoteFlags.h"
#include "registry/CommandLookup.h"

namespace builder {

using registry::ZelkAIMode;

std::vector<ZelkAIMode> builderEngineChoices(bool claudeFound, bool creditsOffered, bool creditsBought)
{
    if (claudeFound) {
        if (creditsOffered)
            return { ZelkAIMode::SubscriptionClaude, ZelkAIMode::Credits };
        return { ZelkAIMode::SubscriptionClaude };
    }
    if (!creditsOffered)
        return { ZelkAIMode::Prebuilt };
    if (creditsBought)
        return { ZelkAIMode::Credits };
    return { ZelkAIMode::Prebuilt, ZelkAIMode::Credits };
}

std::vector<ZelkAIMode> builderEngineChoices()
{
    bool creditsOffered = online::RemoteFlags::shared().booleanFlag("credits") == true;
    bool claudeFound = registry::findCommandPath("claude").has_value();
    auto& defaults = core::env().defaults();
    bool creditsBought = defaults.boolean(defaults.profileKey(online::OrvaneCredits::kCreditsBoughtKey));
    return builderEngineChoices(claudeFound, creditsOffered, creditsBought);
}

void setBuilderEngine(ZelkAIMode engine, const std::string& by)
{
    if (registry::rawValue(engine) == registry::rawValue(registry::aiMode()))
        return;
    registry::setAIMode(engine);
    auto& usage = online::BuilderUsage::shared();
    if (!usage.buildModeChosen)
        return;
    bool claudeFound = registry::findCommandPath("claude").has_value();
    auto key = AppAIEngines::shared().storedAnthropicKey();
    usage.buildModeChosen(usageEngine(registry::aiMode(), claudeFound, key && !key->empty()), by, claudeFound);
}

std::string usageEngine(ZelkAIMode engine, bool claudeFound, bool keyStored)
{
    return online::usageEngineFor(engine, claudeFound, keyStored);
}

bool builderCanBuild(ZelkAIMode engine)
{
    return engine != ZelkAIMode::Prebuilt;
}

std::string buildModel()
{
    auto model = core::env().defaults().string(kBuildModelKey);
    if (model && (*model == "sonnet" || *model == "opus"))
        return *model;
    return "opus";
}

} // namespace builder
