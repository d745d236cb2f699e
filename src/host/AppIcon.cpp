#include "host/AppIcon.h"

#include "core/FileUtilities.h"
#include "core/Log.h"
#include "host/ExperienceSettings.h"
#include "registry/HostSupportFolder.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <memory>

namespace host {

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// The centred square of `picture`, scaled to side × side, with alpha. The
// square is cut out first, so the scaling samples nothing outside it.
Pixbuf centredSquare(GdkPixbuf* picture, int side)
{
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    int sourceSide = std::min(width, height);
    Pixbuf square(gdk_pixbuf_new_subpixbuf(picture, (width - sourceSide) / 2, (height - sourceSide) / 2, sourceSide, sourceSide));
    if (!square)
        return nullptr;
    Pixbuf withAlpha(gdk_pixbuf_add_alpha(square.get(), FALSE, 0, 0, 0));
    Pixbuf icon(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
    if (!withAlpha || !icon)
        return nullptr;
    double scale = static_cast<double>(side) / sourceSide;
    gdk_pixbuf_scale(withAlpha.get(), icon.get(), 0, 0, side, side, 0, 0, scale, scale, GDK_INTERP_HYPER);
    return icon;
}

} // namespace

AppIcon::AppIcon(std::string appId, std::filesystem::path folder)
    : m_appId(std::move(appId))
    , m_folder(std::move(folder))
{
}

std::filesystem::path AppIcon::iconImageURL() const
{
    return m_folder / ".support" / "icon.png";
}

bool AppIcon::setIconImage(const std::filesystem::path& picture)
{
    GError* error = nullptr;
    Pixbuf loaded(gdk_pixbuf_new_from_file(picture.c_str(), &error));
    if (!loaded) {
        if (error)
            g_error_free(error);
        return false;
    }
    // Camera pictures carry their turn in their metadata.
    Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
    if (!upright || gdk_pixbuf_get_width(upright.get()) <= 0 || gdk_pixbuf_get_height(upright.get()) <= 0)
        return false;

    auto icon = centredSquare(upright.get(), kSide);
    if (!icon)
        return false;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(icon.get(), &buffer, &size, "png", &error, nullptr)) {
        if (error)
            g_error_free(error);
        return false;
    }
    std::string png(buffer, size);
    g_free(buffer);

    auto support = registry::hostSupportFolder(m_folder);
    if (!support)
        return false;
    auto written = core::writeFileAtomically(*support / iconImageURL().filename(), png);
    if (!written.has_value()) {
        core::logLine("ZelkAI: icon of " + m_appId + " not written: " + written.error().message());
        return false;
    }
    ExperienceSettings(m_appId).setAppSetting(ExperienceSettings::kIcon, std::string(ExperienceSettings::kIconImage));
    return true;
}

} // namespace host
