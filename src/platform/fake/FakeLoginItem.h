#pragma once

#include "platform/LoginItem.h"

#include <optional>
#include <string>

namespace platform::fake {

class FakeLoginItem final : public LoginItem {
public:
    Status status() const override { return state; }
    core::Result<void> registerItem() override
    {
        ++registerCount;
        if (failure)
            return core::Error(*failure);
        state = Status::Enabled;
        return core::ok();
    }
    core::Result<void> unregisterItem() override
    {
        ++unregisterCount;
        if (failure)
            return core::Error(*failure);
        state = Status::NotRegistered;
        return core::ok();
    }

    Status state = Status::NotRegistered;
    std::optional<std::string> failure;
    int registerCount = 0, unregisterCount = 0;
};

} // namespace platform::fake
