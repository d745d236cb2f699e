#include "core/Base64.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/ProgramIcons.h"
#include "platform/gtk/GtkDesktopApps.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>

namespace {

// A desktop entry "Tea Timer" whose icon is a 16 × 16 PNG file, installed
// for the whole test program: GLib reads the XDG folders once per process.
struct TeaTimerEntry {
    TeaTimerEntry()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-icons-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        folder = pattern;
        auto icon = folder / "tea.png";
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
        gdk_pixbuf_fill(pixbuf, 0x2080c0ff);
        gdk_pixbuf_save(pixbuf, icon.c_str(), "png", nullptr, nullptr);
        g_object_unref(pixbuf);
        test::writeFile(folder / "data" / "applications" / "zelkai-test-tea.desktop",
            "[Desktop Entry]\nType=Application\nName=Tea Timer\nExec=true\nIcon=" + icon.string() + "\nNoDisplay=true\n");
        const char* now = std::getenv("XDG_DATA_DIRS");
        setenv("XDG_DATA_DIRS", ((folder / "data").string() + ":" + (now && *now ? now : "/usr/local/share:/usr/share")).c_str(), 1);
    }
    ~TeaTimerEntry()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
};

const TeaTimerEntry entry;

TEST(ProgramIconsTest, AnEntrysIconIsDrawnAtTwiceThePointsAsPNG)
{
    ASSERT_FALSE(entry.folder.empty());
    ASSERT_TRUE(test::startGtk()) << "no display";
    platform::gtk::GtkDesktopApps apps;
    auto url = mainwindow::programIconDataURL(apps, "tea timer", 28);
    ASSERT_TRUE(url.has_value());
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url->rfind(prefix, 0), 0u);
    auto png = core::decodeBase64(url->substr(prefix.size()));
    ASSERT_TRUE(png.has_value());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* drawn = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(gdk_pixbuf_get_width(drawn), 56);
    EXPECT_EQ(gdk_pixbuf_get_height(drawn), 56);
    g_object_unref(loader);

    EXPECT_EQ(mainwindow::programIconDataURL(apps, "No Such Program", 32), std::nullopt);
}

} // namespace
