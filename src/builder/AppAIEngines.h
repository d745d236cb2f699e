#pragma once

#include "builder/AppAI.h"
#include "core/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace builder {

class AIAccount;

// The engines that answer apps' AI questions, and the choice among them.
// Nothing is cached: every call looks at the engines afresh. Main thread.
class AppAIEngines {
public:
    explicit AppAIEngines(core::Environment& environment);
    // Ends the Claude Code runs under way, which then answer nothing, and
    // waits for their workers.
    ~AppAIEngines();
    AppAIEngines(const AppAIEngines&) = delete;
    AppAIEngines& operator=(const AppAIEngines&) = delete;
    static AppAIEngines& shared();

    // The user default that says the person has bought credits.

    // The engines usable now, in the order mac, credits, claude, api. There
    // is no on-device model here, so "mac" is never among them.
    std::vector<std::string> availableAIEngines();
    // The automatic engine of an app; `strong` when its manifest asks for the stronger model.
    std::optional<std::string> autoAIEngine(bool strong);
    bool creditsEngineAvailable();

    // The keyring service of the person's Anthropic API key; it has no trial twin.
    const std::string& anthropicKeyService();
    // The stored key; nothing when it is missing or empty.
    std::optional<std::string> storedAnthropicKey();

    // Answers one question through the first usable engine. The completion
    // runs once: at once for the two refusals, else on a later turn of the main loop.
    void askAI(AppAI::Question question, AppAI::Completion completion);

    // The account service attaches itself here; none means no credits engine.
    void setAccount(std::shared_ptr<AIAccount> account) { m_account = std::move(account); }
    const std::shared_ptr<AIAccount>& account() const { return m_account; }
    void setClaudeCodeTimeLimit(std::chrono::milliseconds limit) { m_claudeCodeTimeLimit = limit; }

private:
    void askClaudeCode(AppAI::Question question, AppAI::Report report);
    void askAPI(AppAI::Question question, AppAI::Report report);
    void askCredits(AppAI::Question question, AppAI::Report report);
    std::string infoText(const std::string& key) const;

    core::Environment& m_environment;
    std::shared_ptr<AIAccount> m_account;
    std::optional<std::string> m_keyService;
    std::chrono::milliseconds m_claudeCodeTimeLimit;
    // Set when this object goes: the runs end and report nothing.
    std::shared_ptr<std::atomic<bool>> m_quitting = std::make_shared<std::atomic<bool>>(false);
    // A run blocks its worker for up to the time limit; a further question
    // waits here for a free one. Last, so that it is joined before the rest goes.
    core::DispatchQueue m_claudeCodeRuns;
};

} // namespace builder
