#pragma once

#include "platform/Keychain.h"

typedef struct _SecretService SecretService;

namespace platform::gtk {

// The desktop keyring over the freedesktop Secret Service on the session bus
// (gnome-keyring). Items carry the attributes "service" and "account" and are
// found by those alone, whoever wrote them. Only unlocked items are read or
// changed and new ones go to the default collection when it is unlocked, so
// no call ever asks the person to unlock anything. Main thread only.
class SecretServiceKeychain final : public Keychain {
public:
    SecretServiceKeychain();
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    std::optional<std::string> get(const std::string& account, const std::string& service) override;
    bool set(const std::string& account, const std::string& value, const std::string& service) override;
    bool remove(const std::string& account, const std::string& service) override;
    std::vector<std::string> accounts(const std::string& service) override;

private:
    // The connection to the service, made on first use and again after a failure.
    SecretService* service();

    SecretService* m_service = nullptr;
};

} // namespace platform::gtk
