#include "files/FilesCallFixture.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::FilesFamilyTest;
using test::settled;

constexpr const char* kListRefusal = "refused: list(id): an allowed folder (zelk.files.allowFolder())";

TEST_F(FilesFamilyTest, RefusesWithTheSentenceOfEachOp)
{
    test::writeFile(downloads() / "note.txt", "not json");
    test::writeFile(home() / ".bashrc", "secret");
    test::writeFile(home() / "Dropped" / "x.txt", "x");
    fs::create_directories(downloads() / "sub");
    allow(downloads());
    auto note = given(downloads() / "note.txt");
    auto sub = given(downloads() / "sub");
    auto dropped = given(home() / "Dropped");
    auto planted = given(downloads() / "planted.txt");
    test::writeFile(downloads() / "planted.txt", "mine");
    auto later = given(downloads() / "later.txt");
    fs::create_symlink(home() / ".bashrc", downloads() / "later.txt");

    struct Case {
        json body;
        json answer;
    };
    for (const auto& c : std::vector<Case> {
             // Full access is looked at before the id.
             { { { "op", "path" }, { "id", "f_nope" } }, "refused: a file's path is for commands: needs Full access (`ACCESS: shell — why`)" },
             { { { "op", "save" }, { "data", 42 } }, "refused: save(data, {as}): text, JSON or a data: URL" },
             { { { "op", "save" }, { "data", "data:text/plain;base64,aG\nk=" } }, "refused: save(data, {as}): text, JSON or a data: URL" },
             { { { "op", "save" }, { "data", { { "file", "f_nope" } } } }, "refused: save({file: id}): a file the app has" },
             { { { "op", "list" }, { "id", "f_nope" } }, kListRefusal },
             { { { "op", "list" } }, kListRefusal },
             // Described, but outside every allowed folder.
             { { { "op", "list" }, { "id", dropped } }, kListRefusal },
             { { { "op", "read" }, { "id", "f_nope" } }, "refused: read(id): a file the person gave" },
             { { { "op", "read" }, { "id", 7 } }, "refused: read(id): a file the person gave" },
             { { { "op", "read" }, { "id", sub } }, "refused: read(id): a file, not a folder (list(id) shows what a folder holds)" },
             { { { "op", "read" }, { "id", note }, { "as", "json" } }, "refused: read: note.txt isn't JSON" },
             { { { "op", "read" }, { "id", planted } }, "mine" },
             // A link put in place of a file the app was given.
             { { { "op", "read" }, { "id", later } }, "refused: read(id): later.txt now leads somewhere else; ask the person for it again" },
             { { { "op", "save" }, { "data", { { "file", later } } } }, "refused: save({file: id}): later.txt now leads somewhere else; ask the person for it again" },
             { { { "op", "reveal" }, { "id", "f_nope" } }, "refused: reveal(id): a file the person gave" },
             // Not taken here.
             { { { "op", "delete" }, { "id", note } }, "refused: unknown action: files" },
             { json::object(), "refused: unknown action: files" },
         }) {
        EXPECT_EQ(call(c.body), c.answer) << c.body;
    }
    EXPECT_FALSE(panels().isShowing());

    setSetting("shell", "on");
    EXPECT_EQ(call({ { "op", "path" }, { "id", "f_nope" } }), "refused: path(id): a file the person gave");
    EXPECT_EQ(call({ { "op", "path" }, { "id", note } }), (downloads() / "note.txt").string());
    // With Full access descriptions carry the path.
    EXPECT_EQ(call({ { "op", "folders" } })[0].at("path"), downloads().string());
}

TEST_F(FilesFamilyTest, ReadsUpTo25MBAsTextJSONOrDataURL)
{
    test::writeFile(home() / "limit.bin", std::string(25'000'000, 'a'));
    test::writeFile(home() / "over.bin", std::string(25'000'001, 'a'));
    test::writeFile(home() / "answer.json", "42");
    test::writeFile(home() / "broken.txt", "ok\xff!");
    test::writeFile(home() / "hi.png", "\x89PNG\r\n\x1a\n");
    auto limit = post({ { "op", "read" }, { "id", given(home() / "limit.bin") } });
    answered(limit);
    ASSERT_TRUE(limit->resolved);
    EXPECT_EQ(json::parse(limit->value).get<std::string>().size(), 25'000'000u);

    struct Case {
        std::string file;
        std::optional<std::string> as;
        json answer;
    };
    for (const auto& c : std::vector<Case> {
             { "over.bin", {}, "refused: read: up to 25 MB" },
             { "answer.json", "json", 42 },
             { "answer.json", "words", "42" },
             { "broken.txt", {}, "ok\xef\xbf\xbd!" },
             { "hi.png", "dataURL", "data:image/png;base64,iVBORw0KGgo=" },
             { "missing.txt", {}, "refused: read: up to 25 MB" },
         }) {
        json body = { { "op", "read" }, { "id", given(home() / c.file) } };
        if (c.as)
            body["as"] = *c.as;
        EXPECT_EQ(call(body), c.answer) << c.file;
    }
}

