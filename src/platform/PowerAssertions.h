#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Holds the computer back from sleeping, and its screen from blanking, while
// the person is away.
class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;

    // Holds the computer awake while it is idle, for the reason `name`;
    // answers the held assertion's number, or none when nothing can hold it.
    virtual std::optional<std::uint32_t> holdIdleSleep(const std::string& name) = 0;
    // Holds the computer awake and its screen on, for the reason `name`;
    // answers the held assertion's number, or none when nothing can hold it.
    virtual std::optional<std::uint32_t> holdDisplaySleep(const std::string& name) = 0;
    // Lets go of a held assertion; an unknown number does nothing.
    virtual void release(std::uint32_t assertion) = 0;
};

} // namespace platform
