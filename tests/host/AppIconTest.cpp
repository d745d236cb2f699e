#include "host/AppIcon.h"
#include "host/ExperienceSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace {

struct AppIconTest : testing::Test {
    std::filesystem::path folder() { return env.home.path() / "apps" / "notes"; }

    // A picture of three columns: red, green and blue.
    std::filesystem::path writePicture(int width, int height, int sideColumn)
    {
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        gdk_pixbuf_fill(picture, 0x00ff00ff);
        GdkPixbuf* left = gdk_pixbuf_new_subpixbuf(picture, 0, 0, sideColumn, height);
        gdk_pixbuf_fill(left, 0xff0000ff);
        GdkPixbuf* right = gdk_pixbuf_new_subpixbuf(picture, width - sideColumn, 0, sideColumn, height);
        gdk_pixbuf_fill(right, 0x0000ffff);
        auto path = env.home.path() / "picture.png";
        EXPECT_TRUE(gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(left);
        g_object_unref(right);
        g_object_unref(picture);
        return path;
    }

    test::TestEnvironment env;
};

TEST_F(AppIconTest, PictureBecomesItsCentredSquareAt256RGBA)
{
    host::AppIcon icon("notes", folder());
    ASSERT_TRUE(icon.setIconImage(writePicture(400, 300, 50)));
    EXPECT_EQ(icon.iconImageURL(), folder() / ".support" / "icon.png");

    std::ifstream file(icon.iconImageURL(), std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(file)), {});
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[24]), 8); // bits per sample
    EXPECT_EQ(static_cast<unsigned char>(png[25]), 6); // colour type RGBA

    GdkPixbuf* written = gdk_pixbuf_new_from_file(icon.iconImageURL().c_str(), nullptr);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(written), 256);
    EXPECT_EQ(gdk_pixbuf_get_height(written), 256);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(written), 4);
    // The red and blue side columns lie outside the centred 300 × 300 square.
    const guchar* pixels = gdk_pixbuf_get_pixels(written);
    int stride = gdk_pixbuf_get_rowstride(written);
    for (auto [x, y] : { std::pair { 0, 0 }, { 255, 0 }, { 0, 255 }, { 255, 255 }, { 128, 128 } }) {
        const guchar* pixel = pixels + y * stride + x * 4;
        EXPECT_EQ(pixel[0], 0) << x << "," << y;
        EXPECT_EQ(pixel[1], 255) << x << "," << y;
        EXPECT_EQ(pixel[2], 0) << x << "," << y;
        EXPECT_EQ(pixel[3], 255) << x << "," << y;
    }
    g_object_unref(written);
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("icon"), "image");
}

TEST_F(AppIconTest, FailedPickKeepsThePreviousIcon)
{
    host::ExperienceSettings("notes").setAppSetting("icon", std::string("star"));
    host::AppIcon icon("notes", folder());

    auto notAPicture = env.home.path() / "notes.txt";
    test::writeFile(notAPicture, "words");
    EXPECT_FALSE(icon.setIconImage(notAPicture));
    EXPECT_FALSE(icon.setIconImage(env.home.path() / "missing.png"));

    // A file where the support folder should be: the icon cannot be written.
    std::filesystem::create_directories(folder());
    test::writeFile(folder() / ".support", "in the way");
    EXPECT_FALSE(icon.setIconImage(writePicture(20, 30, 2)));

    EXPECT_FALSE(std::filesystem::exists(icon.iconImageURL()));
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("icon"), "star");
}

TEST_F(AppIconTest, NoPictureIsWrittenThroughALinkedSupportFolder)
{
    auto elsewhere = env.home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(folder());
    std::filesystem::create_directory_symlink(elsewhere, folder() / ".support");
    host::AppIcon icon("notes", folder());
    EXPECT_FALSE(icon.setIconImage(writePicture(40, 40, 5)));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "icon.png"));
}

} // namespace
