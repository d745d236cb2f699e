#pragma once

#include "builder/AIAccount.h"

namespace online {
class OrvaneAccount;
}

namespace builder {

// The credits engine's account: the person's anonymous account with the maker.
class OrvaneAIAccount final : public AIAccount {
public:
    explicit OrvaneAIAccount(online::OrvaneAccount& account) : m_account(account) { }

    bool hasStoredSession() const override;
    void requestSession(bool create, std::function<void(std::optional<std::string> accessToken)> completion) override;

private:
    online::OrvaneAccount& m_account;
};

} // namespace builder
