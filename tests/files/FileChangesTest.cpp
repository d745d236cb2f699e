#include "files/FilesCallFixture.h"

#include "registry/ActivityJournal.h"
#include "support/TestPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Controller;
using test::settled;

struct FileChangesTest : test::FilesFamilyTest {
    FileChangesTest()
    {
        fs::create_directories(downloads());
        fs::create_directories(home() / "Documents");
        downloadsId = allow(downloads());
        documentsId = allow(home() / "Documents");
    }

    // The newest Activity lines, oldest first.
    std::vector<std::string> activity(int count)
    {
        std::vector<std::string> lines;
        for (const auto& entry : registry::ActivityJournal::shared().readActivity(*controller, count))
            lines.insert(lines.begin(), entry.at("kind").get<std::string>() + " " + entry.at("text").get<std::string>());
        return lines;
    }

    std::string downloadsId;
    std::string documentsId;
};

TEST_F(FileChangesTest, RefusesWithTheSentenceOfEachOp)
{
    test::writeFile(downloads() / "a.txt", "a");
    test::writeFile(home() / "outside.txt", "o");
    fs::create_directories(downloads() / "sub");
    auto a = given(downloads() / "a.txt");
    auto outside = given(home() / "outside.txt");
    auto sub = given(downloads() / "sub");
    // A link inside an allowed folder that leads out of it.
    fs::create_directories(home() / "Elsewhere");
    fs::create_symlink(home() / "Elsewhere", downloads() / "door");

    struct Case {
        json body;
        json answer;
    };
    const std::string moveUsage = "refused: move(id, folderId): both inside allowed folders";
    const std::string nameUsage = "refused: move(id, folderId, {name}): name is one plain file name, without \"/\"";
    for (const auto& c : std::vector<Case> {
             { { { "op", "write" }, { "id", "f_nope" }, { "data", "x" } }, "refused: write(id, data, {as}): a file the person gave" },
             { { { "op", "write" }, { "id", a }, { "data", 42 } }, "refused: write(id, data, {as}): a file the person gave" },
             { { { "op", "write" }, { "id", a } }, "refused: write(id, data, {as}): a file the person gave" },
             { { { "op", "move" }, { "id", outside }, { "folder", sub } }, moveUsage },
             { { { "op", "move" }, { "id", a }, { "folder", given(home()) } }, moveUsage },
             { { { "op", "move" }, { "id", a }, { "folder", a } }, moveUsage },
             { { { "op", "move" }, { "id", a }, { "folder", sub }, { "name", "../../escaped.txt" } }, nameUsage },
             { { { "op", "move" }, { "id", a }, { "folder", sub }, { "name", "x/y.txt" } }, nameUsage },
             { { { "op", "move" }, { "id", a }, { "folder", sub }, { "name", ".." } }, nameUsage },
             { { { "op", "move" }, { "id", a }, { "folder", sub }, { "name", "" } }, nameUsage },
             // Inside the allowed folder only by name: the link leads out.
             { { { "op", "move" }, { "id", a }, { "folder", given(downloads() / "door") } }, moveUsage },
             { { { "op", "makeFolder" }, { "id", sub }, { "name", "x/y" } }, "refused: makeFolder(parentId, name)" },
             { { { "op", "makeFolder" }, { "id", sub }, { "name", ".." } }, "refused: makeFolder(parentId, name)" },
             { { { "op", "makeFolder" }, { "id", downloadsId }, { "name", "door" } }, "refused: makeFolder(parentId, name)" },
             { { { "op", "makeFolder" }, { "id", a }, { "name", "new" } }, "refused: makeFolder(parentId, name)" },
             { { { "op", "makeFolder" }, { "id", sub } }, "refused: makeFolder(parentId, name)" },
             { { { "op", "trash" }, { "id", downloadsId } }, "refused: trash(id): something inside an allowed folder" },
             { { { "op", "trash" }, { "id", outside } }, "refused: trash(id): something inside an allowed folder" },
             { { { "op", "trash" }, { "id", "f_nope" } }, "refused: trash(id): something inside an allowed folder" },
         }) {
        EXPECT_EQ(call(c.body), c.answer) << c.body;
    }
    EXPECT_TRUE(fs::exists(downloads() / "a.txt"));
    EXPECT_FALSE(fs::exists(home() / "escaped.txt"));
    EXPECT_TRUE(fs::is_empty(home() / "Elsewhere"));

    // Files off: the ops that change a folder refuse before anything else; write needs no switch.
    setSetting("files", "off");
    for (const char* op : { "move", "makeFolder", "trash" })
        EXPECT_EQ(call({ { "op", op }, { "id", "f_nope" } }), "refused: Files is off for this app: ask with `ACCESS: files — why`") << op;
    EXPECT_EQ(call({ { "op", "write" }, { "id", a }, { "data", "b" } }), true);
}

