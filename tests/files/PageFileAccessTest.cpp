#include "files/FilesCallFixture.h"

#include "files/PageFileAccess.h"

#include <gtest/gtest.h>

namespace {

using test::fake;
using test::json;
namespace fs = std::filesystem;

// The detail of each "zelk:drop" the view was told, in order.
std::vector<json> dropEvents(host::ZelkWebView& view)
{
    static const std::string prefix = R"(window.dispatchEvent(new CustomEvent("zelk:drop", {detail: )";
    std::vector<json> details;
    for (const auto& script : fake(view).evaluatedScripts) {
        if (script.rfind(prefix, 0) != 0)
            continue;
        auto list = script.substr(prefix.size(), script.rfind("[0]}))") - prefix.size());
        details.push_back(json::parse(list).at(0));
    }
    return details;
}

struct PageFileAccessTest : test::FilesFamilyTest {
    PageFileAccessTest()
    {
        files::installPageFileAccess();
        test::writeFile(downloads() / "in.txt", "inside");
        test::writeFile(home() / "Desktop" / "given.txt", "given");
        test::writeFile(home() / "Desktop" / "other.txt", "other");
        test::writeFile(home() / ".secret", "secret");
        files::FileHandles("sample").addAllowedFolder(downloads());
    }
    const host::AppFileAccess& access() const { return host::HostServices::shared().fileAccess(); }
};

TEST_F(PageFileAccessTest, AFileIsReachableInsideAnAllowedFolderOrOnceGiven)
{
    EXPECT_FALSE(access().isReachablePath(*controller, home() / "Desktop" / "given.txt"));
    auto id = access().fileIdForURL(*controller, home() / "Desktop" / "given.txt");
    ASSERT_TRUE(id);
    EXPECT_EQ(access().fileIdForURL(*controller, home() / "Desktop" / "given.txt"), id) << "one id per file";

    struct Case {
        fs::path path;
        bool reachable;
    };
    const Case cases[] = {
        { downloads() / "in.txt", true },
        { home() / "Desktop" / "given.txt", true },
        { home() / "Desktop" / "other.txt", false },
        { home() / ".secret", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(access().isReachablePath(*controller, c.path), c.reachable) << c.path;

    // A link put in the given file's place leads elsewhere: no longer the file it was given.
    fs::remove(home() / "Desktop" / "given.txt");
    fs::create_symlink(home() / ".secret", home() / "Desktop" / "given.txt");
    EXPECT_FALSE(access().isReachablePath(*controller, home() / "Desktop" / "given.txt"));
}

TEST_F(PageFileAccessTest, DroppedFilesReachThePageAsFilesItMayRead)
{
    auto given = home() / "Desktop" / "other.txt";
    fake(controller->webView()).dropFiles({ given, home() / "Desktop" }, { 12, 34 });

    auto events = dropEvents(controller->webView());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["x"], 12);
    EXPECT_EQ(events[0]["y"], 34);
    ASSERT_EQ(events[0]["files"].size(), 2u);
    EXPECT_EQ(events[0]["files"][0]["name"], "other.txt");
    EXPECT_FALSE(events[0]["files"][0].contains("path")) << "the path only with Full access";
    EXPECT_EQ(events[0]["files"][1]["folder"], true);
    // The page reads what was dropped by its id, with no access switch on.
    EXPECT_EQ(call({ { "op", "read" }, { "id", events[0]["files"][0]["id"] } }), "other");
    EXPECT_TRUE(dropEvents(controller->previewWebView()).empty());
}

TEST_F(PageFileAccessTest, ADropTellsOfTheFirst500Files)
{
    std::vector<fs::path> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(home() / "many" / ("f" + std::to_string(i) + ".txt"));
    auto known = files::FileHandles("sample").readFileIdMap().size();
    fake(controller->webView()).dropFiles(many, { 1, 2 });
    auto events = dropEvents(controller->webView());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["files"].size(), 500u);
    EXPECT_EQ(events[0]["files"][499]["name"], "f499.txt");
    EXPECT_EQ(files::FileHandles("sample").readFileIdMap().size(), known + 500) << "the rest are not handed over";
}

TEST_F(PageFileAccessTest, APageThatIsNotTheAppsOwnGetsNothing)
{
    // The view went elsewhere: the drop hands that page no file.
    auto known = files::FileHandles("sample").readFileIdMap();
    fake(controller->webView()).commit("https://example.com/");
    fake(controller->webView()).dropFiles({ home() / ".secret" }, { 5, 5 });
    EXPECT_TRUE(dropEvents(controller->webView()).empty());
    EXPECT_EQ(files::FileHandles("sample").readFileIdMap(), known);
}

} // namespace
