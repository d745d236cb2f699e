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

TEST(ServedAppFileTest, TheRepositoryAndTheHostsRunFilesAreNeverServedDesignFilesAre)
{
    test::ScopedTempHome home;
    auto folder = home.path() / "app";
    test::writeFile(folder / "index.html", "index");
    test::writeFile(folder / "js" / "app.js", "app");
    test::writeFile(folder / ".git" / "config", "[core]");
    test::writeFile(folder / "vendor" / ".git" / "HEAD", "ref");
    test::writeFile(folder / ".support" / "system.css", "system");
    test::writeFile(folder / ".support" / "kit.css", "kit");
    test::writeFile(folder / ".support" / "icons" / "star.svg", "star");
    test::writeFile(folder / ".support" / "mcp.json", R"({"token":"t"})");
    test::writeFile(folder / ".support" / "session-id", "s");
    test::writeFile(folder / ".support" / "session-meta.json", "{}");
    test::writeFile(folder / ".support" / "pending-note.txt", "note");
    test::writeFile(folder / ".support" / "mcp.json.tmp-42-7", R"({"token":"t"})");
    test::writeFile(folder / ".support" / "icons" / "mcp.json", "an icon's own file");
    fs::create_directory_symlink(".support", folder / ".zelk");
    fs::create_symlink(".support/mcp.json", folder / "config.json");
    fs::create_symlink(".git/config", folder / "settings.txt");

    struct Case {
        const char* path;
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "/js/app.js", "app" },
        { "/.support/system.css", "system" },
        { "/.support/kit.css", "kit" },
        { "/.support/icons/star.svg", "star" },
        { "/.support/icons/mcp.json", "an icon's own file" },
        { "/.git/config", "refused" },
        { "/vendor/.git/HEAD", "refused" },
        { "/.support/mcp.json", "refused" },
        { "/.support/session-id", "refused" },
        { "/.support/session-meta.json", "refused" },
        { "/.support/pending-note.txt", "refused" },
        { "/.support/mcp.json.tmp-42-7", "refused" },
        { "/.support/../.support/mcp.json", "refused" },
        { "/.zelk/mcp.json", "refused" },
        { "/.zelk/kit.css", "kit" },
        { "/config.json", "refused" },
        { "/settings.txt", "refused" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(served(folder, c.path), c.expected) << c.path;
}

} // namespace
