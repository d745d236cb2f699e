#include "host/WindowUtilities.h"
#include "support/TestPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(KeyChordLabelTest, ModifiersAsTheDesktopWritesThemThenTheKey)
{
    struct Case {
        const char* text;
        const char* label;
    };
    const Case cases[] = {
        { "cmd+shift+k", "Ctrl+Shift+K" },
        { "Option+Space", "Alt+Space" },
        { "ctrl+alt+left", "Ctrl+Alt+Left" },
        { "fn+f5", "Fn+F5" },
        { "", "" },
        { "shift", "Shift" },
        { "cmd+", "Ctrl" },
        { "a+b", "B" },
        { "command+cmd+x", "Ctrl+X" }, // one Control, however named
        { "cmd+ctrl+opt+shift+return", "Ctrl+Alt+Shift+Enter" },
        { "globe+cmd+fn+e", "Fn+Ctrl+E" },
        { "++CONTROL++escape", "Ctrl+Esc" },
        { "cmd+backspace", "Ctrl+Backspace" },
        { "cmd+delete", "Ctrl+Backspace" },
        { "cmd+é", "Ctrl+É" },
        { "cmd+ k", "Ctrl+ K" }, // pieces are not trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::keyChordLabel(c.text), c.label) << c.text;
}

TEST(ParseSizeValueTest, NumbersPercentagesAndPixelTexts)
{
    struct Case {
        nlohmann::json value;
        double reference;
        std::optional<double> expected;
    };
    const Case cases[] = {
        { "50%", 800, 400 },
        { " \t12PX \t", 800, 12 },
        { "12 px", 800, std::nullopt },
        { "abc", 800, std::nullopt },
        { true, 800, 1 },
        { false, 800, 0 },
        { nlohmann::json::array({ 1 }), 800, std::nullopt },
        { nlohmann::json::object(), 800, std::nullopt },
        { nullptr, 800, std::nullopt },
        { 400, 1440, 400 },
        { -3.5, 1440, -3.5 },
        { "400", 1440, 400 },
        { "1e2", 1440, 100 },
        { "12.5%", 200, 25 },
        { "%", 200, std::nullopt },
        { "px", 200, std::nullopt },
        { "", 200, std::nullopt },
        { "10 %", 200, std::nullopt },
        { "10%%", 200, std::nullopt },
        { "12,5", 200, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::parseSizeValue(c.value, c.reference), c.expected) << c.value.dump();
}

TEST(ParseSizeValueTest, SizeArgumentFallsBackToTheDefault)
{
    nlohmann::json arguments = { { "width", "wide" }, { "height", "25%" } };
    EXPECT_EQ(host::sizeArgument(arguments, "missing", 320, 1000), 320);
    EXPECT_EQ(host::sizeArgument(arguments, "width", 320, 1000), 320);
    EXPECT_EQ(host::sizeArgument(arguments, "height", 320, 1000), 250);
    EXPECT_EQ(host::sizeArgument(nlohmann::json::array(), "height", 7, 1000), 7);
}

std::string pngOfSize(int width, int height)
{
    return test::encodedPicture(width, height, 0x3366ccff, "png", true);
}

// The pixel size of a PNG data URL.
std::pair<int, int> decodedSize(const std::string& url)
{
    const std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(url.rfind(prefix, 0), 0u);
    gsize length = 0;
    guchar* bytes = g_base64_decode(url.substr(prefix.size()).c_str(), &length);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    gdk_pixbuf_loader_write(loader, bytes, length, nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    std::pair<int, int> size { pixbuf ? gdk_pixbuf_get_width(pixbuf) : -1, pixbuf ? gdk_pixbuf_get_height(pixbuf) : -1 };
    g_object_unref(loader);
    g_free(bytes);
    return size;
}

TEST(ImageDataURLTest, ScalesDownNeverUpAndKeepsTheSourceSize)
{
    auto wide = host::scaledImageDataURL(pngOfSize(1040, 520), 520);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width, 1040);
    EXPECT_EQ(wide->height, 520);
    EXPECT_EQ(decodedSize(wide->url), std::make_pair(520, 260));

    auto small = host::scaledImageDataURL(pngOfSize(100, 50), 520);
    ASSERT_TRUE(small);
    EXPECT_EQ(decodedSize(small->url), std::make_pair(100, 50));

    // Halves round away from zero: 150 x 101 / 300 = 50.5 gives 51.
    auto thin = host::scaledImageDataURL(pngOfSize(300, 150), 101);
    ASSERT_TRUE(thin);
    EXPECT_EQ(decodedSize(thin->url), std::make_pair(101, 51));

    EXPECT_FALSE(host::scaledImageDataURL("not an image", 520));
    EXPECT_FALSE(host::scaledImageDataURL("", 520));
}

TEST(ImageDataURLTest, CanvasFromPixelSizeElsePointSizeElse64)
{
    auto image = pngOfSize(10, 30);
    EXPECT_EQ(decodedSize(*host::renderImageDataURL(image, 14, host::PixelSize { 40, 20 })), std::make_pair(40, 20));
    EXPECT_EQ(decodedSize(*host::renderImageDataURL(image, 14, std::nullopt)), std::make_pair(28, 28));
    EXPECT_EQ(decodedSize(*host::renderImageDataURL(image, std::nullopt, std::nullopt)), std::make_pair(64, 64));
    EXPECT_FALSE(host::renderImageDataURL(image, std::nullopt, host::PixelSize { 0, 10 }));
    EXPECT_FALSE(host::renderImageDataURL("garbage", 14, std::nullopt));
}

} // namespace
