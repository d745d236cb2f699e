#include "builder/AIPictures.h"

#include "core/Base64.h"
#include "support/TestPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct PixbufUnref {
    void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufUnref>;

Pixbuf decodedJPEG(const builder::AppAI::Picture& picture)
{
    EXPECT_EQ(picture.mediaType, "image/jpeg");
    auto bytes = core::decodeBase64(picture.base64);
    if (!bytes || bytes->substr(0, 3) != "\xFF\xD8\xFF")
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    Pixbuf image;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
        image.reset(GDK_PIXBUF(g_object_ref(pixbuf)));
    g_object_unref(loader);
    return image;
}

TEST(AIPicturesTest, TheLongerSideIsAtMost1568)
{
    struct Case {
        int width, height;
        builder::PictureSize sent;
    };
    for (const auto& c : std::vector<Case> {
             { 4000, 1000, { 1568, 392 } },
             { 1000, 800, { 1000, 800 } },
             { 3000, 1, { 1568, 1 } },
             { 1, 3000, { 1, 1568 } },
             { 1568, 1568, { 1568, 1568 } },
             // 1568 / 3136 halves 5 to 2.5, rounded away from zero.
             { 3136, 5, { 1568, 3 } },
         }) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(builder::aiPictureSize(c.width, c.height), c.sent);
        auto picture = builder::aiPictureFromBytes(test::encodedPicture(c.width, c.height, 0x336699ff));
        ASSERT_TRUE(picture);
        auto image = decodedJPEG(*picture);
        ASSERT_TRUE(image);
        EXPECT_EQ(gdk_pixbuf_get_width(image.get()), c.sent.width);
        EXPECT_EQ(gdk_pixbuf_get_height(image.get()), c.sent.height);
    }
}

TEST(AIPicturesTest, TransparencyComesBackWhite)
{
    // Clear red: drawn on black it would come back black, kept as it is red.
    auto picture = builder::aiPictureFromBytes(test::encodedPicture(40, 30, 0xff000000, "png", true));
    ASSERT_TRUE(picture);
    auto image = decodedJPEG(*picture);
    ASSERT_TRUE(image);
    int stride = gdk_pixbuf_get_rowstride(image.get());
    int channels = gdk_pixbuf_get_n_channels(image.get());
    const guchar* pixels = gdk_pixbuf_read_pixels(image.get());
    for (auto [x, y] : std::vector<std::pair<int, int>> { { 0, 0 }, { 39, 0 }, { 0, 29 }, { 39, 29 }, { 20, 15 } }) {
        const guchar* pixel = pixels + y * stride + x * channels;
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_GE(pixel[channel], 250) << x << "," << y;
    }
}

TEST(AIPicturesTest, BytesThatAreNoImageGiveNoPicture)
{
    EXPECT_EQ(builder::aiPictureFromBytes(""), std::nullopt);
    EXPECT_EQ(builder::aiPictureFromBytes("no picture at all"), std::nullopt);
    auto png = test::encodedPicture(10, 10, 0x336699ff);
    EXPECT_EQ(builder::aiPictureFromBytes(png.substr(0, png.size() / 2)), std::nullopt) << "a cut file";
}

} // namespace
