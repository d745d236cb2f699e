#include "core/Uuid.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <sys/random.h>

namespace core {

bool randomBytes(unsigned char* bytes, size_t count)
{
    // Straight from the kernel: identifiers and keys made at start-up need no
    // crypto library set up (its generator costs a few MB of memory).
    size_t filled = 0;
    while (filled < count) {
        ssize_t read = getrandom(bytes + filled, count - filled, 0);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        filled += static_cast<size_t>(read);
    }
    return true;
}

Result<std::string> makeUUID()
{
    std::array<unsigned char, 16> bytes {};
    if (!randomBytes(bytes.data(), bytes.size()))
        return Error("the system's random source failed");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
        bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text);
}

} // namespace core