TEST_F(FilesFamilyTest, CancelledPanelsAnswerEmptyOrNull)
{
    for (const auto& [body, answer] : std::vector<std::pair<json, json>> {
             { { { "op", "open" } }, json::array() },
             { { { "op", "save" }, { "data", "hello" } }, nullptr },
             { { { "op", "allowFolder" } }, nullptr },
         }) {
        auto reply = post(body);
        ASSERT_TRUE(panels().isShowing()) << body;
        EXPECT_FALSE(reply->answered);
        panels().cancel();
        EXPECT_EQ(settled(*reply), answer) << body;
    }
    EXPECT_TRUE(handles.readAllowedFolders().empty());
}

TEST_F(FilesFamilyTest, AllowFolderAsksOnTheWindowAndGrantsFilesToThisAppAlone)
{
    fs::create_directories(downloads());
    fs::create_directories(home() / "Desktop");
    test::writeFile(folder() / "app.json", R"({"name": "Sample Notes"})");
    host::AccessSwitches::shared().setAccessOffForAll("files", true);
    int accessChanges = 0;
    env.notifications.addObserver(host::ExperienceSettings::kAccessDidChange, nullptr, core::Delivery::PostingThread,
        [&accessChanges](const core::Notification&) { ++accessChanges; });

    struct Case {
        json suggest;
        std::optional<fs::path> startFolder;
    };
    for (const auto& c : std::vector<Case> {
             { "downloads", downloads() },
             { "documents", home() / "Documents" },
             // No Pictures/Screenshots: the desktop.
             { "screenshots", home() / "Desktop" },
             { "attic", std::nullopt },
             { 3, std::nullopt },
         }) {
        post({ { "op", "allowFolder" }, { "suggest", c.suggest } });
        EXPECT_EQ(panels().showing().startFolder, c.startFolder) << c.suggest;
        panels().cancel();
    }
    fs::create_directories(home() / "Pictures" / "Screenshots");
    post({ { "op", "allowFolder" }, { "suggest", "screenshots" } });
    EXPECT_EQ(panels().showing().startFolder, home() / "Pictures" / "Screenshots");
    // A hidden window: modal for the whole program.
    EXPECT_EQ(panels().showing().parent, nullptr);
    panels().cancel();

    controller->window().show();
    auto reply = post({ { "op", "allowFolder" }, { "suggest", "downloads" } });
    const auto& request = panels().showing();
    EXPECT_EQ(request.kind, platform::FilePanelKind::ChooseFolder);
    EXPECT_EQ(request.parent, &controller->window());
    EXPECT_EQ(request.acceptLabel, "Allow");
    EXPECT_EQ(request.message, "Sample Notes will see and change what's in this folder.");
    EXPECT_EQ(accessChanges, 0);
    panels().choose({ downloads() });

    auto folder = settled(*reply);
    EXPECT_EQ(folder.at("name"), "Downloads");
    EXPECT_EQ(folder.at("folder"), true);
    EXPECT_EQ(folder.at("kind"), "public.folder");
    EXPECT_FALSE(folder.contains("size"));
    EXPECT_FALSE(folder.contains("path")); // no Full access
    EXPECT_EQ(handles.readAllowedFolders(), std::vector<std::string> { folder.at("id").get<std::string>() });
    EXPECT_EQ(call({ { "op", "folders" } }), json::array({ folder }));
    EXPECT_EQ(host::ExperienceSettings("sample").appSetting("files"), "on");
    // The switch that keeps Files off for every app stays on.
    EXPECT_TRUE(host::AccessSwitches::shared().accessOffForAll("files"));
    EXPECT_EQ(accessChanges, 1);

    host::AccessSwitches::shared().setAccessOffForAll("files", false);
    accessChanges = 0;
    allow(downloads());
    EXPECT_EQ(handles.readAllowedFolders().size(), 1u);
    EXPECT_EQ(accessChanges, 0); // Files was on already
}

