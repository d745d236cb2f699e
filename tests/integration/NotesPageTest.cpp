// The notes app's own page in real WebKitGTK over the real document store:
// keys from the X server, notes saved as typed and read back after a reload.
#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "clipboard/NotesApp.h"
#include "files/StoreFamily.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ZelkAIApps.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct NotesPageTest : testing::Test, test::DesktopEnvironment {
    NotesPageTest()
        : DesktopEnvironment("app.zelkai.NotesPageTest",
              R"({"CFBundleIdentifier":"app.zelkai.NotesPageTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
        paths.temporary = home.path() / "tmp";
        std::filesystem::create_directories(paths.temporary);
        registry::ZelkAIApps::setAppMaker("notes", [](Controller& controller, const std::string& id) {
            return std::make_unique<clipboard::NotesApp>(controller, id);
        });
        bridge::installBridge();
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
        files::installStoreFamily(bridge::BridgeDispatcher::shared());
    }
    ~NotesPageTest() override { registry::ZelkAIApps::setAppMaker("notes", nullptr); }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The notes app started from its default files and shown.
    Controller& shownNotes()
    {
        auto& notes = *host::AppControllers::shared().appController("notes");
        notes.startApp();
        notes.showApp({ 500, 400 });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return notes.window().isVisible() && notes.pageReady(); }, 30s))
            << "the notes page never became ready";
        return notes;
    }

    std::string evaluate(Controller& notes, const std::string& script) { return test::evaluateInPage(notes.webView().view(), script); }
    bool pageHolds(Controller& notes, const std::string& expression, std::chrono::milliseconds timeout = 20s)
    {
        return test::runMainLoopUntil([&] { return evaluate(notes, "!!(" + expression + ")") == "true"; }, timeout);
    }
    json stored(Controller& notes)
    {
        return test::awaitedValueInPage(notes.webView().view(), "zelk.store.list('notes', {order: 'updated'})");
    }
    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps a picture of the page as <file>-<name>.png.
    void keepPicture(Controller& notes, const std::string& name)
    {
        const char* file = std::getenv("ZELKAI_SCREENSHOT");
        if (!file)
            return;
        auto png = test::answerOf([&](test::Completion done) { notes.webView().view().snapshot(std::move(done)); });
        if (png && png->has_value())
            test::writeFile(std::string(file) + "-" + name + ".png", png->value());
        else
            ADD_FAILURE() << "no picture";
    }

    // The rows of the list as "title | second line".
    json rows(Controller& notes)
    {
        return json::parse(evaluate(notes, "[...document.querySelectorAll('#list .m-row')].map((row) => "
                                           "row.querySelector('.m-row-title').textContent + ' | ' + row.querySelector('.m-row-sub').textContent)"));
    }
};

TEST_F(NotesPageTest, CtrlNAndTypingMakeANoteTheStoreKeepsAcrossAReload)
{
    auto& notes = shownNotes();
    ASSERT_TRUE(pageHolds(notes, "!document.getElementById('empty').hidden")) << "no empty state";
    EXPECT_EQ(evaluate(notes, "document.querySelector('#empty .m-empty-title').textContent"), "\"No notes yet\"");

    auto window = std::to_string(notes.window().windowNumber());
    ASSERT_TRUE(test::xdotool({ "windowactivate", "--sync", window }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return notes.window().isKey(); }, 20s)) << "the notes window never took the keyboard";
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+n" }));
    ASSERT_TRUE(pageHolds(notes, "document.activeElement && document.activeElement.id === 'title'"))
        << "Ctrl+N left the focus at " << evaluate(notes, "document.activeElement && (document.activeElement.id || document.activeElement.tagName)");
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "30", "Groceries" }));
    ASSERT_TRUE(test::xdotool({ "key", "Return" }));
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "30", "milk" }));
    ASSERT_TRUE(pageHolds(notes, "document.getElementById('body').value === 'milk'")) << evaluate(notes, "document.getElementById('body').value");

    json saved;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        saved = stored(notes);
        return saved.is_array() && saved.size() == 1 && saved[0]["data"] == json { { "title", "Groceries" }, { "body", "milk" } };
    }, 20s)) << saved;
    EXPECT_EQ(rows(notes), json::array({ "Groceries | now · milk" }));

    // What was stored is what the page shows after it loads again.
    notes.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return notes.pageReady(); }, 30s));
    ASSERT_TRUE(pageHolds(notes, "document.getElementById('title').value === 'Groceries'"));
    EXPECT_EQ(evaluate(notes, "document.getElementById('body').value"), "\"milk\"");
}

