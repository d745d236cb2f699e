#include "builder/AppAIEngines.h"

#include "builder/AIAccount.h"
#include "builder/ClaudeCodeEngine.h"
#include "builder/MessagesEngine.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/InformationFile.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "online/OrvaneCredits.h"
#include "online/RemoteFlags.h"
#include "platform/Keychain.h"
#include "platform/Platform.h"
#include "registry/CommandLookup.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace builder {

namespace {

constexpr const char* kKeyAccount = "default";

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

AppAIEngines::AppAIEngines(core::Environment& environment)
    : m_environment(environment)
    , m_claudeCodeTimeLimit(kClaudeCodeTimeLimit)
    , m_claudeCodeRuns("builder.claude-code", kClaudeCodeRunSlots)
{
}

AppAIEngines::~AppAIEngines()
{
    // The runs see it and end; questions still waiting start none.
    *m_quitting = true;
}

AppAIEngines& AppAIEngines::shared()
{
    return core::env().shared<AppAIEngines>();
}

std::vector<std::string> AppAIEngines::availableAIEngines()
{
    std::vector<std::string> engines;
    if (creditsEngineAvailable())
        engines.push_back(AppAI::kCreditsEngine);
    if (registry::findCommandPath("claude"))
        engines.push_back(AppAI::kClaudeEngine);
    if (storedAnthropicKey())
        engines.push_back(AppAI::kAPIEngine);
    return engines;
}

std::optional<std::string> AppAIEngines::autoAIEngine(bool strong)
{
    std::vector<std::string> preference = { AppAI::kCreditsEngine, AppAI::kClaudeEngine, AppAI::kAPIEngine };
    if (!strong)
        preference.insert(preference.begin(), AppAI::kMacEngine);
    auto available = availableAIEngines();
    for (const auto& name : preference)
        if (contains(available, name))
            return name;
    return std::nullopt;
}

bool AppAIEngines::creditsEngineAvailable()
{
    auto& defaults = m_environment.defaults();
    return online::RemoteFlags::shared().booleanFlag("credits") == true && m_account && m_account->hasStoredSession()
        && defaults.boolean(defaults.profileKey(online::OrvaneCredits::kCreditsBoughtKey));
}

const std::string& AppAIEngines::anthropicKeyService()
{
    if (!m_keyService)
        m_keyService = core::Identity(m_environment).anthropicKeyService();
    return *m_keyService;
}

std::optional<std::string> AppAIEngines::storedAnthropicKey()
{
    auto key = m_environment.platform().keychain().get(kKeyAccount, anthropicKeyService());
    if (!key || key->empty())
        return std::nullopt;
    return key;
}

void AppAIEngines::askAI(AppAI::Question question, AppAI::Completion completion)
{
    auto displayName = core::Identity(m_environment).appDisplayName();
    auto choice = AppAI::chooseAIEngine(question, availableAIEngines(), displayName);
    if (auto* refusal = std::get_if<AppAI::Failure>(&choice)) {
        completion(std::move(*refusal));
        return;
    }
    auto engine = std::get<std::string>(choice);
    auto report = AppAI::reportFor(m_environment.loop(), engine, std::move(completion));
    if (engine == AppAI::kMacEngine)
        report("this computer's model isn't available", false, true);
    else if (engine == AppAI::kClaudeEngine)
        askClaudeCode(std::move(question), std::move(report));
    else if (engine == AppAI::kCreditsEngine)
        askCredits(std::move(question), std::move(report));
    else
        askAPI(std::move(question), std::move(report));
}

void AppAIEngines::askClaudeCode(AppAI::Question question, AppAI::Report report)
{
    auto tool = registry::findCommandPath("claude");
    if (!tool) {
        report("Claude Code isn't installed", false, true);
        return;
    }
    // Workers of its own: a run blocks for up to the time limit, and a
    // fourth run waits for a worker without holding up shared ones.
    m_claudeCodeRuns.async([tool = *tool, question = std::move(question), limit = m_claudeCodeTimeLimit,
                               folder = m_environment.paths().temporary, report = std::move(report), quitting = m_quitting] {
        if (*quitting)
            return;
        claudeCodeAnswer(tool, question, limit, folder, report, quitting);
    });
}

void AppAIEngines::askAPI(AppAI::Question question, AppAI::Report report)
{
    auto key = storedAnthropicKey();
    if (!key) {
        report("no Anthropic API key", false, true);
        return;
    }
    MessagesRequest request;
    request.address = infoText("AnthropicAPIHost") + kMessagesPath;
    request.headers.emplace_back("x-api-key", *key);
    anthropicMessagesRequest(std::move(request), "Anthropic API", question, std::move(report));
}

void AppAIEngines::askCredits(AppAI::Question question, AppAI::Report report)
{
    CreditsBackend backend { infoText("BackendHost"), infoText("BackendPublishableKey") };
    auto displayName = core::Identity(m_environment).appDisplayName();
    auto send = [backend, displayName, question = std::move(question), report](std::optional<std::string> token) {
        creditsAIRequest(token, backend, displayName, question, report);
    };
    if (!m_account) {
        send(std::nullopt);
        return;
    }
    m_account->requestSession(false, std::move(send));
}

std::string AppAIEngines::infoText(const std::string& key) const
{
    auto value = m_environment.info().value(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace builder
