#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace registry {

// A colour the program paints with. Made from sRGB components; a colour drawn
// from an image pattern has no sRGB form.
class Color {
public:
    struct Components {
        double red = 0;
        double green = 0;
        double blue = 0;
        double alpha = 1;
        bool operator==(const Components&) const = default;
    };

    // Components from 0 to 1.
    static Color rgba(double red, double green, double blue, double alpha) { return Color(Components { red, green, blue, alpha }); }
    static Color white() { return rgba(1, 1, 1, 1); }
    static Color black() { return rgba(0, 0, 0, 1); }
    static Color pattern() { return Color(std::nullopt); }

    // The same colour with another alpha; a pattern stays a pattern.
    Color withAlphaComponent(double alpha) const;

    // The components in the sRGB colour space, or nothing when there is no sRGB form.
    const std::optional<Components>& sRGB() const { return m_components; }

    bool operator==(const Color&) const = default;

private:
    explicit Color(std::optional<Components> components) : m_components(components) {}

    std::optional<Components> m_components;
};

// Reads "#RRGGBB" (with `alpha`) or "#RRGGBBAA"; blanks around the text and
// the "#" are optional. Never fails: unreadable digits count as 0 and a text
// of any other length gives magenta with `alpha`.
Color colorFromHex(std::string_view text, double alpha);

// "#RRGGBB" in upper case, components truncated; nothing for a colour with no sRGB form.
std::optional<std::string> hexString(const Color& color);

} // namespace registry
