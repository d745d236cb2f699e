#include "recognition/GreyBitmap.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace recognition {

std::optional<GreyBitmap> GreyBitmap::fromImageData(std::string_view data)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<GreyBitmap> bitmap;
    if (image && gdk_pixbuf_get_colorspace(image) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(image) == 8) {
        GreyBitmap grey;
        grey.width = gdk_pixbuf_get_width(image);
        grey.height = gdk_pixbuf_get_height(image);
        int channels = gdk_pixbuf_get_n_channels(image);
        int stride = gdk_pixbuf_get_rowstride(image);
        bool alpha = gdk_pixbuf_get_has_alpha(image);
        const guchar* rows = gdk_pixbuf_read_pixels(image);
        grey.pixels.resize(static_cast<size_t>(grey.width) * static_cast<size_t>(grey.height));
        for (int y = 0; y < grey.height; ++y) {
            const guchar* pixel = rows + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int x = 0; x < grey.width; ++x, pixel += channels) {
                // Rec. 601 luma, then over white by the pixel's coverage.
                unsigned luma = (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u;
                unsigned coverage = alpha ? pixel[3] : 255u;
                grey.pixels[static_cast<size_t>(y) * static_cast<size_t>(grey.width) + static_cast<size_t>(x)]
                    = static_cast<std::uint8_t>((luma * coverage + 255u * (255u - coverage)) / 255u);
            }
        }
        if (grey.width > 0 && grey.height > 0)
            bitmap = std::move(grey);
    }
    g_object_unref(loader);
    return bitmap;
}

} // namespace recognition
