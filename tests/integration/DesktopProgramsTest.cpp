#include "core/Base64.h"
#include "core/Identity.h"
#include "integration/DesktopFixture.h"
#include "platform/DesktopApps.h"
#include "platform/DesktopPrograms.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"
#include "system/AppLaunching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Desktop entries installed for the whole test program (GLib reads the XDG
// folders once per process): "Tea Timer", whose icon is a 16 × 16 PNG file
// and which opens the made-up type application/x-zelkai-tea,
// and "Entry Helper", which starts the helper program with a window of the
// class that names the entry.
struct DesktopEntries {
    DesktopEntries()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-icons-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        folder = pattern;
        auto icon = folder / "tea.png";
        test::writeFile(icon, test::encodedPicture(16, 16, 0x2080c0ff, "png", true));
        test::writeFile(folder / "data" / "applications" / "zelkai-test-tea.desktop",
            "[Desktop Entry]\nType=Application\nName=Tea Timer\nExec=true\nIcon=" + icon.string()
                + "\nMimeType=application/x-zelkai-tea;\nNoDisplay=true\n");
        test::writeFile(folder / "data" / "applications" / "mimeapps.list",
            "[Default Applications]\napplication/x-zelkai-tea=zelkai-test-tea.desktop\n");
        test::writeFile(folder / "data" / "applications" / "zelkai-entry-helper.desktop",
            "[Desktop Entry]\nType=Application\nName=Entry Helper\nExec=" ZELKAI_ENTRY_HELPER " " + (folder / "helper.log").string()
                + "\nIcon=" + icon.string() + "\nNoDisplay=true\n");
        const char* now = std::getenv("XDG_DATA_DIRS");
        setenv("XDG_DATA_DIRS", ((folder / "data").string() + ":" + (now && *now ? now : "/usr/local/share:/usr/share")).c_str(), 1);
    }
    ~DesktopEntries()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
};

const DesktopEntries entries;

struct DesktopProgramsTest : testing::Test, test::DesktopEnvironment {
    DesktopProgramsTest()
        : DesktopEnvironment("app.zelkai.DesktopProgramsTest",
            R"({"CFBundleIdentifier":"app.zelkai.DesktopProgramsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
    }
    void SetUp() override
    {
        ASSERT_FALSE(entries.folder.empty());
        ASSERT_TRUE(test::startGtk()) << "no display";
    }
    platform::DesktopApps& apps() { return platform.desktopApps(); }
    static std::string result(const core::Result<bool>& answer)
    {
        return answer.has_value() ? (answer.value() ? "true" : "false") : answer.error().message();
    }

    // The side of the PNG in the data URL, read back; -1 when it is none.
    static int pngSide(const std::optional<std::string>& url)
    {
        auto [width, height] = url ? test::dataURLPictureSize(*url) : std::pair { 0, 0 };
        return width > 0 && width == height ? width : -1;
    }
};

TEST_F(DesktopProgramsTest, AProgramsIconIsAPNGOfTwiceItsPoints)
{
    const std::pair<double, int> sides[] = { { 64, 128 }, { 10, 32 }, { 512, 1024 }, { 600, 1024 }, { 20.3, 40 }, { 28, 56 } };
    for (auto [points, pixels] : sides)
        EXPECT_EQ(pngSide(platform::appIconDataURL(apps(), "tea timer", points)), pixels) << points;
    EXPECT_EQ(pngSide(platform::appIconDataURL(apps(), "zelkai-test-tea", 16)), 32) << "by its desktop id";

    for (const auto* text : { "", "No Such Program", "../applications/zelkai-test-tea", "zelkai-test-tea.desktop/.." })
        EXPECT_EQ(platform::appIconDataURL(apps(), text, 64), std::nullopt) << text;
}

TEST_F(DesktopProgramsTest, AFileIsShownByItsTypesIconAndATypeByItsProgram)
{
    auto file = [&](const std::string& name, const std::string& content) {
        auto path = home.path() / name;
        test::writeFile(path, content);
        return path;
    };
    auto notes = file("notes.txt", "some words\n");
    auto picture = file("photo.png", "");
    std::filesystem::remove(picture);
    const std::filesystem::path folder = home.path();

    auto pngOf = [&](const std::filesystem::path& path, int pixels) {
        auto png = apps().fileIconPNG(path, pixels);
        return png ? "data:image/png;base64," + core::encodeBase64(*png) : std::optional<std::string>();
    };
    EXPECT_EQ(pngSide(pngOf(notes, 96)), 96);
    EXPECT_EQ(pngSide(pngOf(notes, 48)), 48);
    EXPECT_EQ(pngSide(pngOf(picture, 96)), 96) << "a file that is gone is known by its name";
    EXPECT_EQ(pngSide(pngOf(folder, 96)), 96);
    EXPECT_EQ(pngSide(pngOf(home.path() / "no-extension-at-all", 64)), 64);
    // Each type its own icon.
    EXPECT_NE(pngOf(notes, 96), pngOf(picture, 96));
    EXPECT_NE(pngOf(notes, 96), pngOf(folder, 96));
    EXPECT_EQ(apps().fileIconPNG(notes, 0), std::nullopt);

    auto tea = apps().defaultEntryForType("application/x-zelkai-tea");
    ASSERT_TRUE(tea);
    EXPECT_EQ(*tea, (platform::DesktopApps::Entry { "zelkai-test-tea", "Tea Timer" }));
    EXPECT_EQ(apps().defaultEntryForType("application/x-zelkai-nothing-opens-this"), std::nullopt);
}

TEST_F(DesktopProgramsTest, AProgramStartedThroughItsEntryOpensItsWindowAndQuits)
{
    std::optional<std::string> launched;
    sys::launchApp(apps(), "Entry Helper", [&](core::Result<bool> answer) { launched = result(answer); });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return launched.has_value(); }, 10s));
    EXPECT_EQ(launched, "true");
    std::optional<platform::RunningApplication> running;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (running = platform::findRunningApp(apps(), "entry helper")).has_value(); }, 20s));
    EXPECT_EQ(running->bundleIdentifier, "zelkai-entry-helper");
    EXPECT_EQ(pngSide(platform::appIconDataURL(apps(), std::to_string(running->processId), 32)), 64) << "a running program by its pid";

    EXPECT_EQ(result(sys::quitApp(apps(), std::to_string(running->processId), false)), "true");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !platform::findRunningApp(apps(), "Entry Helper"); }, 20s));
    EXPECT_EQ(result(sys::quitApp(apps(), "Entry Helper", false)), "Entry Helper isn't running");
}

TEST_F(DesktopProgramsTest, WhatCannotBeStartedOrQuitSaysWhy)
{
    std::optional<std::string> launched;
    sys::launchApp(apps(), "../x", [&](core::Result<bool> answer) { launched = result(answer); });
    EXPECT_EQ(launched, "no app called ../x");
    for (bool force : { false, true }) {
        EXPECT_EQ(result(sys::quitApp(apps(), std::to_string(getpid()), force)), "ZelkAI can't quit itself");
        EXPECT_EQ(result(sys::quitApp(apps(), "ZelkAI", force)), "ZelkAI can't quit itself");
    }
}

} // namespace
