#include "screen/ExportBackdrop.h"

#include "screen/VideoExport.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace screen {

std::optional<Colour> hexColor(std::string_view text)
{
    while (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '#')
        text.remove_suffix(1);
    if (text.size() != 6)
        return std::nullopt;
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    if (negative)
        value = -value;
    auto bits = static_cast<std::uint64_t>(value);
    return Colour { ((bits >> 16) & 0xff) / 255.0, ((bits >> 8) & 0xff) / 255.0, (bits & 0xff) / 255.0 };
}

namespace {

Surface canvasOf(int width, int height, const Colour& colour)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1)));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

std::optional<Colour> colourMember(const nlohmann::json& object, const char* key)
{
    auto member = object.find(key);
    if (member == object.end() || !member->is_string())
        return std::nullopt;
    return hexColor(member->get_ref<const std::string&>());
}

// The picture covering the canvas, centred; none when the file is no picture.
Surface pictureBackground(const std::filesystem::path& file, int width, int height, double blur)
{
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf) {
        g_clear_error(&error);
        return nullptr;
    }
    double pictureWidth = gdk_pixbuf_get_width(pixbuf), pictureHeight = gdk_pixbuf_get_height(pixbuf);
    if (!(pictureWidth > 0) || !(pictureHeight > 0)) {
        g_object_unref(pixbuf);
        return nullptr;
    }
    double scale = std::max(width / pictureWidth, height / pictureHeight);
    // A blur reads the picture beyond the canvas: draw that much more around it.
    int margin = blur > 0 ? static_cast<int>(std::min(std::ceil(3 * blur), std::max(width, height) / 2.0)) : 0;
    Surface drawn(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width + 2 * margin, height + 2 * margin));
    cairo_t* cr = cairo_create(drawn.get());
    cairo_translate(cr, margin + (width - pictureWidth * scale) / 2, margin + (height - pictureHeight * scale) / 2);
    cairo_scale(cr, scale, scale);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    g_object_unref(pixbuf);
    if (margin == 0)
        return drawn;
    gaussianBlur(drawn.get(), blur);
    Surface canvas(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cr = cairo_create(canvas.get());
    cairo_set_source_surface(cr, drawn.get(), -margin, -margin);
    cairo_paint(cr);
    cairo_destroy(cr);
    return canvas;
}

// A linear gradient in the manner of CSS: 0 degrees runs from the bottom
// edge to the top, 90 from the left to the right.
Surface gradientBackground(const Colour& from, const Colour& to, double angle, int width, int height)
{
    double theta = angle * std::numbers::pi / 180;
    double half = (width * std::fabs(std::sin(theta)) + height * std::fabs(std::cos(theta))) / 2;
    double cx = width / 2.0, cy = height / 2.0;
    // y grows downwards here.
    double dx = half * std::sin(theta), dy = -half * std::cos(theta);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(cx - dx, cy - dy, cx + dx, cy + dy);
    cairo_pattern_add_color_stop_rgb(gradient, 0, from.red, from.green, from.blue);
    cairo_pattern_add_color_stop_rgb(gradient, 1, to.red, to.green, to.blue);
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_pattern_destroy(gradient);
    return surface;
}

} // namespace

Surface exportBackground(const nlohmann::json& options, int width, int height, const std::optional<std::filesystem::path>& picture)
{
    Colour black;
    if (width <= 0 || height <= 0 || !options.is_object())
        return canvasOf(width, height, black);
    auto background = options.find("background");
    if (background == options.end())
        return canvasOf(width, height, black);
    if (background->is_string())
        return canvasOf(width, height, hexColor(background->get_ref<const std::string&>()).value_or(black));
    if (!background->is_object())
        return canvasOf(width, height, black);
    if (picture) {
        auto blur = background->find("blur");
        double sigma = blur != background->end() && blur->is_number() ? blur->get<double>() : 0;
        if (auto drawn = pictureBackground(*picture, width, height, sigma))
            return drawn;
    }
    auto from = colourMember(*background, "from"), to = colourMember(*background, "to");
    if (!from || !to)
        return canvasOf(width, height, black);
    auto angle = background->find("angle");
    double degrees = angle != background->end() && angle->is_number() ? angle->get<double>() : 135;
    return gradientBackground(*from, *to, degrees, width, height);
}

} // namespace screen