TEST_F(FilesFamilyTest, ListGivesAtMost5000VisibleReachableEntries)
{
    for (int i = 0; i < 6000; ++i)
        test::writeFile(downloads() / "many" / ("f" + std::to_string(i) + ".txt"), "");
    test::writeFile(downloads() / "many" / ".hidden", "");
    test::writeFile(downloads() / "top.txt", "top");
    test::writeFile(downloads() / "sub" / "inner.txt", "inner");
    test::writeFile(downloads() / ".secret" / "inside.txt", "hidden folder");
    test::writeFile(home() / ".bashrc", "secret");
    fs::create_symlink(home() / ".bashrc", downloads() / "escape");
    fs::create_symlink(downloads() / "top.txt", downloads() / "alias");
    auto allowed = allow(downloads());

    auto many = call({ { "op", "list" }, { "id", given(downloads() / "many") } });
    ASSERT_EQ(many.size(), 5000u);
    for (const auto& entry : many) {
        ASSERT_NE(entry.at("name").get<std::string>().front(), '.');
        ASSERT_EQ(entry.at("size"), 0);
    }
    // Each listed entry's id is one the app can read.
    EXPECT_EQ(call({ { "op", "read" }, { "id", many[0].at("id") } }), "");

    auto names = [](const json& entries) {
        std::set<std::string> names;
        for (const auto& entry : entries)
            names.insert(entry.at("name"));
        return names;
    };
    EXPECT_EQ(names(call({ { "op", "list" }, { "id", allowed } })), (std::set<std::string> { "many", "top.txt", "sub", "alias" }));
    auto deep = call({ { "op", "list" }, { "id", allowed }, { "recursive", true } });
    EXPECT_EQ(deep.size(), 5000u);
    auto shallow = call({ { "op", "list" }, { "id", given(downloads() / "sub") }, { "recursive", true } });
    EXPECT_EQ(names(shallow), (std::set<std::string> { "inner.txt" }));
    EXPECT_EQ(names(call({ { "op", "list" }, { "id", given(downloads()) }, { "recursive", true } })).count(".secret"), 0u);
}

// Listing a big folder adds nothing to the settings every app shares: an id is
// stored once the page uses it, and stays the same id.
TEST_F(FilesFamilyTest, AListingStoresOnlyTheIdsAPageUses)
{
    for (int i = 0; i < 3000; ++i)
        test::writeFile(downloads() / "many" / ("f" + std::to_string(i) + ".txt"), "n" + std::to_string(i));
    auto allowed = allow(downloads());
    files::FileHandles handles("sample");
    auto stored = handles.readFileIdMap().size();
    auto folder = call({ { "op", "list" }, { "id", allowed } });
    ASSERT_EQ(folder.size(), 1u);
    auto many = call({ { "op", "list" }, { "id", folder[0].at("id") } });
    ASSERT_EQ(many.size(), 3000u);
    EXPECT_EQ(handles.readFileIdMap().size(), stored + 1) << "only the folder the page listed";
    auto before = env.defaults.value(handles.filesMapKey()).dump().size();

    // The same listing again hands out the same ids; reading one stores it.
    auto again = call({ { "op", "list" }, { "id", folder[0].at("id") } });
    EXPECT_EQ(again[17].at("id"), many[17].at("id"));
    auto name = many[17].at("name").get<std::string>();
    EXPECT_EQ(call({ { "op", "read" }, { "id", many[17].at("id") } }), "n" + name.substr(1, name.size() - 5));
    auto map = handles.readFileIdMap();
    EXPECT_EQ(map.size(), stored + 2);
    EXPECT_EQ(map.count(many[17].at("id").get<std::string>()), 1u);
    EXPECT_LT(env.defaults.value(handles.filesMapKey()).dump().size(), before + 200);
    auto third = call({ { "op", "list" }, { "id", folder[0].at("id") } });
    EXPECT_EQ(third[17].at("id"), many[17].at("id"));
}

