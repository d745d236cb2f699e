#include "platform/gtk/PngPicture.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform::gtk {

bool isPNG(const std::string& bytes)
{
    return bytes.starts_with("\x89PNG\r\n\x1a\n");
}

std::optional<std::string> pngOf(const std::string& bytes)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<std::string> png;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr))
        png = std::string(buffer, size);
    g_free(buffer);
    g_object_unref(loader);
    return png;
}

} // namespace platform::gtk
