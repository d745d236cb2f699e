#include "files/FileHandles.h"
#include "files/PageBytes.h"

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {

namespace fs = std::filesystem;

// A home with an allowed Downloads folder, a sibling Downloads2, a link
// "Shortcut" to Downloads beside it, and in Downloads a link "escape" that
// leads out to ~/.bashrc.
struct FileHandlesTest : testing::Test {
    FileHandlesTest()
    {
        test::writeFile(home() / ".bashrc", "secret");
        test::writeFile(downloads() / "a" / "b.txt", "b");
        test::writeFile(downloads() / "a" / "deep" / "c.txt", "c");
        test::writeFile(home() / "Downloads2" / "d.txt", "d");
        fs::create_directory_symlink(downloads(), home() / "Shortcut");
        fs::create_symlink(home() / ".bashrc", downloads() / "escape");
        handles.addAllowedFolder(downloads());
    }

    fs::path home() const { return env.home.home(); }
    fs::path downloads() const { return home() / "Downloads"; }

    test::TestEnvironment env;
    files::FileHandles handles { "sample" };
};

TEST_F(FileHandlesTest, OneIdPerKeyPathAndReachOnlyInsideAllowedFolders)
{
    auto file = downloads() / "a" / "b.txt";
    auto id = handles.fileIdForPath(file);
    EXPECT_TRUE(std::regex_match(id, std::regex("f_[0-9a-f]{12}"))) << id;

    struct Case {
        fs::path path;
        bool reachable;
        std::optional<std::string> sameIdAs;
    };
    for (const auto& c : std::vector<Case> {
             { file, true, id },
             { home() / "Shortcut" / "a" / "b.txt", true, id }, // through a link
             { downloads() / "a" / "deep" / ".." / "b.txt", true, id }, // down and back up
             { downloads(), true, {} }, // the folder itself
             { downloads() / "a" / "deep" / "c.txt", true, {} },
             { downloads() / "not-yet" / "e.txt", true, {} },
             { home() / "Downloads2" / "d.txt", false, {} }, // a sibling sharing the name's start
             { downloads() / ".." / ".bashrc", false, {} },
             { downloads() / "missing" / ".." / ".." / ".bashrc", false, {} },
             { downloads() / "escape", false, {} }, // a link that leads out
             { home(), false, {} },
         }) {
        EXPECT_EQ(handles.isReachablePath(c.path), c.reachable) << c.path;
        if (c.sameIdAs) {
            EXPECT_EQ(handles.fileIdForPath(c.path), *c.sameIdAs) << c.path;
        }
    }
    // The link's id is its target's.
    EXPECT_EQ(handles.fileIdForPath(downloads() / "escape"), handles.fileIdForPath(home() / ".bashrc"));
    EXPECT_EQ(handles.pathForFileId(id), file);
    EXPECT_EQ(handles.pathForFileId("f_000000000000"), std::nullopt);
}

TEST_F(FileHandlesTest, MapsAreReadFreshAndKeptApartInATrialRun)
{
    auto id = handles.fileIdForPath(downloads() / "a" / "b.txt");
    // Another writer's entries are seen; entries of other types are skipped.
    auto stored = env.defaults.value("ZelkAIFiles.sample");
    stored["f_aaaaaaaaaaaa"] = (home() / "x").string();
    stored["f_bbbbbbbbbbbb"] = 3;
    env.defaults.set("ZelkAIFiles.sample", stored);
    EXPECT_EQ(handles.pathForFileId("f_aaaaaaaaaaaa"), home() / "x");
    EXPECT_EQ(handles.pathForFileId("f_bbbbbbbbbbbb"), std::nullopt);
    EXPECT_FALSE(handles.addAllowedFolder(downloads())); // granted once only
    EXPECT_EQ(handles.readAllowedFolders().size(), 1u);

    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    EXPECT_EQ(handles.filesMapKey(), "ZelkAIFiles.sample.trial");
    EXPECT_EQ(handles.pathForFileId(id), std::nullopt);
    EXPECT_FALSE(handles.isReachablePath(downloads()));
    auto trialId = handles.fileIdForPath(downloads() / "a" / "b.txt");
    EXPECT_NE(trialId, id);

    env.defaults.set(core::UserDefaults::kTrialRunKey, false);
    EXPECT_EQ(handles.pathForFileId(trialId), std::nullopt);
    EXPECT_EQ(handles.fileIdForPath(downloads() / "a" / "b.txt"), id);
}

TEST_F(FileHandlesTest, AStoredPathThatALinkNowReplacesLeadsElsewhere)
{
    auto file = downloads() / "a" / "b.txt";
    auto stored = *handles.pathForFileId(handles.fileIdForPath(file));
    EXPECT_FALSE(files::FileHandles::leadsElsewhere(stored));
    fs::remove(file);
    EXPECT_FALSE(files::FileHandles::leadsElsewhere(stored)); // gone is not elsewhere
    fs::create_symlink(home() / ".bashrc", file);
    EXPECT_TRUE(files::FileHandles::leadsElsewhere(stored));
    // A link planted on the way, in place of a folder.
    auto deep = *handles.pathForFileId(handles.fileIdForPath(downloads() / "a" / "deep" / "c.txt"));
    fs::rename(downloads() / "a" / "deep", home() / "moved");
    fs::create_directory_symlink(home() / "moved", downloads() / "a" / "deep");
    EXPECT_TRUE(files::FileHandles::leadsElsewhere(deep));
}

TEST_F(FileHandlesTest, DisplayPathNamesTheAllowedFolder)
{
    EXPECT_EQ(handles.displayPath(downloads() / "a" / "deep" / "c.txt"), "Downloads/a/deep/c.txt");
    EXPECT_EQ(handles.displayPath(downloads()), "Downloads");
    EXPECT_EQ(handles.displayPath(home() / "Downloads2" / "d.txt"), "d.txt");
}

TEST(PageBytesTest, BytesAPageMeans)
{
    using nlohmann::json;
    struct Case {
        std::optional<json> value;
        std::optional<std::string> as;
        std::optional<std::string> bytes;
    };
    for (const auto& c : std::vector<Case> {
             { json("hello"), {}, "hello" },
             { json("héllo"), "text", "héllo" },
             { json("data:text/plain;base64,aGk="), {}, "hi" },
             { json("data:,aGk="), {}, "hi" },
             { json("x,aGk="), "dataURL", "hi" },
             { json("data:text/plain;base64,aG\nk="), {}, std::nullopt }, // a line break
             { json("data:text/plain;base64,aGk"), {}, std::nullopt },
             { json("aGk="), "dataURL", std::nullopt }, // no comma
             { json("data:text/plain"), {}, std::nullopt },
             { json { { "a", 1 } }, "dataURL", std::nullopt },
             { json(42), {}, std::nullopt },
             { json(true), {}, std::nullopt },
             { json(nullptr), {}, std::nullopt },
             { std::nullopt, {}, std::nullopt },
             { json { { "b", 1 }, { "a", json::array({ 1 }) } }, {}, "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1\n}" },
             { json::array({ "x" }), {}, "[\n  \"x\"\n]" },
         }) {
        EXPECT_EQ(files::dataFromJSValue(c.value ? &*c.value : nullptr, c.as), c.bytes)
            << (c.value ? c.value->dump() : "none");
    }
}

TEST(PageBytesTest, TestSavesStayInTheirFolderAndReplaceOnlyFiles)
{
    test::TestEnvironment env;
    auto app = env.home.home() / "apps" / "sample";
    auto saves = app / ".support" / "test-saves";
    test::writeFile(app / ".support" / "kit.css", "kit");
    struct Case {
        std::string name;
        fs::path location;
    };
    for (const auto& c : std::vector<Case> {
             { "notes.txt", saves / "notes.txt" },
             { "a/b", saves / "a-b" },
             { "../../index.html", saves / "..-..-index.html" },
             { "..", saves / "untitled" },
             { ".", saves / "untitled" },
             { "", saves / "untitled" },
         }) {
        EXPECT_EQ(files::testSaveLocation(app, c.name), c.location) << c.name;
        auto saved = files::writeTestSave(app, c.name, "saved " + c.name);
        ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error().message();
        EXPECT_EQ(saved.value(), c.location) << c.name;
        EXPECT_EQ(test::readFile(c.location), "saved " + c.name);
    }

    test::writeFile(saves / "old.txt", "old");
    ASSERT_TRUE(files::writeTestSave(app, "old.txt", "new").has_value());
    EXPECT_EQ(test::readFile(saves / "old.txt"), "new");
    // A link there is replaced, not written through.
    fs::create_symlink(app / ".support" / "kit.css", saves / "link");
    ASSERT_TRUE(files::copyTestSave(app, "link", saves / "old.txt").has_value());
    EXPECT_FALSE(fs::is_symlink(saves / "link"));
    EXPECT_EQ(test::readFile(saves / "link"), "new");
    EXPECT_EQ(test::readFile(app / ".support" / "kit.css"), "kit");
    // A folder there stays as it is.
    test::writeFile(saves / "folder" / "inside.txt", "kept");
    EXPECT_FALSE(files::writeTestSave(app, "folder", "x").has_value());
    EXPECT_EQ(test::readFile(saves / "folder" / "inside.txt"), "kept");
}

} // namespace
