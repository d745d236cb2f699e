// An icon of the set in a GtkImage: drawn at its size, in the image's text
// colour, again when that colour changes; a drawing that does not read
// leaves the image empty.
#include "host/IconSet.h"
#include "integration/DesktopFixture.h"
#include "platform/gtk/GtkIconImage.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

namespace {

struct Ink {
    int width = 0;
    int covered = 0;     // pixels with any alpha
    int full = 0;        // pixels covered whole
    int otherColour = 0; // pixels covered whole in another colour than `rgb`
};

Ink inkOf(GtkWidget* image, std::uint32_t rgb)
{
    Ink ink;
    if (gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_SURFACE)
        return ink;
    cairo_surface_t* surface = nullptr;
    g_object_get(image, "surface", &surface, nullptr);
    ink.width = cairo_image_surface_get_width(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        for (int x = 0; x < ink.width; ++x) {
            std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            std::uint32_t alpha = pixel >> 24;
            if (alpha == 0)
                continue;
            ++ink.covered;
            // Full coverage keeps the colour exact; partial coverage rounds it.
            if (alpha == 255) {
                ++ink.full;
                if ((pixel & 0xffffff) != rgb)
                    ++ink.otherColour;
            }
        }
    }
    cairo_surface_destroy(surface);
    return ink;
}

TEST(GtkIconImageTest, DrawsTheIconInTheTextColourAndAgainWhenItChanges)
{
    ASSERT_TRUE(test::startGtk()) << "no display";
    auto svg = host::iconImageSVG("sparkles");
    ASSERT_TRUE(svg.has_value());

    GtkWidget* window = gtk_offscreen_window_new();
    GtkWidget* image = gtk_image_new();
    gtk_container_add(GTK_CONTAINER(window), image);
    GtkCssProvider* red = gtk_css_provider_new();
    gtk_css_provider_load_from_data(red, "image { color: rgb(255, 0, 0); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(image), GTK_STYLE_PROVIDER(red), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_widget_show_all(window);

    platform::gtk::setIconImage(image, *svg, 24);
    auto ink = inkOf(image, 0xff0000);
    EXPECT_EQ(ink.width, 24 * gtk_widget_get_scale_factor(image));
    EXPECT_GT(ink.full, 40);
    EXPECT_EQ(ink.otherColour, 0);

    GtkCssProvider* blue = gtk_css_provider_new();
    gtk_css_provider_load_from_data(blue, "image { color: rgb(0, 0, 255); }", -1, nullptr);
    gtk_style_context_remove_provider(gtk_widget_get_style_context(image), GTK_STYLE_PROVIDER(red));
    gtk_style_context_add_provider(gtk_widget_get_style_context(image), GTK_STYLE_PROVIDER(blue), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    ASSERT_TRUE(test::runMainLoopUntil([&] { auto now = inkOf(image, 0x0000ff); return now.full > 40 && now.otherColour == 0; }))
        << "the icon was not drawn again in the new colour";
    EXPECT_EQ(inkOf(image, 0x0000ff).covered, ink.covered);

    platform::gtk::setIconImage(image, "<svg", 16);
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_EMPTY);

    g_object_unref(red);
    g_object_unref(blue);
    gtk_widget_destroy(window);
}

} // namespace
