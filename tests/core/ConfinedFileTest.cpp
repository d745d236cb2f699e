#include "core/ConfinedFile.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ConfinedFileTest : testing::Test {
    ConfinedFileTest()
    {
        test::writeFile(folder / "index.html", "<p>page</p>");
        test::writeFile(folder / "features" / "f" / "code.js", "let a = 1;");
        test::writeFile(home.path() / "secret.txt", "outside");
        fs::create_symlink("../../index.html", folder / "features" / "f" / "inside.html");
        fs::create_symlink(home.path() / "secret.txt", folder / "features" / "f" / "absolute.txt");
        fs::create_symlink("../../../secret.txt", folder / "features" / "f" / "relative.txt");
        fs::create_symlink("/dev/zero", folder / "zero");
        fs::create_directory_symlink(home.path(), folder / "features" / "elsewhere");
        ::mkfifo((folder / "app.json").c_str(), 0600);
    }

    test::ScopedTempHome home;
    fs::path folder = home.path() / "app";
};

TEST_F(ConfinedFileTest, ReadsRegularFilesInsideTheFolderOnly)
{
    struct Case {
        const char* name;
        const char* relative;
        const char* contents; // nullptr: refused
    };
    const std::vector<Case> cases = {
        { "a file", "index.html", "<p>page</p>" },
        { "a file in a subfolder, with a leading slash", "/features/f/code.js", "let a = 1;" },
        { "a link to a file of the folder", "features/f/inside.html", "<p>page</p>" },
        { "a link to a file outside", "features/f/absolute.txt", nullptr },
        { "a relative link out of the folder", "features/f/relative.txt", nullptr },
        { "dot-dot", "../secret.txt", nullptr },
        { "through a linked folder", "features/elsewhere/secret.txt", nullptr },
        { "a link to a device", "zero", nullptr },
        { "a pipe, which would block a read", "app.json", nullptr },
        { "a folder", "features", nullptr },
        { "missing", "nothing.html", nullptr },
    };
    for (const auto& c : cases) {
        // A blocking open of the pipe would never return: the read runs aside, with a bound.
        auto read = std::async(std::launch::async, [&] { return core::readConfinedFile(folder, c.relative, 1024); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.name;
        auto text = read.get();
        if (c.contents) {
            ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().message();
            EXPECT_EQ(text.value(), c.contents) << c.name;
        } else {
            EXPECT_FALSE(text.has_value()) << c.name;
        }
    }
}

TEST_F(ConfinedFileTest, AFileOverTheLimitIsRefusedWithItsReason)
{
    test::writeFile(folder / "big.json", std::string(2048, ' '));
    EXPECT_TRUE(core::readConfinedFile(folder, "big.json", 2048).has_value());
    auto text = core::readConfinedFile(folder, "big.json", 2047);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message(), (folder / "big.json").string() + " is larger than 2047 bytes");

    auto outside = core::readConfinedFile(folder, "features/f/absolute.txt", 2048);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error().message(), (folder / "features/f/absolute.txt").string() + " leads outside " + folder.string());
}

TEST_F(ConfinedFileTest, FoldersOpenByTheSameRule)
{
    EXPECT_TRUE(core::openConfinedFolder(folder, "features/f").has_value());
    EXPECT_TRUE(core::openConfinedFolder(folder, "").has_value());
    EXPECT_FALSE(core::openConfinedFolder(folder, "features/elsewhere").has_value());
    EXPECT_FALSE(core::openConfinedFolder(folder, "index.html").has_value());
    EXPECT_FALSE(core::openConfinedFolder(folder, "..").has_value());
}

} // namespace
