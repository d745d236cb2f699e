#include "platform/fake/FakeKeychain.h"

#include <algorithm>
#include <glib.h>

namespace platform::fake {

namespace {
bool isItemOf(const FakeKeychain::Item& item, const std::string& account, const std::string& service)
{
    return item.service == service && item.account == account;
}
}

std::optional<std::string> FakeKeychain::get(const std::string& account, const std::string& service)
{
    if (!reachable)
        return std::nullopt;
    for (const auto& item : items) {
        if (!isItemOf(item, account, service))
            continue;
        if (!g_utf8_validate_len(item.bytes.data(), item.bytes.size(), nullptr))
            return std::nullopt;
        return item.bytes;
    }
    return std::nullopt;
}

bool FakeKeychain::set(const std::string& account, const std::string& value, const std::string& service)
{
    if (!reachable || refusesWrites)
        return false;
    for (auto& item : items) {
        if (isItemOf(item, account, service)) {
            item.bytes = value;
            return true;
        }
    }
    items.push_back({ service, account, value });
    return true;
}

bool FakeKeychain::remove(const std::string& account, const std::string& service)
{
    if (!reachable || refusesWrites)
        return false;
    std::erase_if(items, [&](const Item& item) { return isItemOf(item, account, service); });
    return true;
}

std::vector<std::string> FakeKeychain::accounts(const std::string& service)
{
    std::vector<std::string> found;
    if (!reachable)
        return found;
    for (const auto& item : items)
        if (item.service == service && item.account)
            found.push_back(*item.account);
    return found;
}

} // namespace platform::fake
