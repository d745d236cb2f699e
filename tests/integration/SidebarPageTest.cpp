#include "integration/DesktopFixture.h"
#include "integration/PageWindowFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/SidebarSpaces.h"
#include "mainwindow/SidebarState.h"
#include "mainwindow/ZelkAISidebar.h"
#include "platform/WebView.h"
#include "support/TestFiles.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Pointer and mouse events as a person's hand makes them, at element centres
// or given points.
constexpr const char* kHand = R"JS(
window.$$ = (selector) => document.querySelector(selector);
window.key = (key) => document.querySelector('#list [data-key="' + key + '"]');
window.row = (name) => [...document.querySelectorAll('#list .item')].find((r) => r.querySelector('.name')?.textContent === name);
window.mid = (el, part) => { const b = el.getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height * (part ?? .5)]; };
window.pointer = (type, target, x, y) => target.dispatchEvent(new PointerEvent(type,
  { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, pointerId: 1, isPrimary: true }));
window.mouse = (type, target, more) => target.dispatchEvent(new MouseEvent(type, Object.assign({ bubbles: true, cancelable: true }, more || {})));
window.press = (el) => { const [x, y] = mid(el); pointer('pointerdown', el, x, y); return [x, y]; };
window.moveTo = (x, y) => pointer('pointermove', document, x, y);
window.release = (x, y) => pointer('pointerup', document, x, y);
window.dragTo = (el, x, y) => { const [sx, sy] = press(el); moveTo(sx, sy + 4); moveTo(x, y); release(x, y); };
window.pause = (ms) => new Promise((done) => setTimeout(done, ms));
true
)JS";

mainwindow::SidebarApp app(std::string id, std::string name, int issues = 0)
{
    mainwindow::SidebarApp made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.kind = "notes";
    made.icon = "notebook";
    made.svg = "<path d=\"M4 4h16v16H4z\"/>";
    made.issues = issues;
    return made;
}

// The sidebar page as the main window fills it, in a real web view, with a
// recording "sidebar" handler.
struct SidebarPageTest : testing::Test, test::DesktopEnvironment {
    SidebarPageTest()
        : DesktopEnvironment("app.zelkai.SidebarPageTest", R"({"CFBundleIdentifier":"app.zelkai.SidebarPageTest","CFBundleDisplayName":"ZelkAI",)"
                                                         R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        page = std::make_unique<test::PageWindow>(platform.webViews(), platform::Rect { 80, 60, 240, 640 }, "sidebar");
        page->view().loadHTMLString(mainwindow::ZelkAISidebar::sidebarPage(false));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return page->hasPosted(); }, 30s)) << "the page never posted";
        ASSERT_EQ(taken(), json::array({ { { "action", "loaded" } } }));
        run(kHand);
    }

    json run(const std::string& script) { return page->run(script); }
    json await(const std::string& expression) { return test::awaitedValueInPage(page->view(), expression); }
    void render(const json& state) { run("render(" + state.dump() + "), true"); }
    json taken() { return page->taken(); }

    std::unique_ptr<test::PageWindow> page;
};

