#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Tells when the desktop's active window changes, so that the program in
// front may be another one.
class ActiveWindowWatch {
public:
    using Token = std::uint64_t;

    virtual ~ActiveWindowWatch() = default;
    // The observer hears, on the main loop, each change until it is removed;
    // nothing when the desktop does not tell.
    virtual Token addObserver(std::function<void()> observer) = 0;
    virtual void removeObserver(Token token) = 0;
};

} // namespace platform
