#include "platform/Keychain.h"

#include "core/Environment.h"
#include "core/EventLoop.h"

namespace platform {

void Keychain::removeAll(const std::string& service)
{
    for (const auto& account : accounts(service))
        remove(account, service);
}

void Keychain::getLater(const std::string& account, const std::string& service, TextAnswer done)
{
    core::env().loop().post([done = std::move(done), value = get(account, service)]() mutable { done(std::move(value)); });
}

void Keychain::setLater(const std::string& account, const std::string& value, const std::string& service, DoneAnswer done)
{
    core::env().loop().post([done = std::move(done), stored = set(account, value, service)] { done(stored); });
}

void Keychain::removeLater(const std::string& account, const std::string& service, DoneAnswer done)
{
    core::env().loop().post([done = std::move(done), removed = remove(account, service)] { done(removed); });
}

void Keychain::accountsLater(const std::string& service, AccountsAnswer done)
{
    core::env().loop().post([done = std::move(done), found = accounts(service)]() mutable { done(std::move(found)); });
}

} // namespace platform
