#include "core/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace core {

Result<std::string> secureRandomBytes(size_t count)
{
    std::string bytes(count, '\0');
    size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error(std::string("this computer gave no random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<size_t>(got);
    }
    return bytes;
}

} // namespace core
