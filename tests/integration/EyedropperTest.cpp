#include "integration/DesktopFixture.h"
#include "platform/ColorSampler.h"
#include "platform/gtk/GtkPlatform.h"
#include "system/SystemFamily.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace {

// A borderless window at a place of our choosing: its left half red, its
// right half grey.
struct Swatches {
    static constexpr int kLeft = 200, kTop = 150, kWidth = 200, kHeight = 100;

    Swatches()
    {
        window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_window_move(GTK_WINDOW(window), kLeft, kTop);
        gtk_window_resize(GTK_WINDOW(window), kWidth, kHeight);
        gtk_widget_set_app_paintable(window, TRUE);
        g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer painted) -> gboolean {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_rectangle(cr, 0, 0, kWidth / 2, kHeight);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 128 / 255.0, 128 / 255.0, 128 / 255.0);
            cairo_rectangle(cr, kWidth / 2, 0, kWidth / 2, kHeight);
            cairo_fill(cr);
            *static_cast<int*>(painted) += 1;
            return TRUE;
        }), &painted);
        gtk_widget_show(window);
    }
    ~Swatches() { gtk_widget_destroy(window); }

    GtkWidget* window = nullptr;
    int painted = 0;
};

struct EyedropperTest : testing::Test, test::DesktopEnvironment {
    EyedropperTest()
        : DesktopEnvironment("app.zelkai.EyedropperTest",
            R"({"CFBundleIdentifier":"app.zelkai.EyedropperTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // Starts a pick, plays the person with xdotool and answers what was picked:
    // "#rrggbb", "none", "no grab" or "no answer".
    std::string pickWith(std::vector<std::string> person)
    {
        std::optional<std::optional<platform::SampledColor>> picked;
        platform.colorSampler().pickColor([&picked](std::optional<platform::SampledColor> color) { picked = color; });
        auto* display = gdk_display_get_default();
        auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!test::runMainLoopUntil([&] { return gdk_display_device_is_grabbed(display, pointer) || picked.has_value(); }))
            return "no grab";
        test::outputWhileLooping(std::move(person));
        if (!test::runMainLoopUntil([&] { return picked.has_value(); }, 20s))
            return "no answer";
        return *picked ? sys::colorHex(**picked) : "none";
    }
};

TEST_F(EyedropperTest, AClickPicksThePixelUnderItAndEscapeCancels)
{
    Swatches swatches;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return swatches.painted > 0; }));
    auto y = std::to_string(Swatches::kTop + Swatches::kHeight / 2);
    auto red = std::to_string(Swatches::kLeft + Swatches::kWidth / 4);
    auto grey = std::to_string(Swatches::kLeft + 3 * Swatches::kWidth / 4);

    EXPECT_EQ(pickWith({ "xdotool", "mousemove", "--sync", red, y, "click", "1" }), "#ff0000");
    EXPECT_EQ(pickWith({ "xdotool", "mousemove", "--sync", grey, y, "click", "1" }), "#808080");
    EXPECT_EQ(pickWith({ "xdotool", "key", "Escape" }), "none");
    // A cancelled pick leaves the next one working.
    EXPECT_EQ(pickWith({ "xdotool", "mousemove", "--sync", red, y, "click", "1" }), "#ff0000");
}

TEST_F(EyedropperTest, CancellingAPickLetsGoOfThePointerAndKeyboard)
{
    auto& sampler = platform.colorSampler();
    std::optional<std::optional<platform::SampledColor>> picked;
    sampler.pickColor([&picked](std::optional<platform::SampledColor> color) { picked = color; });
    auto* display = gdk_display_get_default();
    auto* seat = gdk_display_get_default_seat(display);
    auto grabbed = [&] {
        return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(seat))
            || gdk_display_device_is_grabbed(display, gdk_seat_get_keyboard(seat));
    };
    ASSERT_TRUE(test::runMainLoopUntil(grabbed)) << "the pick never took the pointer";
    sampler.cancelPick();
    ASSERT_TRUE(picked.has_value());
    EXPECT_FALSE(*picked);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !grabbed(); })) << "the pointer or keyboard is still held";
    // Nothing runs: cancelling again answers nobody.
    sampler.cancelPick();
}

} // namespace
