#pragma once

#include "platform/Appearance.h"

#include <memory>

namespace platform::gtk {

// The desktop's colour scheme: the freedesktop portal's appearance setting
// over D-Bus, else GNOME's interface setting, else light. Both are watched;
// onChange runs when the scheme they give together changes.
class GtkAppearance final : public Appearance {
public:
    // On the main thread; answers arrive on the GLib main loop.
    GtkAppearance();
    ~GtkAppearance() override;
    GtkAppearance(const GtkAppearance&) = delete;
    GtkAppearance& operator=(const GtkAppearance&) = delete;

    ColorScheme colorScheme() const override { return m_scheme; }
    const ColorSchemeReadings& readings() const { return m_readings; }

private:
    struct Watches;
    friend struct Watches;

    // ReadOne, or Read on portals before version 2.
    enum class PortalMethod { ReadOne, Read };
    void readPortal(PortalMethod method);
    void portalAnswered(std::optional<std::uint32_t> value);
    void gnomeChanged();
    void update();

    std::unique_ptr<Watches> m_watches;
    ColorSchemeReadings m_readings;
    ColorScheme m_scheme = ColorScheme::Light;
};

} // namespace platform::gtk
