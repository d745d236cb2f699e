#include "support/TestPictures.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <string_view>

namespace test {

std::string encodedPicture(int width, int height, std::uint32_t rgba, const char* format, bool alpha)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    std::string bytes;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr))
        bytes.assign(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

std::string pngOfSurface(cairo_surface_t* surface)
{
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

// Black lines of text on a transparent picture, as a PNG; the reader lays it on white.
std::string textPicture(const std::string& markup)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 900, 220);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans 36px");
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, markup.c_str(), -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 30, 30);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto png = pngOfSurface(surface);
    cairo_surface_destroy(surface);
    return png;
}

std::string gifOfPicture(const std::string& picture)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(picture.data()), picture.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        g_object_unref(loader);
        return {};
    }
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);

    auto word = [](std::string& out, int value) { out += { char(value & 0xff), char(value >> 8) }; };
    std::string gif = "GIF89a";
    word(gif, width);
    word(gif, height);
    // A global table of two colours: white, black.
    gif += { char(0x80), 0, 0 };
    gif += { char(0xff), char(0xff), char(0xff), 0, 0, 0 };
    gif += { 0x2c, 0, 0, 0, 0 };
    word(gif, width);
    word(gif, height);
    gif += { 0, 2 };

    // Codes of three bits: each pixel a literal, a clear code after every
    // second one so that the code width never grows.
    constexpr int kClear = 4, kEnd = 5;
    std::string data;
    unsigned bits = 0, count = 0;
    auto put = [&](int code) {
        bits |= unsigned(code) << count;
        count += 3;
        while (count >= 8) {
            data += char(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    int sinceClear = 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            bool dark = (!alpha || p[3] > 127) && (p[0] + p[1] + p[2]) < 384;
            if (sinceClear == 2) {
                put(kClear);
                sinceClear = 0;
            }
            put(dark ? 1 : 0);
            ++sinceClear;
        }
    }
    put(kEnd);
    if (count > 0)
        data += char(bits & 0xff);
    for (size_t i = 0; i < data.size(); i += 255) {
        auto block = data.substr(i, 255);
        gif += char(block.size());
        gif += block;
    }
    gif += { 0, 0x3b };
    g_object_unref(loader);
    return gif;
}

std::pair<int, int> dataURLPictureSize(const std::string& url)
{
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (url.rfind(prefix, 0) != 0)
        return { 0, 0 };
    gsize length = 0;
    guchar* bytes = g_base64_decode(url.c_str() + prefix.size(), &length);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, bytes, length, nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_free(bytes);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> size { 0, 0 };
    if (pixbuf)
        size = { gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf) };
    g_object_unref(loader);
    return size;
}

} // namespace test