TEST_F(FileChangesTest, WriteReplacesWholeAndTellsActivity)
{
    test::writeFile(downloads() / "notes" / "a.txt", "old");
    auto a = given(downloads() / "notes" / "a.txt");
    EXPECT_EQ(call({ { "op", "write" }, { "id", a }, { "data", "new" } }), true);
    EXPECT_EQ(test::readFile(downloads() / "notes" / "a.txt"), "new");
    // Deleted outside the program: made again. An object is stored as its JSON.
    fs::remove(downloads() / "notes" / "a.txt");
    EXPECT_EQ(call({ { "op", "write" }, { "id", a }, { "data", { { "b", 1 } } } }), true);
    EXPECT_EQ(test::readFile(downloads() / "notes" / "a.txt"), "{\n  \"b\": 1\n}");
    // A file given outside the allowed folders shows by its name.
    test::writeFile(home() / "given.txt", "");
    EXPECT_EQ(call({ { "op", "write" }, { "id", given(home() / "given.txt") }, { "data", "data:text/plain;base64,aGk=" } }), true);
    EXPECT_EQ(test::readFile(home() / "given.txt"), "hi");
    // A file stands where its folder was: the system's own sentence, told as an error.
    fs::remove_all(downloads() / "notes");
    test::writeFile(downloads() / "notes", "a file");
    auto failed = call({ { "op", "write" }, { "id", a }, { "data", "x" } });
    ASSERT_TRUE(failed.is_string()) << failed;
    EXPECT_EQ(failed.get<std::string>().rfind("refused: ", 0), 0u);
    // A link put in place of the file is not followed.
    test::writeFile(home() / ".bashrc", "secret");
    fs::remove(downloads() / "notes");
    fs::create_directories(downloads() / "notes");
    fs::create_symlink(home() / ".bashrc", downloads() / "notes" / "a.txt");
    EXPECT_EQ(call({ { "op", "write" }, { "id", a }, { "data", "x" } }),
        "refused: write(id, data, {as}): a.txt now leads somewhere else; ask the person for it again");
    EXPECT_EQ(test::readFile(home() / ".bashrc"), "secret");

    auto lines = activity(4);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "done Wrote *Downloads/notes/a.txt*");
    EXPECT_EQ(lines[1], "done Wrote *Downloads/notes/a.txt*");
    EXPECT_EQ(lines[2], "done Wrote *given.txt*");
    EXPECT_EQ(lines[3].rfind("error Couldn't write *a.txt*: ", 0), 0u) << lines[3];
}