TEST_F(NotesPageTest, ListSearchAndDeleteFollowTheNotes)
{
    auto& notes = shownNotes();
    ASSERT_TRUE(pageHolds(notes, "window.notes"));
    // Three notes, the last made on top; a title-less one lists its first body line.
    auto made = test::awaitedValueInPage(notes.webView().view(), R"((async () => {
        const ids = [];
        for (const fields of [{ title: 'Alpha', body: '' }, { title: '', body: 'Groceries\nmilk' }, { title: 'Gamma', body: 'Gamma\n\nthird line' }]) {
            const note = await window.notes.create();
            await window.notes.save(note.id, fields);
            ids.push(note.id);
        }
        return ids;
    })())");
    ASSERT_TRUE(made.is_array() && made.size() == 3) << made;
    ASSERT_TRUE(pageHolds(notes, "document.querySelectorAll('#list .m-row').length === 3"));
    EXPECT_EQ(rows(notes), json::array({ "Gamma | now · third line", "Groceries | now · milk", "Alpha | now" }));
    // The open note's editor shows what was saved into it, not an earlier read of the store.
    EXPECT_TRUE(pageHolds(notes, "document.getElementById('title').value === 'Gamma'", 5s))
        << evaluate(notes, "document.getElementById('title').value");
    EXPECT_EQ(evaluate(notes, "window.notes.current().id"), made[2].dump());
    keepPicture(notes, "list");

    // A search that matches nothing says so; one that matches keeps its note.
    evaluate(notes, "const s = document.getElementById('search'); s.value = '  ZZZ '; s.dispatchEvent(new Event('input')); 0");
    EXPECT_EQ(evaluate(notes, "document.getElementById('list').textContent"), "\"No notes match.\"");
    evaluate(notes, "const t = document.getElementById('search'); t.value = 'MILK'; t.dispatchEvent(new Event('input')); 0");
    EXPECT_EQ(rows(notes), json::array({ "Groceries | now · milk" }));
    evaluate(notes, "const u = document.getElementById('search'); u.value = ''; u.dispatchEvent(new Event('input')); 0");

    // Deleting the middle note opens the one now at its place; deleting the last opens the new last.
    test::awaitedValueInPage(notes.webView().view(), "window.notes.open(" + made[1].dump() + ")");
    evaluate(notes, "document.getElementById('delete').click(); 0");
    ASSERT_TRUE(pageHolds(notes, "document.querySelectorAll('#list .m-row').length === 2"));
    EXPECT_EQ(evaluate(notes, "window.notes.current().id"), made[0].dump());
    evaluate(notes, "document.getElementById('delete').click(); 0");
    ASSERT_TRUE(pageHolds(notes, "document.querySelectorAll('#list .m-row').length === 1"));
    EXPECT_EQ(evaluate(notes, "window.notes.current().id"), made[2].dump());
    json left;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        left = stored(notes);
        return left.is_array() && left.size() == 1;
    }, 20s)) << left;
    EXPECT_EQ(left[0]["id"], made[2]);

    // A note made while an earlier read is on its way stays open when that read answers without it.
    auto raced = test::awaitedValueInPage(notes.webView().view(), R"((async () => {
        const read = window.notes.refresh();
        const note = await window.notes.create();
        await read;
        return [window.notes.current() ? window.notes.current().id === note.id : 'none', window.notes.all().length];
    })())");
    EXPECT_EQ(raced, json::array({ true, 2 }));
}

} // namespace
