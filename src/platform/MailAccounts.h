#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The person's mail accounts, as the desktop keeps them for its mail programs.
class MailAccounts {
public:
    virtual ~MailAccounts() = default;

    // Whether this computer keeps a registry of mail accounts at all.
    virtual bool isAvailable() const = 0;
    // The names of the enabled accounts, in order of name; none when the
    // registry can't be reached. Blocks: call it on a worker only.
    virtual std::optional<std::vector<std::string>> accountNames() = 0;
    // Opens the person's default mail program; false when none is set.
    // Main thread.
    virtual bool openMailProgram() = 0;
};

} // namespace platform
