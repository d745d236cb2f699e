#pragma once

#include "platform/Appearance.h"

#include <utility>

namespace platform::fake {

// The desktop's settings, held in memory; reads them as the real backend does.
class FakeAppearance final : public Appearance {
public:
    ColorScheme colorScheme() const override { return colorSchemeFrom(readings); }

    // Acts like the desktop: changes its settings and tells the owner.
    void change(ColorSchemeReadings newReadings)
    {
        readings = std::move(newReadings);
        if (onChange)
            onChange();
    }

    ColorSchemeReadings readings;
};

} // namespace platform::fake
