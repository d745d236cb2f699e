#include "builder/AIPictures.h"

#include "core/Base64.h"
#include "core/ConfinedFile.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace builder {

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

// Decodes straight to the size the picture is sent at, so a huge image is
// never held at its full size.
Pixbuf decodeScaled(std::string_view bytes)
{
    if (bytes.empty())
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* loader, int width, int height, gpointer) {
        auto size = aiPictureSize(width, height);
        if (width > 0 && height > 0 && (size.width != width || size.height != height))
            gdk_pixbuf_loader_set_size(loader, size.width, size.height);
    }),
        nullptr);
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    Pixbuf image;
    if (written && closed)
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
            image.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
    g_object_unref(loader);
    return image;
}

std::optional<std::string> readInFolder(const std::filesystem::path& folder, const std::filesystem::path& relative)
{
    auto bytes = core::readConfinedFile(folder, relative, kPictureFileLimit);
    if (!bytes.has_value())
        return std::nullopt;
    return std::move(bytes).value();
}

std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path)
{
    auto text = path.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isStrictlyInside(const std::filesystem::path& path, const std::filesystem::path& folder)
{
    auto text = path.string();
    auto prefix = folder.string() + "/";
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A path inside the app folder: the lexical test on "." and "..", then the
// same test once every link is resolved, so a link can't lead out.
std::optional<std::string> readAppFolderFile(const std::string& source, const std::filesystem::path& folder)
{
    auto base = withoutTrailingSeparators(folder.lexically_normal());
    auto joined = withoutTrailingSeparators(std::filesystem::path(folder.string() + "/" + source).lexically_normal());
    if (!isStrictlyInside(joined, base))
        return std::nullopt;
    std::error_code error;
    auto realBase = std::filesystem::canonical(base, error);
    if (error)
        return std::nullopt;
    auto realPath = std::filesystem::canonical(joined, error);
    if (error || !isStrictlyInside(realPath, realBase))
        return std::nullopt;
    return readInFolder(realBase, realPath.lexically_relative(realBase));
}

} // namespace

PictureSize aiPictureSize(int width, int height)
{
    int longer = std::max(width, height);
    double scale = longer <= 1 ? 1.0 : std::min(static_cast<double>(kLongestPictureSide) / longer, 1.0);
    auto side = [scale](int pixels) { return std::max(1, static_cast<int>(std::lround(pixels * scale))); };
    return { side(width), side(height) };
}

std::optional<AppAI::Picture> aiPictureFromBytes(std::string_view bytes)
{
    auto image = decodeScaled(bytes);
    if (!image)
        return std::nullopt;
    int width = gdk_pixbuf_get_width(image.get());
    int height = gdk_pixbuf_get_height(image.get());
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // The loader may leave the size to us.
    auto size = aiPictureSize(width, height);
    Pixbuf canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size.width, size.height));
    if (!canvas)
        return std::nullopt;
    gdk_pixbuf_fill(canvas.get(), 0xffffffff);
    double scaleX = static_cast<double>(size.width) / width;
    double scaleY = static_cast<double>(size.height) / height;
    if (gdk_pixbuf_get_has_alpha(image.get()))
        gdk_pixbuf_composite(image.get(), canvas.get(), 0, 0, size.width, size.height, 0, 0, scaleX, scaleY,
            GDK_INTERP_BILINEAR, 255);
    else
        gdk_pixbuf_scale(image.get(), canvas.get(), 0, 0, size.width, size.height, 0, 0, scaleX, scaleY,
            GDK_INTERP_BILINEAR);

    gchar* buffer = nullptr;
    gsize length = 0;
    auto quality = std::to_string(kPictureQuality);
    if (!gdk_pixbuf_save_to_buffer(canvas.get(), &buffer, &length, "jpeg", nullptr, "quality", quality.c_str(), nullptr))
        return std::nullopt;
    AppAI::Picture picture { "image/jpeg", core::encodeBase64(std::string_view(buffer, length)) };
    g_free(buffer);
    return picture;
}

std::optional<AppAI::Picture> loadAIImages(const std::string& source, const std::filesystem::path& folder,
    const FileIdPaths& fileIdPaths)
{
    std::optional<std::string> bytes;
    auto comma = source.find(',');
    if (source.rfind("data:image/", 0) == 0 && comma != std::string::npos) {
        bytes = core::decodeBase64(std::string_view(source).substr(comma + 1));
    } else if (source.rfind("f_", 0) == 0) {
        auto path = fileIdPaths ? fileIdPaths(source) : std::nullopt;
        if (path && path->has_parent_path())
            bytes = readInFolder(path->parent_path(), path->filename());
    } else {
        bytes = readAppFolderFile(source, folder);
    }
    if (!bytes)
        return std::nullopt;
    return aiPictureFromBytes(*bytes);
}

} // namespace builder
