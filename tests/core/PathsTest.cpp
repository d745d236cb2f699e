#include "core/Paths.h"

#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

TEST(PathsTest, UserFoldersComeFromUserDirsElseTheUsualNames)
{
    test::ScopedTempHome home;
    auto homeFolder = home.home();
    auto usual = core::Paths::fromEnvironment();
    EXPECT_EQ(usual.desktop, homeFolder / "Desktop");
    EXPECT_EQ(usual.downloads, homeFolder / "Downloads");
    EXPECT_EQ(usual.documents, homeFolder / "Documents");
    EXPECT_EQ(usual.pictures, homeFolder / "Pictures");

    test::writeFile(homeFolder / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME\"\n"
        "XDG_PICTURES_DIR=relative/ignored\n");
    auto named = core::Paths::fromEnvironment();
    EXPECT_EQ(named.desktop, homeFolder / "Schreibtisch");
    EXPECT_EQ(named.downloads, "/srv/incoming");
    EXPECT_EQ(named.documents, homeFolder);
    EXPECT_EQ(named.pictures, homeFolder / "Pictures");
}

} // namespace
