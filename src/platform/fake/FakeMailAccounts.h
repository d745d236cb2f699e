#pragma once

#include "platform/MailAccounts.h"

namespace platform::fake {

class FakeMailAccounts final : public MailAccounts {
public:
    bool isAvailable() const override { return available; }
    std::optional<std::vector<std::string>> accountNames() override
    {
        ++reads;
        return names;
    }
    bool openMailProgram() override
    {
        ++opens;
        return hasMailProgram;
    }

    bool available = true;
    std::optional<std::vector<std::string>> names;
    bool hasMailProgram = true;
    int reads = 0;
    int opens = 0;
};

} // namespace platform::fake
