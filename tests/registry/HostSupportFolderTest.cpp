#include "registry/HostSupportFolder.h"

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

struct HostSupportFolderTest : testing::Test {
    fs::path app() const { return env.home.path() / "apps" / "notes"; }
    fs::path support() const { return app() / ".support"; }
    fs::path elsewhere() const { return env.home.path() / "elsewhere"; }
    // Everything under the folder, as paths relative to it.
    std::vector<std::string> contents(const fs::path& folder) const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.push_back(fs::relative(it->path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TestEnvironment env;
    test::LogCapture log;
};

TEST_F(HostSupportFolderTest, WritesReplaceWhatHasTheNameWithinTheAppsOwnFolders)
{
    fs::create_directories(elsewhere());
    test::writeFile(elsewhere() / "kept.txt", "theirs");

    struct Case {
        const char* name;
        std::function<void()> before;
        fs::path relative;
        bool written;
    };
    const Case cases[] = {
        { "a new file in a new folder", [] {}, "screenshots/1.png", true },
        { "over a file", [&] { test::writeFile(support() / "draft.html", "old"); }, "draft.html", true },
        { "over a link to a file elsewhere", [&] { fs::create_symlink(elsewhere() / "kept.txt", support() / "page.html"); },
            "page.html", true },
        { "into a folder that is a link", [&] { fs::create_directory_symlink(elsewhere(), support() / "test-saves"); },
            "test-saves/a.txt", false },
        { "over a folder", [&] { fs::create_directories(support() / "taken"); }, "taken", false },
        { "out with ..", [] {}, "../index.html", false },
        { "an absolute path", [&] {}, elsewhere() / "x", false },
        { "nothing", [] {}, "", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app());
        fs::create_directories(support());
        c.before();
        auto written = registry::writeHostSupportFile(app(), c.relative, "new");
        ASSERT_EQ(written.has_value(), c.written) << (written.has_value() ? written.value().string() : written.error().message());
        if (c.written) {
            EXPECT_EQ(written.value(), support() / c.relative);
            EXPECT_EQ(test::readFile(support() / c.relative), "new");
            EXPECT_FALSE(fs::is_symlink(support() / c.relative));
        }
        // Nothing is left half written, and nothing elsewhere changed.
        for (const auto& name : contents(support()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        EXPECT_EQ(contents(elsewhere()), std::vector<std::string> { "kept.txt" });
        EXPECT_EQ(test::readFile(elsewhere() / "kept.txt"), "theirs");
    }
}

TEST_F(HostSupportFolderTest, ALinkedSupportFolderIsNeitherWrittenListedNorEmptied)
{
    fs::create_directories(app());
    test::writeFile(elsewhere() / "screenshots" / "1.png", "png");
    test::writeFile(env.home.path() / "shot.png", "shot");
    fs::create_directory_symlink(elsewhere(), support());

    EXPECT_FALSE(registry::writeHostSupportFile(app(), "screenshot.png", "png").has_value());
    EXPECT_FALSE(registry::copyToHostSupportFile(app(), "screenshots/2.png", env.home.path() / "shot.png").has_value());
    EXPECT_TRUE(registry::hostSupportFolderNames(app(), "screenshots").empty());
    registry::removeHostSupportItem(app(), "screenshots");
    EXPECT_EQ(contents(elsewhere()), (std::vector<std::string> { "screenshots", "screenshots/1.png" }));
    EXPECT_TRUE(log.contains("is not a folder of its own"));
}

// Paths for writers that make their files themselves (a recorder, an
// encoder), with links planted where the agent can write.
TEST_F(HostSupportFolderTest, PathsForOtherWritersAreMadeOfRealFoldersAndNoLink)
{
    struct Case {
        const char* name;
        std::function<void()> before;
        bool given;
    };
    const Case cases[] = {
        { "nothing there yet", [] {}, true },
        { "the support folder is a link", [&] { fs::create_directories(app()); fs::create_directory_symlink(elsewhere(), support()); }, false },
        { "the folder is a link", [&] { fs::create_directories(support()); fs::create_directory_symlink(elsewhere(), support() / "recordings"); },
            false },
        { "the folder is a file", [&] { test::writeFile(support() / "recordings", "x"); }, false },
        { "the file is a link",
            [&] {
                fs::create_directories(support() / "recordings");
                fs::create_symlink(elsewhere() / "kept.txt", support() / "recordings" / "a.mp4");
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app());
        fs::remove_all(elsewhere());
        test::writeFile(elsewhere() / "kept.txt", "theirs");
        c.before();
        auto folder = registry::hostSupportSubfolder(app(), "recordings");
        auto file = registry::hostSupportFilePath(app(), "recordings/a.mp4");
        EXPECT_EQ(folder.has_value(), c.given);
        ASSERT_EQ(file.has_value(), c.given);
        if (c.given) {
            EXPECT_EQ(*folder, support() / "recordings");
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(*folder)));
            EXPECT_EQ(*file, support() / "recordings" / "a.mp4");
            EXPECT_FALSE(fs::exists(fs::symlink_status(*file))) << "the link is gone; the writer makes the file";
        }
        EXPECT_EQ(contents(elsewhere()), std::vector<std::string> { "kept.txt" });
        EXPECT_EQ(test::readFile(elsewhere() / "kept.txt"), "theirs");
    }
    EXPECT_FALSE(registry::hostSupportFilePath(app(), "../index.html"));
    EXPECT_FALSE(registry::hostSupportSubfolder(app(), "/tmp"));
}

TEST_F(HostSupportFolderTest, CopiesListsAndRemovalsStayInTheSupportFolder)
{
    auto source = env.home.path() / "Pictures" / "shot.png";
    test::writeFile(source, std::string(200000, 'x'));
    auto copied = registry::copyToHostSupportFile(app(), "screenshots/1.png", source);
    ASSERT_TRUE(copied.has_value()) << copied.error().message();
    EXPECT_EQ(test::readFile(support() / "screenshots" / "1.png"), std::string(200000, 'x'));
    ASSERT_TRUE(registry::writeHostSupportFile(app(), "screenshots/2.png", "two").has_value());
    auto names = registry::hostSupportFolderNames(app(), "screenshots");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "1.png", "2.png" }));
    EXPECT_TRUE(registry::hostSupportFolderNames(app(), "missing").empty());

    // Only a file is copied: a pipe would block, a folder has no bytes.
    ::mkfifo((env.home.path() / "pipe").c_str(), 0600);
    EXPECT_FALSE(registry::copyToHostSupportFile(app(), "p", env.home.path() / "pipe").has_value());
    EXPECT_FALSE(registry::copyToHostSupportFile(app(), "p", env.home.path()).has_value());
    EXPECT_FALSE(fs::exists(support() / "p"));

    // A link in the place of the folder to remove goes itself, not what it points at.
    test::writeFile(elsewhere() / "theirs.png", "theirs");
    registry::removeHostSupportItem(app(), "screenshots");
    EXPECT_FALSE(fs::exists(support() / "screenshots"));
    fs::create_directory_symlink(elsewhere(), support() / "screenshots");
    registry::removeHostSupportItem(app(), "screenshots");
    EXPECT_FALSE(fs::exists(fs::symlink_status(support() / "screenshots")));
    EXPECT_EQ(test::readFile(elsewhere() / "theirs.png"), "theirs");
}

} // namespace
