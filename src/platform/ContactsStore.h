#pragma once

#include "core/Result.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A person of the address books, with the fields apps may read.
struct Contact {
    std::string id;
    std::string givenName;
    std::string familyName;
    std::string organization;
    std::vector<std::string> emails; // as stored, in the contact's order
    std::vector<std::string> phones;
};

// The person's address books, read only. Answers on a later turn of the
// main loop, once; an error is the store's own sentence.
class ContactsStore {
public:
    virtual ~ContactsStore() = default;

    using Completion = std::function<void(core::Result<std::vector<Contact>>)>;
    enum class Match {
        Everyone, // the text is not looked at
        Name, // the text is part of a name field
        Email, // the text is an e-mail address of the contact
    };
    // The contacts that match, address book by address book in the
    // registry's order and each in its own order, at most `limit`: no
    // further address book is read once that many are found.
    virtual void contacts(Match match, const std::string& text, size_t limit, Completion done) = 0;
};

} // namespace platform
