#include "platform/Appearance.h"

namespace platform {

namespace {

constexpr std::uint32_t kPortalPreferDark = 1;

} // namespace

ColorScheme colorSchemeFrom(const ColorSchemeReadings& readings)
{
    if (readings.portal)
        return *readings.portal == kPortalPreferDark ? ColorScheme::Dark : ColorScheme::Light;
    if (readings.gnome)
        return *readings.gnome == "prefer-dark" ? ColorScheme::Dark : ColorScheme::Light;
    return ColorScheme::Light;
}

} // namespace platform
