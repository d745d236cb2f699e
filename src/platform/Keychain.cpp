#include "platform/Keychain.h"

namespace platform {

void Keychain::removeAll(const std::string& service)
{
    for (const auto& account : accounts(service))
        remove(account, service);
}

} // namespace platform