TEST_F(FileChangesTest, WriteNeverReplacesAFolderAPipeOrADevice)
{
    fs::create_directories(downloads() / "box" / "inside");
    ASSERT_EQ(::mkfifo((downloads() / "pipe").c_str(), 0600), 0);
    for (const char* name : { "box", "pipe" }) {
        EXPECT_EQ(call({ { "op", "write" }, { "id", given(downloads() / name) }, { "data", "x" } }),
            "refused: write(id, data, {as}): " + std::string(name)
                + " is not a file (a folder, a pipe or a device): only files are written");
    }
    EXPECT_TRUE(fs::is_directory(downloads() / "box" / "inside"));
    EXPECT_TRUE(fs::is_fifo(downloads() / "pipe"));
    EXPECT_EQ(call({ { "op", "write" }, { "id", given(downloads() / "new.txt") }, { "data", "x" } }), true);
}

TEST_F(FileChangesTest, MovesNeverOverwriteAndNumberFromTheItemsOwnName)
{
    test::writeFile(downloads() / "a.txt", "moved");
    test::writeFile(downloads() / "notes", "plain");
    for (const char* taken : { "b.txt", "a.txt", "a 2.txt", "a 3.txt", "notes" })
        test::writeFile(home() / "Documents" / taken, "taken");
    auto a = given(downloads() / "a.txt");

    // The name given is taken, and so are the numbers up to 3.
    auto moved = call({ { "op", "move" }, { "id", a }, { "folder", documentsId }, { "name", "b.txt" } });
    EXPECT_EQ(moved.at("name"), "a 4.txt");
    EXPECT_NE(moved.at("id"), a);
    EXPECT_EQ(test::readFile(home() / "Documents" / "a 4.txt"), "moved");
    EXPECT_EQ(test::readFile(home() / "Documents" / "b.txt"), "taken");
    // The old id keeps its old path.
    EXPECT_EQ(handles.pathForFileId(a), downloads() / "a.txt");

    auto notes = call({ { "op", "move" }, { "id", given(downloads() / "notes") }, { "folder", documentsId } });
    EXPECT_EQ(notes.at("name"), "notes 2");

    // Into the folder that holds it, without a name: its own name is taken.
    auto again = call({ { "op", "move" }, { "id", moved.at("id") }, { "folder", documentsId } });
    EXPECT_EQ(again.at("name"), "a 4 2.txt");
    auto renamed = call({ { "op", "move" }, { "id", again.at("id") }, { "folder", documentsId }, { "name", "final.txt" } });
    EXPECT_EQ(renamed.at("name"), "final.txt");
    // A folder moves too.
    fs::create_directories(downloads() / "box");
    auto box = call({ { "op", "move" }, { "id", given(downloads() / "box") }, { "folder", documentsId } });
    EXPECT_EQ(box.at("folder"), true);
    // Gone meanwhile: the system's sentence and an error line.
    auto gone = call({ { "op", "move" }, { "id", a }, { "folder", documentsId } });
    EXPECT_EQ(gone, "refused: No such file or directory");

    EXPECT_EQ(activity(6), (std::vector<std::string> {
                               "done Moved *Downloads/a.txt* to *Documents/a 4.txt*",
                               "done Moved *Downloads/notes* to *Documents/notes 2*",
                               "done Renamed *a 4.txt* to *a 4 2.txt*",
                               "done Renamed *a 4 2.txt* to *final.txt*",
                               "done Moved *Downloads/box* to *Documents/box*",
                               "error Couldn't move *a.txt*: No such file or directory",
                           }));
}

