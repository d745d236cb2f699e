#include "mainwindow/CreditsSetup.h"

#include "builder/AIAccount.h"
#include "builder/AgentKit.h"
#include "builder/AppAIEngines.h"
#include "core/Environment.h"
#include "core/EventLoop.h"

namespace mainwindow {

namespace {

class AgentKitCreditsSetup final : public CreditsSetup {
public:
    explicit AgentKitCreditsSetup(core::EventLoop& loop)
        : m_loop(loop)
    {
    }
    bool kitInstalled() const override { return builder::AgentKit::shared().agentKitInstalled(); }
    bool hasSession() const override
    {
        auto& account = builder::AppAIEngines::shared().account();
        return account && account->hasStoredSession();
    }
    void install(std::function<void(const builder::AgentKitStep&)> progress) override
    {
        builder::AgentKit::shared().installBuilderAsync(m_loop, std::move(progress));
    }
    void requestSession(std::function<void(bool)> answer) override
    {
        auto& account = builder::AppAIEngines::shared().account();
        if (!account) {
            m_loop.post([answer = std::move(answer)] { answer(false); });
            return;
        }
        account->requestSession(true, [answer = std::move(answer)](std::optional<std::string> token) { answer(token.has_value()); });
    }

private:
    core::EventLoop& m_loop;
};

} // namespace

std::unique_ptr<CreditsSetup> agentKitCreditsSetup(core::EventLoop& loop)
{
    return std::make_unique<AgentKitCreditsSetup>(loop);
}

CreditsSetupSource& CreditsSetupSource::shared()
{
    return core::env().shared<CreditsSetupSource>();
}

} // namespace mainwindow
