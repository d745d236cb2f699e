#pragma once

#include "platform/MailAccounts.h"

namespace platform::gtk {

// The mail accounts of the data server's source registry (written by the
// desktop's online accounts and its mail programs), and the program that
// handles mailto: links. The registry is read through the data server's
// module (EdsModule), loaded by the first reading.
class EdsMailAccounts final : public MailAccounts {
public:
    bool isAvailable() const override;
    std::optional<std::vector<std::string>> accountNames() override;
    bool openMailProgram() override;
};

} // namespace platform::gtk