TEST_F(FileChangesTest, MakesFoldersAndTrashesInsideAllowedFolders)
{
    auto made = call({ { "op", "makeFolder" }, { "id", downloadsId }, { "name", "Invoices" } });
    EXPECT_EQ(made.at("name"), "Invoices");
    EXPECT_EQ(made.at("folder"), true);
    EXPECT_TRUE(fs::is_directory(downloads() / "Invoices"));
    // An existing folder counts as made.
    EXPECT_EQ(call({ { "op", "makeFolder" }, { "id", downloadsId }, { "name", "Invoices" } }).at("id"), made.at("id"));
    // A file of that name is not a folder.
    test::writeFile(downloads() / "taken", "");
    EXPECT_EQ(call({ { "op", "makeFolder" }, { "id", downloadsId }, { "name", "taken" } }), "refused: Not a directory");

    test::writeFile(downloads() / "Invoices" / "march.pdf", "pdf");
    EXPECT_EQ(call({ { "op", "trash" }, { "id", given(downloads() / "Invoices" / "march.pdf") } }), true);
    EXPECT_FALSE(fs::exists(downloads() / "Invoices" / "march.pdf"));
    EXPECT_EQ(test::readFile(env.paths.dataHome / "Trash" / "files" / "march.pdf"), "pdf");
    EXPECT_EQ(call({ { "op", "trash" }, { "id", made.at("id") } }), true);

    EXPECT_EQ(activity(5), (std::vector<std::string> {
                               "done Made the folder *Downloads/Invoices*",
                               "done Made the folder *Downloads/Invoices*",
                               "done Moved *Downloads/Invoices/march.pdf* to the Trash",
                               "done Moved *Downloads/Invoices* to the Trash",
                           }));
}

