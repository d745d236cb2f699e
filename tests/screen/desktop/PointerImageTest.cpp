#include "platform/gtk/GtkPlatform.h"
#include "screen/ExportRenderer.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

namespace {

TEST(PointerImageTest, TheDesktopsArrowWithItsTip)
{
    static const bool started = [] {
        platform::gtk::GtkPlatform::selectX11Backend();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    ASSERT_TRUE(started) << "no display";
    auto pointer = screen::pointerImage();
    ASSERT_TRUE(pointer.has_value());
    auto* image = pointer->image.get();
    int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    EXPECT_GE(height, 16);
    // An arrow points with its top left part, where it has paint.
    ASSERT_GE(pointer->hotX, 0);
    ASSERT_GE(pointer->hotY, 0);
    EXPECT_LT(pointer->hotX, width / 2.0);
    EXPECT_LT(pointer->hotY, height / 2.0);
    cairo_surface_flush(image);
    int opaque = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image));
        for (int x = 0; x < width; ++x)
            opaque += (row[x] >> 24) > 128;
    }
    EXPECT_GT(opaque, 20);
}

} // namespace
