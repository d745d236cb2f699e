#include "clipboard/PictureEncoding.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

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
    if (pixels <= 0)
        return std::nullopt;
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        g_clear_error(&error);
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport { 0, 0, static_cast<double>(pixels), static_cast<double>(pixels) };
    bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    g_clear_error(&error);
    std::optional<PNGPicture> picture;
    std::string png;
    if (drawn && cairo_surface_write_to_png_stream(surface, appendBytes, &png) == CAIRO_STATUS_SUCCESS)
        picture = PNGPicture { std::move(png), pixels, pixels };
    cairo_surface_destroy(surface);
    return picture;
}

} // namespace clipboard
