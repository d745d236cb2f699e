#include "platform/fake/FakeApplication.h"

#include <unistd.h>

namespace platform::fake {

std::optional<RunningApplication> FakeApplication::frontmostApplication() const
{
    if (key)
        return RunningApplication { static_cast<int>(getpid()), true };
    return otherFrontmost;
}

} // namespace platform::fake
