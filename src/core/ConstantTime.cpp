#include "core/ConstantTime.h"

namespace core {

bool constantTimeEquals(std::string_view given, std::string_view secret)
{
    if (given.size() != secret.size())
        return false;
    // volatile: the compiler may not stop at the first difference.
    volatile unsigned char difference = 0;
    for (size_t index = 0; index < given.size(); ++index)
        difference = difference | static_cast<unsigned char>(given[index] ^ secret[index]);
    return difference == 0;
}

} // namespace core
