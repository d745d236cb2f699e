#include "clipboard/PictureEncoding.h"

#include "platform/StrokeIconDrawing.h"

#include <cairo.h>
#include <cstdint>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace clipboard {

namespace {

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) noexcept
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::optional<PNGPicture> pngFromImageData(std::string_view data)
{
    if (data.empty())
        return std::nullopt;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<PNGPicture> picture;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (image && gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) {
        picture.emplace();
        picture->png.assign(buffer, size);
        picture->width = gdk_pixbuf_get_width(image);
        picture->height = gdk_pixbuf_get_height(image);
        g_free(buffer);
    }
    g_object_unref(loader);
    return picture;
}

std::optional<PNGPicture> pngFromSVG(std::string_view svg, int pixels)
{
    auto coverage = platform::StrokeIconDrawing::iconCoverage(svg, pixels);
    if (!coverage)
        return std::nullopt;
    // Black, as an SVG renderer draws its current colour, at each pixel's coverage.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_surface_flush(surface);
    unsigned char* rows = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixels; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(rows + static_cast<size_t>(y) * stride);
        for (int x = 0; x < pixels; ++x)
            row[x] = std::uint32_t((*coverage)[static_cast<size_t>(y) * pixels + x]) << 24;
    }
    cairo_surface_mark_dirty(surface);
    std::optional<PNGPicture> picture;
    std::string png;
    if (cairo_surface_write_to_png_stream(surface, appendBytes, &png) == CAIRO_STATUS_SUCCESS)
        picture = PNGPicture { std::move(png), pixels, pixels };
    cairo_surface_destroy(surface);
    return picture;
}

} // namespace clipboard