TEST_F(FileChangesTest, ATestRunChangesNothingAndLogsEachOp)
{
    test::writeFile(downloads() / "a.txt", "a");
    auto a = given(downloads() / "a.txt");
    test::writeFile(home() / "Documents" / "a.txt", "taken");
    auto before = activity(10);
    controller->setTesting(true);
    EXPECT_EQ(call({ { "op", "write" }, { "id", a }, { "data", "hello" } }), true);
    EXPECT_EQ(call({ { "op", "move" }, { "id", a }, { "folder", documentsId } }), json({ { "id", "f_test" }, { "name", "a 2.txt" } }));
    EXPECT_EQ(call({ { "op", "makeFolder" }, { "id", downloadsId }, { "name", "New" } }),
        json({ { "id", "f_test" }, { "name", "New" }, { "folder", true } }));
    EXPECT_EQ(call({ { "op", "trash" }, { "id", a } }), true);

    EXPECT_EQ(controller->testLog(), (std::vector<std::string> {
                                         "write a.txt (5 bytes)",
                                         "move a.txt → Documents/",
                                         "make folder New",
                                         "trash a.txt",
                                     }));
    EXPECT_EQ(test::readFile(downloads() / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(home() / "Documents" / "a 2.txt"));
    EXPECT_FALSE(fs::exists(downloads() / "New"));
    EXPECT_EQ(activity(10), before);
}

// A picture of one red pixel in the given format, as a data URL.
std::string pictureDataURL(const char* format, const char* mime)
{
    auto bytes = test::encodedPicture(1, 1, 0xff0000ff, format);
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = std::string("data:") + mime + ";base64," + base64;
    g_free(base64);
    return url;
}

struct ClipboardCallsTest : test::FilesFamilyTest {
    json clipboard(json body)
    {
        body["action"] = "clipboard";
        return call(std::move(body));
    }
    platform::fake::FakePasteboard& pasteboard() { return env.platform.clipboard; }
};

TEST_F(ClipboardCallsTest, NeedsClipboardExceptInTheBuiltInClipboardApps)
{
    pasteboard().copyElsewhere({ { "UTF8_STRING" }, false, "copied", {}, {} });
    const std::string off = "refused: Clipboard is off for this app: ask with `ACCESS: clipboard — why`";
    EXPECT_EQ(clipboard({ { "op", "read" } }), off);
    EXPECT_EQ(clipboard({ { "op", "write" }, { "text", "x" } }), off);
    EXPECT_EQ(pasteboard().contents().text, "copied");

    Controller builtIn(env.home.path() / "apps" / "clipboard-2", Controller::Style::Window, kind, "clipboard-2");
    test::writeFile(builtIn.folder() / "index.html", "<p>clipboard</p>");
    builtIn.clearWebCache();
    env.loop.runUntilIdle();
    auto reply = test::fake(builtIn.webView()).postMessage("zelk",
        test::pageMessage({ { "action", "clipboard" } }, builtIn.webView().pageKey()));
    EXPECT_EQ(settled(*reply), json({ { "text", "copied" } }));
}

TEST_F(ClipboardCallsTest, ReadsTextPictureAndFileNamesButNothingConcealed)
{
    setSetting("clipboard", "on");
    EXPECT_EQ(clipboard({ { "op", "read" } }), json::object());
    pasteboard().copyElsewhere({ { "text/uri-list", "UTF8_STRING" }, false, "/home/a.pdf\n/home/b.txt", {},
        { "/home/a.pdf", "/home/b.txt" } });
    // Any op but write reads.
    EXPECT_EQ(clipboard({ { "op", "paste" } }), json({ { "text", "/home/a.pdf\n/home/b.txt" }, { "files", { "a.pdf", "b.txt" } } }));
    pasteboard().copyElsewhere({ { "image/png" }, false, {}, std::string("\x89PNG"), {} });
    EXPECT_EQ(clipboard({}), json({ { "image", "data:image/png;base64,iVBORw==" } }));
    pasteboard().copyElsewhere({ { "UTF8_STRING", "x-kde-passwordManagerHint" }, false, "hunter2", {}, {} });
    EXPECT_EQ(clipboard({ { "op", "read" } }), json::object());
}

TEST_F(ClipboardCallsTest, WritesTextOrAPictureAndRefusesABadPictureUntouched)
{
    setSetting("clipboard", "on");
    pasteboard().copyElsewhere({ { "UTF8_STRING" }, false, "the person's", {}, {} });
    auto count = pasteboard().changeCount();
    for (const auto& bad : { "data:image/png;base64,bm90IGEgcGljdHVyZQ==", "data:image/png;base64,%%", "no comma" })
        EXPECT_EQ(clipboard({ { "op", "write" }, { "image", bad } }),
            "refused: clipboard.write({image}): image is a data: URL of a picture (PNG, JPEG, …)")
            << bad;
    EXPECT_EQ(pasteboard().contents().text, "the person's");
    EXPECT_EQ(pasteboard().changeCount(), count);

    // Text wins over a picture.
    EXPECT_EQ(clipboard({ { "op", "write" }, { "text", "mine" }, { "image", pictureDataURL("png", "image/png") } }), true);
    EXPECT_EQ(clipboard({}), json({ { "text", "mine" } }));
    // A JPEG goes on as PNG.
    EXPECT_EQ(clipboard({ { "op", "write" }, { "image", pictureDataURL("jpeg", "image/jpeg") } }), true);
    auto read = clipboard({});
    ASSERT_TRUE(read.contains("image"));
    EXPECT_EQ(read.at("image").get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
    EXPECT_FALSE(read.contains("text"));
    // Nothing to write: the clipboard is emptied.
    EXPECT_EQ(clipboard({ { "op", "write" } }), true);
    EXPECT_EQ(clipboard({}), json::object());
    EXPECT_EQ(pasteboard().changeCount(), count + 3);
}

TEST_F(ClipboardCallsTest, ATestRunUsesTheTestClipboard)
{
    setSetting("clipboard", "on");
    pasteboard().copyElsewhere({ { "UTF8_STRING" }, false, "real", {}, {} });
    controller->setTesting(true);
    EXPECT_EQ(clipboard({}), json::object());
    controller->setTestClipboard("from the test");
    EXPECT_EQ(clipboard({ { "op", "read" } }), json({ { "text", "from the test" } }));
    EXPECT_EQ(clipboard({ { "op", "write" }, { "text", "x" } }), true);
    EXPECT_EQ(controller->testLog(), std::vector<std::string> { "clipboard write" });
    EXPECT_EQ(pasteboard().contents().text, "real");
    EXPECT_EQ(controller->testClipboard(), "from the test");
    // A new test starts without one.
    controller->setTesting(false);
    controller->setTesting(true);
    EXPECT_EQ(clipboard({}), json::object());
}

} // namespace
