#pragma once

#include "core/Result.h"

namespace platform {

// Starting the program when the person logs in.
class LoginItem {
public:
    enum class Status { NotRegistered, Enabled, RequiresApproval, NotFound };

    virtual ~LoginItem() = default;
    virtual Status status() const = 0;
    virtual core::Result<void> registerItem() = 0;
    virtual core::Result<void> unregisterItem() = 0;
};

} // namespace platform
