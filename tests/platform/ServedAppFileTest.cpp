#include "platform/ServedAppFile.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What a served file holds, or "refused".
std::string served(const fs::path& folder, const std::string& addressPath)
{
    auto file = platform::openServedAppFile(folder, addressPath);
    if (!file.has_value())
        return "refused";
    std::string contents(file.value().size(), '\0');
    if (::pread(file.value().fd(), contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size()))
        return "unreadable";
    return contents;
}

TEST(ServedAppFileTest, PagesGetRegularFilesOfTheirFolderOnly)
{
    test::ScopedTempHome home;
    auto folder = home.path() / "app";
    test::writeFile(folder / "index.html", "index");
    test::writeFile(home.path() / "outside.txt", "outside");
    test::writeFile(folder / "js" / "app.js", "app");
    test::writeFile(folder / ".support" / "kit.css", "kit");
    fs::create_symlink("js/app.js", folder / "main.js");
    fs::create_symlink(home.path() / "outside.txt", folder / "leak.txt");
    fs::create_symlink("/dev/zero", folder / "zero.bin");

    struct Case {
        const char* path;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "/", "index" },
        { "", "index" },
        { "/index.html", "index" },
        { "/js/app.js", "app" },
        { "/js/../index.html", "index" },
        { "/main.js", "app" },
        { "/.support/kit.css", "kit" },
        { "/leak.txt", "refused" },
        { "/zero.bin", "refused" },
        { "/js", "refused" },
        { "/../outside.txt", "refused" },
        { "/missing.html", "refused" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(served(folder, c.path), c.expected) << c.path;
}

} // namespace