TEST_F(FilesFamilyTest, ATestRunOpensNoPanelAndSavesIntoTheTestFolder)
{
    controller->setTesting(true);
    EXPECT_EQ(call({ { "op", "open" } }), json::array());
    EXPECT_EQ(call({ { "op", "allowFolder" }, { "suggest", "downloads" } }), nullptr);
    auto saved = call({ { "op", "save" }, { "data", "hello" } });
    auto saves = folder() / ".support" / "test-saves";
    EXPECT_EQ(saved.at("name"), "untitled");
    EXPECT_EQ(saved.at("size"), 5);
    EXPECT_EQ(test::readFile(saves / "untitled"), "hello");
    // A copy onto itself keeps the file.
    auto copied = call({ { "op", "save" }, { "data", { { "file", saved.at("id") } } } });
    EXPECT_EQ(copied.at("id"), saved.at("id"));
    EXPECT_EQ(test::readFile(saves / "untitled"), "hello");
    auto renamed = call({ { "op", "save" }, { "data", { { "file", saved.at("id") } } }, { "name", "../copy.txt" } });
    EXPECT_EQ(renamed.at("name"), "..-copy.txt");
    EXPECT_EQ(test::readFile(saves / "..-copy.txt"), "hello");
    call({ { "op", "save" }, { "data", { { "b", 1 } } }, { "name", "a/b.json" } });
    EXPECT_EQ(test::readFile(saves / "a-b.json"), "{\n  \"b\": 1\n}");

    EXPECT_EQ(controller->testLog(), (std::vector<std::string> {
                                         "open dialog (the person picks files)",
                                         "folder dialog (the person picks a folder)",
                                         "save dialog: untitled (5 bytes)",
                                         "save dialog: untitled (a copy of untitled)",
                                         "save dialog: ../copy.txt (a copy of untitled)",
                                         "save dialog: a/b.json (12 bytes)",
                                     }));
    EXPECT_FALSE(panels().isShowing());
    EXPECT_TRUE(env.platform.panels.requests.empty());
    // Reveal still shows the file.
    EXPECT_EQ(call({ { "op", "reveal" }, { "id", saved.at("id") } }), true);
    EXPECT_EQ(env.platform.desktop.revealed, std::vector<fs::path> { saves / "untitled" });
}

TEST_F(FilesFamilyTest, PanelsOpenAndSaveWhatThePersonPicks)
{
    test::writeFile(home() / "a.pdf", "pdf");
    test::writeFile(home() / "b.txt", "b");
    auto opened = post({ { "op", "open" }, { "multiple", true }, { "types", { "pdf", "image/png", "nonsense", 4, "folder/none" } } });
    EXPECT_TRUE(panels().showing().multiple);
    EXPECT_EQ(panels().showing().mimeTypes, (std::vector<std::string> { "application/pdf", "image/png" }));
    panels().choose({ home() / "a.pdf", home() / "b.txt" });
    auto files = settled(*opened);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].at("kind"), "application/pdf");
    EXPECT_EQ(files[1].at("name"), "b.txt");
    EXPECT_EQ(call({ { "op", "read" }, { "id", files[1].at("id") } }), "b");

    auto saving = post({ { "op", "save" }, { "data", "data:text/plain;base64,aGk=" }, { "name", "hi.txt" } });
    EXPECT_EQ(panels().showing().kind, platform::FilePanelKind::Save);
    EXPECT_EQ(panels().showing().suggestedName, "hi.txt");
    panels().choose({ home() / "out" / "hi.txt" });
    // The folder is missing: the write's own failure.
    EXPECT_EQ(answered(saving), "refused: save: couldn't write hi.txt: No such file or directory");
    saving = post({ { "op", "save" }, { "data", "data:text/plain;base64,aGk=" } });
    EXPECT_EQ(panels().showing().suggestedName, "untitled");
    panels().choose({ home() / "hi.txt" });
    EXPECT_EQ(answered(saving).at("size"), 2);
    EXPECT_EQ(test::readFile(home() / "hi.txt"), "hi");

    // Save-copy: onto its own source it keeps the file; elsewhere it replaces.
    auto source = files[1].at("id");
    auto copying = post({ { "op", "save" }, { "data", { { "file", source } } } });
    EXPECT_EQ(panels().showing().suggestedName, "b.txt");
    panels().choose({ home() / "b.txt" });
    EXPECT_EQ(answered(copying).at("id"), source);
    EXPECT_EQ(test::readFile(home() / "b.txt"), "b");
    copying = post({ { "op", "save" }, { "data", { { "file", source } } } });
    panels().choose({ home() / "hi.txt" });
    EXPECT_EQ(answered(copying).at("name"), "hi.txt");
    EXPECT_EQ(test::readFile(home() / "hi.txt"), "b");
    EXPECT_EQ(test::readFile(home() / "b.txt"), "b");
}

TEST_F(FilesFamilyTest, AnAppGoneBeforeThePanelClosesWritesNothing)
{
    auto reply = post({ { "op", "save" }, { "data", "hello" } });
    controller.reset();
    panels().choose({ home() / "late.txt" });
    EXPECT_EQ(settled(*reply), nullptr);
    EXPECT_FALSE(fs::exists(home() / "late.txt"));
}

} // namespace
