#include "system/NameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <string_view>

namespace sys {

std::vector<std::size_t> nameOrder(const std::vector<std::string>& names)
{
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    // The C locale reads as en_US_POSIX, whose order is ASCII's: all capitals first.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX")
        locale = icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(order.begin(), order.end(), [&names](auto a, auto b) { return names[a] < names[b]; });
        return order;
    }
    // Secondary strength: letters and accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
        UErrorCode compared = U_ZERO_ERROR;
        return collator->compareUTF8(names[a], names[b], compared) == UCOL_LESS;
    });
    return order;
}

} // namespace sys