TEST_F(SidebarPageTest, TheUpdateCardWaitsForTheAppAtWorkAndACriticalOneCannotBeClosed)
{
    mainwindow::SidebarInputs inputs;
    inputs.apps = { app("bold", "<b>Bold</b> app"), app("soup", "Soup") };
    inputs.update = mainwindow::SidebarInputs::Update { "1.6", false };
    auto state = mainwindow::makeSidebarState(inputs).state;
    render(state);
    EXPECT_EQ(run("[$$('#note .c-title').textContent, $$('#note .c-body').textContent, $$('#note .c-act').textContent]"),
        json({ "Update to see what\u2019s new", "A new version of ZelkAI is available.", "Update" }));
    EXPECT_EQ(run("$$('#note .c-act').disabled"), false);
    run("$$('#note .c-act').click(), $$('#note .c-close').click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "updateInstall" } }, { { "action", "updateDismiss" } } }));

    // While an app is built the button waits for it and says so.
    state["working"] = "bold";
    state["update"]["critical"] = true;
    render(state);
    EXPECT_EQ(run("$$('#note .c-close')"), nullptr);
    EXPECT_EQ(run("[$$('#note .c-act').disabled, $$('#note .c-act').title]"), json({ true, "After <b>Bold</b> app finishes" }));
    run("$$('#note .c-act').click(), true");
    EXPECT_EQ(taken(), json::array());
    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps a picture of the screen.
    if (const char* file = std::getenv("ZELKAI_SCREENSHOT")) {
        test::runMainLoopUntil([] { return false; }, 500ms);
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (!picture || !gdk_pixbuf_save(picture, file, "png", nullptr, nullptr))
            ADD_FAILURE() << "no screenshot";
        if (picture)
            g_object_unref(picture);
    }

    // A verified download offers its archive; a given-up one says why and offers to try again.
    state["working"] = "";
    state["update"] = mainwindow::makeSidebarState([&] {
        auto ready = inputs;
        ready.update = mainwindow::SidebarInputs::Update { "1.6", false, true, "" };
        return ready;
    }()).state["update"];
    render(state);
    EXPECT_EQ(run("[$$('#note .c-title').textContent, $$('#note .c-body').textContent, $$('#note .c-act').textContent]"),
        json({ "Update downloaded", "ZelkAI 1.6 is downloaded and its signature checked. Build and install it from the archive.",
            "Show Archive" }));
    run("$$('#note .c-act').click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "updateInstall" } } }));
    state["update"]["ready"] = false;
    state["update"]["failure"] = "The downloaded update didn’t match its signature, so it was deleted.";
    render(state);
    EXPECT_EQ(run("[$$('#note .c-body').textContent, $$('#note .c-act').textContent]"),
        json({ "The downloaded update didn’t match its signature, so it was deleted.", "Update" }));

    state["update"] = nullptr;
    render(state);
    EXPECT_EQ(run("$$('#note').hidden && $$('#note .c-act') === null"), true);
}

TEST_F(SidebarPageTest, RowsHeldRowsProjectsMenusAndSpaces)
{
    // Names from agent-written manifests, a project of two pieces, one app at work.
    mainwindow::SidebarInputs inputs;
    inputs.apps = { app("bold", "<b>Bold</b> app"), app("script", "</script><i>x</i>", 1), app("soup", "Soup"), app("bread", "Bread", 2) };
    inputs.projects = { { "project-1", "Kitchen <b>", { "soup", "bread" } } };
    inputs.layersSVG = "<path d=\"M2 2\"/>";
    inputs.currentAppId = "script";
    inputs.working = "bold";
    auto state = mainwindow::makeSidebarState(inputs).state;
    render(state);

    // Names show literally; nothing of them became markup.
    EXPECT_EQ(run("[...document.querySelectorAll('#list .name')].map((n) => n.textContent)"),
        json({ "Kitchen <b>", "</script><i>x</i>", "<b>Bold</b> app" }));
    EXPECT_EQ(run("document.querySelectorAll('#list b, #list i').length"), 0);
    EXPECT_EQ(run("row('</script><i>x</i>').classList.contains('on')"), true);
    EXPECT_EQ(run("!!row('<b>Bold</b> app').querySelector('.spinner') && !!row('</script><i>x</i>').querySelector('.dot')"), true);

    // While an app is at work only its own row answers a click.
    run("row('</script><i>x</i>').click(); row('Kitchen <b>').click(); $$('#new').click(); true");
    EXPECT_EQ(taken(), json::array());
    run("row('<b>Bold</b> app').click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "app" }, { "id", "bold" } } }));
    // Held rows tell why after a moment; the project row does not.
    run("mouse('mouseover', row('</script><i>x</i>')), true");
    EXPECT_EQ(await("pause(250).then(() => [$$('.held-tip').classList.contains('on'), $$('.held-tip').textContent])"),
        json({ true, "Waiting for <b>Bold</b> app to finish" }));
    run("mouse('mouseover', row('Kitchen <b>')), true");
    EXPECT_EQ(await("pause(250).then(() => $$('.held-tip').classList.contains('on'))"), false);
    EXPECT_EQ(run("$$('#new').dataset.held"), "Waiting for <b>Bold</b> app to finish");

    // A project opens the first time one of its pieces is selected, and then stays as the person leaves it.
    EXPECT_EQ(run("row('Soup') === undefined && !row('Kitchen <b>').classList.contains('open')"), true);
    state["working"] = "";
    state["selected"] = "soup";
    render(state);
    EXPECT_EQ(run("row('Kitchen <b>').classList.contains('open') && row('Soup').classList.contains('on')"), true);
    run("row('Kitchen <b>').querySelector('.tile').click(), true");
    render(state);
    EXPECT_EQ(run("row('Kitchen <b>').classList.contains('open') || row('Soup') !== undefined"), false);
    EXPECT_EQ(taken(), json::array());
    run("row('Kitchen <b>').click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "project" }, { "id", "project-1" } } }));

    // The Account menu: no Usage without an account, feedback only with a place
    // to send it, and the appearance choice.
    run("$$('#account').click(), true");
    EXPECT_EQ(run("[...document.querySelectorAll('#accountMenu .a-item')].map((i) => i.textContent)"), json({ "Settings\u2026", "Light", "Dark" }));
    run("$$('#account').click(), true");
    state["feedback"] = true;
    render(state);
    run("$$('#account').click(), true");
    EXPECT_EQ(run("[...document.querySelectorAll('#accountMenu .a-item')].map((i) => i.textContent)"),
        json({ "Settings\u2026", "Send Feedback\u2026", "Light", "Dark" }));
    run("[...document.querySelectorAll('#accountMenu .a-item')][3].click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "appearance" }, { "mode", "dark" } } }));
    EXPECT_EQ(run("$$('#accountMenu').hidden"), true);

    // Spaces: "Work" holds two entries, "Home" is folded, one entry is loose.
    state["working"] = "";
    state["selected"] = "";
    state["loose"] = json({ "app:bold" });
    state["spaces"] = json::array({ { { "id", "s-work" }, { "name", "Work <i>" }, { "folded", false }, { "items", { "app:script", "project-1" } } },
        { { "id", "s-home" }, { "name", "Home" }, { "folded", true }, { "items", json::array() } } });
    render(state);
    EXPECT_EQ(run("[...document.querySelectorAll('.space-name')].map((n) => n.textContent)"), json({ "Work <i>", "Home" }));

    struct Drop {
        const char* name;
        std::string script;
        json posts;
    };
    const std::vector<Drop> drops = {
        { "a loose entry among the space's rows, before the first",
            "const [x, y] = mid(row('</script><i>x</i>'), .2); dragTo(row('<b>Bold</b> app'), x, y)",
            json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "app:bold" }, { "space", "s-work" }, { "how", "drag" }, { "index", 0 } } }) },
        { "a space's entry below the loose row",
            "const [x, y] = mid(row('<b>Bold</b> app'), .9); dragTo(row('Kitchen <b>'), x, y)",
            json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "project-1" }, { "space", "" }, { "how", "drag" }, { "index", 1 } } }) },
        { "an entry dropped back where it was",
            "const [x, y] = mid(row('Kitchen <b>'), .8); dragTo(row('Kitchen <b>'), x, y)",
            json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "project-1" }, { "space", "s-work" }, { "how", "drag" }, { "index", 1 } } }) },
        { "an entry onto a folded space's heading: into it as a whole",
            "const [x, y] = mid($$('[data-space=s-home] .space-head')); dragTo(row('<b>Bold</b> app'), x, y)",
            json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "app:bold" }, { "space", "s-home" }, { "how", "drag" } } }) },
        { "a space at its own place sends nothing",
            "const [x, y] = mid($$('[data-space=s-work]'), .3); dragTo($$('[data-space=s-work] .space-head'), x, y)", json::array() },
        { "a space below the next one",
            "const [x, y] = mid($$('[data-space=s-home]'), .8); dragTo($$('[data-space=s-work] .space-head'), x, y)",
            json::array({ { { "action", "spaces" }, { "op", "moveSpace" }, { "id", "s-work" }, { "index", 1 } } }) },
        { "a move under 3 px is a click",
            "const el = row('<b>Bold</b> app'); const [x, y] = press(el); moveTo(x + 1, y + 2); release(x + 1, y + 2); el.click()",
            json::array({ { { "action", "app" }, { "id", "bold" } } }) },
        { "Escape ends a drag without a drop",
            "const el = row('<b>Bold</b> app'); const [x, y] = press(el); moveTo(x, y + 30); "
            "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })); release(x, y + 30)",
            json::array() },
        { "losing focus ends a drag without a drop",
            "const el = row('<b>Bold</b> app'); const [x, y] = press(el); moveTo(x, y + 30); "
            "window.dispatchEvent(new Event('blur')); release(x, y + 30)",
            json::array() },
    };
    for (const auto& drop : drops) {
        SCOPED_TRACE(drop.name);
        render(state);
        run("{ " + drop.script + " } true");
        EXPECT_EQ(taken(), drop.posts);
        EXPECT_EQ(run("!document.querySelector('.drag-ghost, .dragging-source, .drop-before, .drop-after, .drop-into') "
                      "&& !document.body.classList.contains('dragging')"),
            true);
        // Clicks right after a drag are swallowed.
        await("pause(80)");
    }

    // A click right after a drag does not count.
    render(state);
    run("{ const [x, y] = mid(row('Kitchen <b>'), .8); dragTo(row('<b>Bold</b> app'), x, y); row('<b>Bold</b> app').click(); } true");
    EXPECT_EQ(taken().size(), 1u);
    await("pause(80)");

    // Resting on a folded space for half a second opens it.
    render(state);
    run("{ const el = row('<b>Bold</b> app'); const [x, y] = press(el); moveTo(x, y + 5); "
        "const [hx, hy] = mid($$('[data-space=s-home] .space-head')); moveTo(hx, hy); } true");
    EXPECT_EQ(await("pause(650).then(() => true)"), true);
    EXPECT_EQ(taken(), json::array({ { { "action", "spaces" }, { "op", "fold" }, { "id", "s-home" }, { "folded", false } } }));
    run("{ const [hx, hy] = mid($$('[data-space=s-home] .space-head')); release(hx, hy); } true");
    EXPECT_EQ(taken()[0]["op"], "move");
    await("pause(80)");

    // A double-click on a heading: its two clicks fold and unfold, then the rename.
    render(state);
    run("{ const head = $$('[data-space=s-work] .space-head'); head.click(); head.click(); mouse('dblclick', head); } true");
    EXPECT_EQ(taken(), json::array({ { { "action", "spaces" }, { "op", "fold" }, { "id", "s-work" }, { "folded", true } },
                           { { "action", "spaces" }, { "op", "fold" }, { "id", "s-work" }, { "folded", true } },
                           { { "action", "spaces" }, { "op", "rename" }, { "id", "s-work" } } }));

    // A space is dragged by its heading: the heading alone is marked and copied.
    render(state);
    run("{ const head = $$('[data-space=s-work] .space-head'); const [x, y] = press(head); moveTo(x, y + 6); } true");
    EXPECT_EQ(run("document.querySelectorAll('.dragging-source').length === 1 && $$('.dragging-source') === $$('[data-space=s-work] .space-head')"
                  " && $$('.drag-ghost').classList.contains('space-head') && !$$('.drag-ghost .space-body')"),
        true);
    run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), true");
    EXPECT_EQ(taken(), json::array());
    await("pause(80)");

    // A loose entry can go into either space and has nothing to leave.
    run("{ const el = row('<b>Bold</b> app'); mouse('contextmenu', el, { clientX: 20, clientY: 20 }); } true");
    EXPECT_EQ(run("[...$$('#ctxMenu').children].map((c) => c.textContent || '-')"),
        json({ "Move to Work <i>", "Move to Home", "-", "New space with it\u2026" }));
    run("[...$$('#ctxMenu').children][1].click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "app:bold" }, { "space", "s-home" }, { "how", "menu" } } }));

    // With every entry in a space, a drag shows the "no space" row, and a drop there takes the entry out.
    state["loose"] = json::array();
    state["spaces"] = json::array({ { { "id", "s-work" }, { "name", "Work <i>" }, { "folded", false },
        { "items", { "app:script", "project-1", "app:bold" } } } });
    render(state);
    EXPECT_EQ(run("$$('.loose-drop').hidden && $$('.loose-drop').classList.contains('space-empty') && !!$$('.loose-drop .m-icon')"), true);
    run("{ const el = row('Kitchen <b>'); const [x, y] = press(el); moveTo(x, y + 6); } true");
    EXPECT_EQ(run("!$$('.loose-drop').hidden && $$('.loose-drop').textContent"), "Drop here for no space");
    run("{ const [x, y] = mid($$('.loose-drop')); moveTo(x, y); release(x, y); } true");
    EXPECT_EQ(taken(), json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "project-1" }, { "space", "" }, { "how", "drag" }, { "index", 0 } } }));
    await("pause(80)");

    // The only space's menu has no move items and one separator; an entry in it can leave it.
    render(state);
    run("{ const head = $$('[data-space=s-work] .space-head'); const [x, y] = mid(head); mouse('contextmenu', head, { clientX: x, clientY: y }); } true");
    EXPECT_EQ(run("[...$$('#ctxMenu').children].map((c) => c.textContent || '-')"), json({ "Rename\u2026", "Add apps\u2026", "-", "Delete space\u2026" }));
    run("[...$$('#ctxMenu').children][3].click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "spaces" }, { "op", "delete" }, { "id", "s-work" } } }));
    EXPECT_EQ(run("$$('#ctxMenu').hidden"), true);
    run("{ const el = row('<b>Bold</b> app'); mouse('contextmenu', el, { clientX: 20, clientY: 20 }); } true");
    EXPECT_EQ(run("[...$$('#ctxMenu').children].map((c) => c.textContent || '-')"), json({ "New space with it\u2026", "Remove from Work <i>" }));
    run("[...$$('#ctxMenu').children][1].click(), true");
    EXPECT_EQ(taken(), json::array({ { { "action", "spaces" }, { "op", "move" }, { "entry", "app:bold" }, { "space", "" }, { "how", "menu" }, { "index", 0 } } }));
}

