#include "support/TestFiles.h"
#include "system/InstalledApps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string entry(const std::string& name, const std::string& extra = "")
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// Two data folders of its own, the first the person's (XDG_DATA_HOME) and
// the second the system's (XDG_DATA_DIRS), each with applications/.
struct InstalledAppsTest : testing::Test {
    InstalledAppsTest()
    {
        std::string pattern = (fs::temp_directory_path() / "zelkai-installed-XXXXXX").string();
        root = mkdtemp(pattern.data());
        for (const char* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS" })
            if (const char* value = std::getenv(name))
                saved[name] = value;
        setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", ((root / "missing").string() + ":" + (root / "system").string()).c_str(), 1);
    }
    ~InstalledAppsTest() override
    {
        for (const char* name : { "XDG_DATA_HOME", "XDG_DATA_DIRS" }) {
            auto value = saved.find(name);
            if (value != saved.end())
                setenv(name, value->second.c_str(), 1);
            else
                unsetenv(name);
        }
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path home(const std::string& file) const { return root / "home" / "applications" / file; }
    fs::path system(const std::string& file) const { return root / "system" / "applications" / file; }
    std::vector<std::string> listed()
    {
        std::vector<std::string> lines;
        for (const auto& record : apps.installedApps())
            lines.push_back(record.name + " | " + record.bundleId + " | " + record.version + " | " + record.path);
        return lines;
    }
    // Rewrites the file and gives it back its old time, as a change the stamps cannot see.
    static void rewriteUnseen(const fs::path& file, const std::string& text)
    {
        auto stamp = fs::last_write_time(file);
        test::writeFile(file, text);
        fs::last_write_time(file, stamp);
    }
    static void rewriteLater(const fs::path& file, const std::string& text)
    {
        auto stamp = fs::last_write_time(file);
        test::writeFile(file, text);
        fs::last_write_time(file, stamp + 5s);
    }

    fs::path root;
    std::map<std::string, std::string> saved;
    sys::InstalledApps apps;
};

TEST_F(InstalledAppsTest, EntriesAreListedOncePerIdSortedByNameWithoutHiddenOnes)
{
    test::writeFile(home("org.example.Notes.desktop"), entry("Notes"));
    test::writeFile(system("org.example.Notes.desktop"), entry("Older Notes"));
    test::writeFile(system("zoom.desktop"), entry("zoom"));
    test::writeFile(system("zebra.desktop"), entry("Zebra"));
    test::writeFile(system("helper.desktop"), entry("Helper", "NoDisplay=true\n"));
    test::writeFile(system("gone.desktop"), entry("Gone", "Hidden=true\n"));
    test::writeFile(home("masked.desktop"), entry("Masked", "NoDisplay=true\n"));
    test::writeFile(system("masked.desktop"), entry("Masked too"));
    test::writeFile(system("kde/viewer.desktop"), entry("viewer"));
    test::writeFile(system("link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");
    test::writeFile(system("notes.txt"), "not an entry");
    test::writeFile(system("broken.desktop"), "no group here");

    EXPECT_EQ(listed(), (std::vector<std::string> {
                            "Notes | org.example.Notes |  | " + home("org.example.Notes.desktop").string(),
                            "viewer | kde-viewer |  | " + system("kde/viewer.desktop").string(),
                            "Zebra | zebra |  | " + system("zebra.desktop").string(),
                            "zoom | zoom |  | " + system("zoom.desktop").string(),
                        }));
}

TEST_F(InstalledAppsTest, EqualNamesKeepTheirScanOrder)
{
    test::writeFile(home("b.desktop"), entry("Clock"));
    test::writeFile(system("a.desktop"), entry("clock"));
    test::writeFile(system("c.desktop"), entry("Alarm"));
    std::vector<std::string> ids;
    for (const auto& record : apps.installedApps())
        ids.push_back(record.bundleId);
    EXPECT_EQ(ids, (std::vector<std::string> { "c", "b", "a" }));
}

TEST_F(InstalledAppsTest, TheListIsReadAgainOnlyWhenAFileOrFolderChanges)
{
    test::writeFile(system("clock.desktop"), entry("Clock"));
    test::writeFile(system("kde/viewer.desktop"), entry("Viewer"));
    ASSERT_EQ(apps.installedApps().size(), 2u);

    rewriteUnseen(system("clock.desktop"), entry("Alarm Clock"));
    EXPECT_EQ(apps.installedApps()[0].name, "Clock") << "unchanged stamps answer from the cache";
    rewriteLater(system("clock.desktop"), entry("Alarm Clock"));
    EXPECT_EQ(apps.installedApps()[0].name, "Alarm Clock");

    rewriteLater(system("kde/viewer.desktop"), entry("Picture Viewer"));
    EXPECT_EQ(apps.installedApps()[1].name, "Picture Viewer") << "an entry in a subfolder is stamped too";

    test::writeFile(home("new.desktop"), entry("New"));
    EXPECT_EQ(apps.installedApps().size(), 3u) << "a folder that appears";
    fs::remove(system("kde/viewer.desktop"));
    EXPECT_EQ(apps.installedApps().size(), 2u) << "an entry that goes away";
}

TEST_F(InstalledAppsTest, TheFoldersFollowTheXDGVariables)
{
    setenv("XDG_DATA_DIRS", "/one:relative:/two/", 1);
    EXPECT_EQ(sys::InstalledApps::applicationFolders(),
        (std::vector<fs::path> { root / "home" / "applications", "/one/applications", "/two/applications" }));
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_DATA_HOME");
    auto folders = sys::InstalledApps::applicationFolders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], fs::path(std::getenv("HOME")) / ".local/share/applications");
    EXPECT_EQ(folders[2], "/usr/share/applications");
}

} // namespace
