#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The person's store of secrets: generic passwords named by a service and an
// account, each holding one text as UTF-8 bytes. A locked store asks the
// person to unlock it; one that cannot be reached, or that the person leaves
// locked, answers like one without the item: none, false, an empty list.
// Calls wait for the store, and for the person while they are asked.
class Keychain {
public:
    virtual ~Keychain() = default;

    // The item's text; none when there is no such item or its bytes are not UTF-8.
    virtual std::optional<std::string> get(const std::string& account, const std::string& service) = 0;
    // Stores the text over the item of the pair, or as a new item. False
    // when it could not be stored; an item that was there keeps its text.
    virtual bool set(const std::string& account, const std::string& value, const std::string& service) = 0;
    // True when no item of the pair is left, also when there was none.
    virtual bool remove(const std::string& account, const std::string& service) = 0;
    // The accounts of the service's items in the store's order; items
    // without an account are passed over.
    virtual std::vector<std::string> accounts(const std::string& service) = 0;

    // Deletes the item of each account of the service, one after another; an
    // item whose delete fails stays, and the others still go.
    void removeAll(const std::string& service);

    // The same calls for the main thread, which they never hold: each answer
    // comes later, on the main loop. This base makes the waiting call and
    // posts its answer.
    using TextAnswer = std::function<void(std::optional<std::string>)>;
    using DoneAnswer = std::function<void(bool)>;
    using AccountsAnswer = std::function<void(std::vector<std::string>)>;
    virtual void getLater(const std::string& account, const std::string& service, TextAnswer done);
    virtual void setLater(const std::string& account, const std::string& value, const std::string& service, DoneAnswer done);
    virtual void removeLater(const std::string& account, const std::string& service, DoneAnswer done);
    virtual void accountsLater(const std::string& service, AccountsAnswer done);
};

} // namespace platform