// The main window's own sidebar, its spaces kept in the defaults.
struct SidebarSpacesWindowTest : testing::Test, test::DesktopEnvironment {
    SidebarSpacesWindowTest()
        : DesktopEnvironment("app.zelkai.SidebarSpacesWindowTest",
              R"({"CFBundleIdentifier":"app.zelkai.SidebarSpacesWindowTest","CFBundleDisplayName":"ZelkAI",)"
              R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // A main window made afresh, its sidebar drawn.
    void open()
    {
        controller = std::make_unique<mainwindow::PersonalizeWindowController>(environment);
        controller->show();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->sidebar().loaded(); }, 30s)) << "the sidebar never loaded";
        ASSERT_TRUE(shows("!!key('app:clipboard')"));
    }
    platform::WebView& view() { return controller->sidebar().webView(); }
    json run(const std::string& script)
    {
        auto text = test::evaluateInPage(view(), script);
        auto value = json::parse(text, nullptr, false);
        if (value.is_discarded())
            ADD_FAILURE() << script << ": " << text;
        return value;
    }
    // Whether the expression comes to hold in the page (the hand's helpers are put in first).
    bool shows(const std::string& expression)
    {
        return test::runMainLoopUntil(
            [&] { return test::evaluateInPage(view(), std::string(kHand) + "; !!(" + expression + ")") == "true"; }, 10s);
    }
    bool stores(const std::function<bool(const mainwindow::SidebarSpaces::Saved&)>& holds)
    {
        return test::runMainLoopUntil([&] { return holds(mainwindow::SidebarSpaces(defaults).loadSpaces()); }, 10s);
    }
    // What the list draws: the loose keys, then each space's id, fold and keys.
    json drawn()
    {
        return run("[[...document.querySelectorAll('#list .loose > .entry')].map((r) => r.dataset.key),"
                   " [...document.querySelectorAll('#list .space')].map((b) => [b.dataset.space, b.classList.contains('folded'),"
                   "   [...b.querySelectorAll('.space-body > .entry')].map((r) => r.dataset.key)])]");
    }

    std::unique_ptr<mainwindow::PersonalizeWindowController> controller;
};

