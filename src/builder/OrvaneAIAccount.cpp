#include "builder/OrvaneAIAccount.h"

#include "online/OrvaneAccount.h"

namespace builder {

bool OrvaneAIAccount::hasStoredSession() const
{
    return m_account.loadSession().has_value();
}

void OrvaneAIAccount::requestSession(bool create, std::function<void(std::optional<std::string> accessToken)> completion)
{
    m_account.requestSession(create, std::move(completion));
}

} // namespace builder
