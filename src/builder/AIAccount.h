#pragma once

#include <functional>
#include <optional>
#include <string>

namespace builder {

// What the credits engine needs from the person's account with the maker.
// The account service attaches one to AppAIEngines; without one the credits
// engine is not usable.
class AIAccount {
public:
    virtual ~AIAccount() = default;

    // Whether an account session is stored, whatever its expiry.
    virtual bool hasStoredSession() const = 0;
    // Makes sure of a usable session (signing up anonymously only when
    // `create`) and calls the completion on the main loop with its access
    // token, or with nothing.
    virtual void requestSession(bool create, std::function<void(std::optional<std::string> accessToken)> completion) = 0;
};

} // namespace builder
