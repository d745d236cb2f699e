#pragma once

#include "platform/Keychain.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::fake {

// Items in memory, in the order they were added, with switches that make the
// store act unreachable or refuse writes.
class FakeKeychain final : public Keychain {
public:
    struct Item {
        std::string service;
        std::optional<std::string> account;
        std::string bytes;
    };

    std::optional<std::string> get(const std::string& account, const std::string& service) override;
    bool set(const std::string& account, const std::string& value, const std::string& service) override;
    bool remove(const std::string& account, const std::string& service) override;
    std::vector<std::string> accounts(const std::string& service) override;

    // Acts like another program: adds an item as it is, any bytes, any account.
    void addItem(Item item) { items.push_back(std::move(item)); }

    std::vector<Item> items;
    bool reachable = true;
    bool refusesWrites = false;
};

} // namespace platform::fake