TEST_F(SidebarSpacesWindowTest, DragsAreStoredDrawnAndKeptAfterTheWindowIsMadeAgain)
{
    using Keys = std::vector<std::string>;
    defaults.set("ZelkAICreatedApps", Keys { "notes", "notes-2", "notes-3", "clipboard" });
    mainwindow::SidebarSpaces(defaults).saveSpaces(
        { { "W", "Work", false, { "app:notes", "app:notes-2" } }, { "H", "Home", true, { "app:notes-3" } } }, {});
    open();
    EXPECT_EQ(drawn(), json::parse(R"([["app:clipboard"], [["W", false, ["app:notes", "app:notes-2"]], ["H", true, []]]])"));

    // The loose entry dropped between the space's two rows lands second, and is drawn there.
    run("{ const [x, y] = mid(key('app:notes-2'), .3); dragTo(key('app:clipboard'), x, y); } true");
    EXPECT_TRUE(stores([](const auto& saved) { return saved.folders[0].items == Keys { "app:notes", "app:clipboard", "app:notes-2" }; }))
        << defaults.value("OrvaneSidebarFolders").dump();
    EXPECT_TRUE(shows("document.querySelectorAll('#list .loose > .entry').length === 0"
                      " && [...document.querySelectorAll('[data-space=W] .entry')].map((r) => r.dataset.key).join() === 'app:notes,app:clipboard,app:notes-2'"));
    EXPECT_TRUE(shows("!document.querySelector('.drag-ghost') && !document.body.classList.contains('dragging')"));

    // Held over the folded space, an entry opens it and then drops among its rows.
    run("{ const [x, y] = press(key('app:notes')); moveTo(x, y + 5); const [hx, hy] = mid($$('[data-space=H] .space-head')); moveTo(hx, hy); } true");
    EXPECT_TRUE(stores([](const auto& saved) { return !saved.folders[1].folded; }));
    EXPECT_TRUE(shows("$$('[data-space=H]').classList.contains('open') && key('app:notes-3')"
                      " && key('app:notes').classList.contains('dragging-source') && !!document.querySelector('.drag-ghost')"));
    run("{ const [x, y] = mid(key('app:notes-3'), .2); moveTo(x, y); release(x, y); } true");
    EXPECT_TRUE(stores([](const auto& saved) {
        return saved.folders[0].items == Keys { "app:clipboard", "app:notes-2" } && saved.folders[1].items == Keys { "app:notes", "app:notes-3" };
    })) << defaults.value("OrvaneSidebarFolders").dump();
    const auto expected = json::parse(R"([[], [["W", false, ["app:clipboard", "app:notes-2"]], ["H", false, ["app:notes", "app:notes-3"]]]])");
    EXPECT_TRUE(shows("key('app:notes').closest('[data-space=H]') && !key('app:notes').classList.contains('dragging-source')"));
    EXPECT_EQ(drawn(), expected);

    // A window made again draws the same arrangement.
    controller.reset();
    open();
    EXPECT_EQ(drawn(), expected);
}

} // namespace
