#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "bridge/PageWindowActions.h"
#include "builder/Addons.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/ItemList.h"
#include "clipboard/PasteActions.h"
#include "clipboard/PasteQueueManager.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardApp;
using clipboard::DatabaseManager;
using clipboard::FeatureFlag;
using clipboard::FeatureFlags;
using Controller = host::HTMLExperienceWindowController;
using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;
using Clock = std::chrono::system_clock;

struct EveryAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
};

std::tm localDay(Clock::time_point when)
{
    auto seconds = Clock::to_time_t(when);
    std::tm day {};
    localtime_r(&seconds, &day);
    return day;
}

// Noon of the day `daysAgo` days before today, in local time.
Clock::time_point noonDaysAgo(int daysAgo)
{
    auto day = localDay(Clock::now());
    day.tm_mday -= daysAgo;
    day.tm_hour = 12;
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&day));
}

bool sameDay(Clock::time_point a, Clock::time_point b)
{
    auto x = localDay(a), y = localDay(b);
    return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}

// "Dec 9": the short month and the day.
std::string shortDate(Clock::time_point when)
{
    auto day = localDay(when);
    char month[16];
    std::strftime(month, sizeof month, "%b", &day);
    return std::string(month) + " " + std::to_string(day.tm_mday);
}

// The clipboard app's own list page over the real history, with the entry of
// another program to paste into.
struct ClipboardListPageTest : testing::Test, test::DesktopEnvironment {
    ClipboardListPageTest()
        : DesktopEnvironment("app.zelkai.ClipboardListPageTest",
            R"({"CFBundleIdentifier":"app.zelkai.ClipboardListPageTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        paths.temporary = home.path() / "tmp";
        std::filesystem::create_directories(paths.temporary);
        kind.id = "clipboard";
        kind.name = "Clipboard Manager";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<ClipboardApp>(controller, id); };
        host::HostServices::shared().setAccessPolicy(std::make_unique<EveryAccess>());
    }
    ~ClipboardListPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        bridge::installBridge();
        auto& dispatcher = bridge::BridgeDispatcher::shared();
        bridge::installPageStateActions(dispatcher);
        bridge::installPageWindowActions(dispatcher, {});
        clipboard::installPasteActions(dispatcher);
        startEntryHelper();
    }

    void TearDown() override
    {
        if (helper)
            test::endProgram(helper);
    }

    // A new app folder gets the default page; `withFeatures` adds the six
    // ready-made features as the builder writes them.
    void startApp(bool withFeatures)
    {
        auto folder = home.path() / "apps" / "clipboard";
        app = std::make_unique<Controller>(folder, Controller::Style::Popup, kind, "clipboard");
        if (withFeatures) {
            for (const auto& [id, files] : app->app().builtInFiles())
                builder::writeAddonFiles(folder, id, files, core::Identity::shared());
        }
        app->startApp();
        // A page slow to start on a loaded machine is replaced by the default
        // one and loaded again once it answers: the test waits for its own.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return app->pageReady() && !app->isShowingFallback(); }, 60s))
            << "the page never got ready";
        ASSERT_EQ(test::readFile(folder / "index.html").substr(0, 41), "<!doctype html>\n<!-- zelk-default v9 -->\n");
        countOpens();
    }

    // The page counts each "open" after the list has taken it.
    void countOpens() { page("window.opens = 0; zelk.on('open', () => { window.opens += 1; }); 0"); }

    // Shows the window over the entry and waits until the list has opened and holds `rows` rows.
    void show(size_t rows)
    {
        auto before = page("window.opens");
        // The person is back in the other program: the window manager may hand
        // it the keyboard a moment after the list went away.
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto front = core::env().platform().application().frontmostApplication();
            return front && front->processId == helper;
        })) << "the entry never got the keyboard back";
        // The pointer rests on the other program, away from the rows.
        test::xdotool({ "mousemove", "5", "5" });
        app->showApp({ 700, 500 });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return app->window().isVisible(); })) << "the window never came up";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return page("window.opens") != before; }, 30s)) << "the list never opened";
        EXPECT_TRUE(pageUntil("shell.rowIds().length === " + std::to_string(rows))) << page("document.body.innerText");
        test::xdotool({ "windowactivate", "--sync", window() });
    }

    std::string window() { return std::to_string(app->window().windowNumber()); }
    std::string page(const std::string& script) { return test::evaluateInPage(app->webView().view(), script); }
    json pageJSON(const std::string& script) { return json::parse(page(script), nullptr, false); }
    bool pageUntil(const std::string& script, std::chrono::milliseconds timeout = 20s)
    {
        return test::runMainLoopUntil([&] { return page(script) == "true"; }, timeout);
    }

    // Each header as "# title", each row as "title | second line".
    json listing()
    {
        return pageJSON("[...document.querySelectorAll('#list > *')].map((el) => el.classList.contains('row')"
                        " ? el.querySelector('.title').textContent + ' | ' + el.querySelector('.sub').textContent"
                        " : '# ' + el.textContent)");
    }
    json headers() { return pageJSON("[...document.querySelectorAll('#list > .header')].map((el) => el.textContent)"); }
    json badge() { return pageJSON("badge.hidden ? null : [badgeText.textContent, badgeAction.hidden ? null : badgeAction.textContent]"); }

    // A left click in the middle of the entry's row, with the keys held.
    void clickRow(std::int64_t id, const std::string& held = "")
    {
        auto box = pageJSON("(() => { const r = shell.rowFor(" + std::to_string(id) + ").getBoundingClientRect();"
                            " return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
        ASSERT_TRUE(box.is_array()) << box;
        test::xdotool({ "mousemove", "--window", window(), std::to_string(box[0].get<int>()), std::to_string(box[1].get<int>()) });
        // The row under the pointer is selected once the page takes the
        // pointer: a click any sooner can be lost while the window comes up.
        ASSERT_TRUE(pageUntil("shell.selected() !== null && shell.selected().id === " + std::to_string(id))) << page("shell.selected()");
        std::vector<std::string> arguments;
        if (!held.empty())
            arguments.insert(arguments.end(), { "keydown", held });
        arguments.insert(arguments.end(), { "click", "1" });
        if (!held.empty())
            arguments.insert(arguments.end(), { "keyup", held });
        test::xdotool(arguments);
    }

    void key(const std::string& keys) { test::xdotool({ "key", "--clearmodifiers", keys }); }

    void startEntryHelper()
    {
        helperLog = home.path() / "entry.log";
        gchar* argv[] = { const_cast<gchar*>(ZELKAI_ENTRY_HELPER), const_cast<gchar*>(helperLog.c_str()), nullptr };
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !test::helperLines(helperLog, "focus").empty(); })) << "the entry never got the keyboard";
    }

    // Waits until the entry's text ends with `text`; its text then.
    std::string entryEndsWith(const std::string& text)
    {
        std::string last;
        test::runMainLoopUntil([&] {
            auto lines = test::helperLines(helperLog, "text ");
            last = lines.empty() ? "" : lines.back();
            return last.size() >= text.size() && last.compare(last.size() - text.size(), text.size(), text) == 0;
        }, 30s);
        return last;
    }

    std::int64_t stored(ClipboardItem item)
    {
        auto id = DatabaseManager::shared().insert(item);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    static ClipboardItem text(const std::string& words, Clock::time_point created, const std::string& source = "Editor")
    {
        ClipboardItem item;
        item.type = ClipboardItemType::Text;
        item.textContent = words;
        item.preview = words;
        item.sourceApp = source;
        item.createdAt = created;
        return item;
    }

    registry::ZelkAIApps::Kind kind;
    std::unique_ptr<Controller> app;
    GPid helper = 0;
    std::filesystem::path helperLog;
};

TEST_F(ClipboardListPageTest, ThePlainListGroupsByDayAndPastesWithCtrlDigitEnterOrAClick)
{
    startApp(false);
    show(0);
    EXPECT_EQ(page("!nothingCopied.classList.contains('hidden') && searchBar.hidden && hairline.hidden"), "true")
        << page("document.body.innerText");
    EXPECT_EQ(page("nothingCopied.innerText.trim()"), "\"Nothing copied yet\"");
    key("Escape");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); })) << "Esc left the window open";

    auto now = Clock::now();
    stored(text("alpha note", now - 10s));
    auto colour = stored(text("#3366CC", now - 20s, "Paint"));
    ClipboardItem link;
    link.type = ClipboardItemType::Link;
    link.textContent = link.linkURL = "https://example.org/page";
    link.preview = "example.org/page";
    link.sourceApp = "Browser";
    link.createdAt = now - 5min;
    auto linkId = stored(link);
    ClipboardItem picture;
    picture.type = ClipboardItemType::Image;
    picture.preview = "Image";
    picture.imageData = test::encodedPicture(40, 20, 0x3366ccff);
    picture.createdAt = noonDaysAgo(1);
    auto pictureId = stored(picture);
    auto old = noonDaysAgo(5);
    stored(text("old words", old, ""));

    show(5);
    json expected = { "# Today", "alpha note | Editor · now", "#3366CC | Paint · now" };
    if (!sameDay(now - 5min, now))
        expected.push_back("# Yesterday");
    expected.push_back("example.org/page | Browser · 5 min");
    if (sameDay(now - 5min, now))
        expected.push_back("# Yesterday");
    expected.push_back("Image | Yesterday");
    expected.push_back("# " + shortDate(old));
    expected.push_back("old words | " + shortDate(old));
    EXPECT_EQ(listing(), expected);
    EXPECT_EQ(pageJSON("[...document.querySelectorAll('#list .key')].map((el) => el.textContent)"),
        json({ "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5" }));
    EXPECT_EQ(page("getComputedStyle(shell.rowFor(" + std::to_string(colour) + ").querySelector('.tile')).backgroundColor"),
        "\"rgb(51, 102, 204)\"");
    EXPECT_TRUE(pageUntil("!!shell.rowFor(" + std::to_string(pictureId) + ").querySelector('.tile img[src^=\"data:image/png\"]')"))
        << "the picture's thumbnail never came";

    // Ctrl+P has no feature to reach: nothing is pinned and the list stays.
    key("ctrl+p");
    key("ctrl+BackSpace");
    EXPECT_EQ(page("shell.rowIds().length"), "5");
    EXPECT_TRUE(app->window().isVisible());
    for (const auto& item : DatabaseManager::shared().fetchRecentItems(10))
        EXPECT_FALSE(item.isPinned) << item.preview;

    key("ctrl+1");
    EXPECT_EQ(entryEndsWith("alpha note"), "text alpha note");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); })) << "the paste left the window open";

    show(5);
    key("Down");
    ASSERT_TRUE(pageUntil("shell.selected().id === " + std::to_string(colour))) << page("shell.selected()");
    key("Return");
    EXPECT_EQ(entryEndsWith("#3366CC"), "text alpha note#3366CC");

    show(5);
    clickRow(linkId);
    EXPECT_EQ(entryEndsWith("https://example.org/page"), "text alpha note#3366CChttps://example.org/page");

    // The search: "#im" is offered "age", Tab takes it with a blank, and the
    // search that follows shows the pictures.
    show(5);
    test::xdotool({ "type", "#im" });
    ASSERT_TRUE(pageUntil("search.value === '#im' && !!document.querySelector('#paint .rest')")) << page("search.value");
    EXPECT_EQ(page("document.querySelector('#paint .rest').textContent"), "\"age\"");
    key("Tab");
    ASSERT_TRUE(pageUntil("search.value === '#image '")) << page("search.value");
    ASSERT_TRUE(pageUntil("JSON.stringify(shell.rowIds()) === '[" + std::to_string(pictureId) + "]'")) << page("shell.rowIds()");
    EXPECT_EQ(page("document.querySelector('#paint .type').textContent"), "\"#image\"");
    EXPECT_EQ(listing(), json({ "Image | Yesterday" })) << "results come as one list";
    test::xdotool({ "type", "qqq" });
    ASSERT_TRUE(pageUntil("shell.rowIds().length === 0 && !nothingFound.classList.contains('hidden')")) << page("document.body.innerText");
    EXPECT_EQ(page("nothingFound.innerText.trim()"), "\"Nothing found\\nTry #image, #link, @chatgpt, @slack…\"");
    key("Escape");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); })) << "Esc left the window open";
}

TEST_F(ClipboardListPageTest, TheReadyMadeFeaturesPinRenameDeleteSplitAndPasteSeveral)
{
    auto now = Clock::now();
    auto lines = stored(text("one\ntwo\n", now - 10min));
    std::vector<std::int64_t> ids;
    for (int i = 4; i >= 1; --i)
        ids.insert(ids.begin(), stored(text("entry " + std::to_string(i), now - std::chrono::minutes(i))));
    ids.push_back(lines);
    FeatureFlags::shared().setFeatureFlag(FeatureFlag::MultipasteQueue, false);
    startApp(true);
    show(5);
    EXPECT_EQ(pageJSON("zelk.hooks.list()"), json({ "pin", "rename", "multiselect", "split", "color-dots", "delete" }))
        << "a feature failed to load";

    // Pin: a "Pinned" header once something is pinned, and no day headers.
    EXPECT_EQ(headers(), json({ "Recent" }));
    key("ctrl+p");
    ASSERT_TRUE(pageUntil("JSON.stringify([...document.querySelectorAll('#list > .header')].map((el) => el.textContent))"
                          " === '[\"Pinned\",\"Recent\"]'"))
        << headers();
    EXPECT_TRUE(DatabaseManager::shared().loadFullItem(ids[0])->isPinned);
    EXPECT_EQ(badge(), json({ "Pinned", "Reveal" }));
    EXPECT_EQ(page("shell.selected().id"), std::to_string(ids[0]));

    // Rename in place: the keys go to the field while it is edited.
    key("ctrl+r");
    ASSERT_TRUE(pageUntil("document.activeElement && document.activeElement.classList.contains('rename-field')"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app->pageIsEditing(); })) << "the window still routes keys as commands";
    test::xdotool({ "type", "Kept title" });
    key("Return");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return DatabaseManager::shared().loadFullItem(ids[0])->customTitle == "Kept title"; }))
        << "the title was never saved";
    ASSERT_TRUE(pageUntil("badgeText.textContent === 'Title saved'")) << badge();
    EXPECT_EQ(page("shell.rowFor(" + std::to_string(ids[0]) + ").querySelector('.title').textContent"), "\"Kept title\"");
    EXPECT_TRUE(app->window().isVisible()) << "Enter in the field pasted";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->pageIsEditing(); }));

    // Delete with an undo that brings the entry back.
    key("Down");
    ASSERT_TRUE(pageUntil("shell.selected().id === " + std::to_string(ids[1])));
    key("ctrl+BackSpace");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !DatabaseManager::shared().loadFullItem(ids[1]); })) << "the entry was never deleted";
    ASSERT_TRUE(pageUntil("shell.rowIds().length === 4 && badgeText.textContent === 'Deleted'")) << badge();
    EXPECT_EQ(badge(), json({ "Deleted", "Undo" }));
    auto undo = pageJSON("(() => { const r = badgeAction.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()");
    test::xdotool({ "mousemove", "--window", window(), std::to_string(undo[0].get<int>()), std::to_string(undo[1].get<int>()), "click", "1" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return DatabaseManager::shared().loadFullItem(ids[1]).has_value(); })) << "Undo never restored it";
    ASSERT_TRUE(pageUntil("shell.rowIds().length === 5 && shell.selected().id === " + std::to_string(ids[1]))) << page("shell.rowIds()");

    // A split from the preview: the pieces and an undo.
    app->app().performAction("split", lines, { { "delimiter", "\n" } });
    ASSERT_TRUE(pageUntil("badgeText.textContent === 'Split into 2 pieces'")) << badge();
    EXPECT_EQ(badge(), json({ "Split into 2 pieces", "Undo" }));
    EXPECT_EQ(page("shell.rowIds().length"), "7");
    key("Escape");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); }));

    // Three chosen with Ctrl-click; without the queue, Enter pastes the first chosen.
    auto chooseThree = [&] {
        for (auto id : { ids[3], ids[1], ids[2] }) {
            auto chosen = page("document.querySelectorAll('.row.queued').length");
            for (int attempt = 0; attempt < 5 && page("document.querySelectorAll('.row.queued').length") == chosen; ++attempt) {
                clickRow(id, "ctrl");
                pageUntil("document.querySelectorAll('.row.queued').length !== " + chosen, 3s);
            }
        }
        ASSERT_EQ(pageJSON("[...document.querySelectorAll('.row.queued .queue-number')].map((el) => el.closest('.row').dataset.id + ':' + el.textContent)"),
            json({ std::to_string(ids[1]) + ":2", std::to_string(ids[2]) + ":3", std::to_string(ids[3]) + ":1" }));
        EXPECT_EQ(page("search.readOnly"), "true");
    };
    show(7);
    chooseThree();
    key("Return");
    EXPECT_EQ(entryEndsWith("entry 4"), "text entry 4");
    EXPECT_TRUE(clipboard::PasteQueueManager::shared().queue().empty());

    // With the queue, Enter starts it with the three in the order chosen.
    FeatureFlags::shared().setFeatureFlag(FeatureFlag::MultipasteQueue, true);
    show(7);
    chooseThree();
    key("Return");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return clipboard::PasteQueueManager::shared().queue().size() == 3; })) << "no queue started";
    std::vector<std::int64_t> queued;
    for (const auto& item : clipboard::PasteQueueManager::shared().queue())
        queued.push_back(item.id);
    EXPECT_EQ(queued, (std::vector<std::int64_t> { ids[3], ids[1], ids[2] }));
}

TEST_F(ClipboardListPageTest, ATitleTypedThenLeftForAWhileIsSavedByAClickIntoAnotherProgram)
{
    auto id = stored(text("the quarterly numbers", Clock::now() - 1min));
    startApp(true);
    show(1);
    key("ctrl+r");
    ASSERT_TRUE(pageUntil("document.activeElement && document.activeElement.classList.contains('rename-field')"));
    test::xdotool({ "type", "Numbers for Q3" });
    ASSERT_TRUE(pageUntil("document.activeElement.value === 'Numbers for Q3'"));
    // The person stops to think, then clicks into the other program.
    test::runMainLoopUntil([] { return false; }, 3s);
    test::xdotool({ "mousemove", "--window", test::helperWindow(helperLog), "10", "10", "click", "1" });
    EXPECT_TRUE(test::runMainLoopUntil([&] { return DatabaseManager::shared().loadFullItem(id)->customTitle == "Numbers for Q3"; }))
        << "the title was lost";
}

// The first open after launch, with the page loaded before it or loading as
// the window comes up: letters typed at once land in the search field, with
// no click or window switch of the person's first.
TEST_F(ClipboardListPageTest, TheFirstOpenTakesTypedLettersIntoTheSearch)
{
    for (bool loadedFirst : { true, false }) {
        SCOPED_TRACE(loadedFirst ? "page loaded before the first open" : "page loading as the window comes up");
        DatabaseManager::shared().insert(text("alpha note", Clock::now() - 10s));
        DatabaseManager::shared().insert(text("beta note", Clock::now() - 20s));
        auto folder = home.path() / "apps" / "clipboard";
        app = std::make_unique<Controller>(folder, Controller::Style::Popup, kind, "clipboard");
        if (loadedFirst) {
            app->startApp();
            ASSERT_TRUE(test::runMainLoopUntil([&] { return app->pageReady() && !app->isShowingFallback(); }, 60s))
                << "the page never got ready";
        }
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto front = core::env().platform().application().frontmostApplication();
            return front && front->processId == helper;
        })) << "the entry never got the keyboard";
        test::xdotool({ "mousemove", "5", "5" });
        app->showApp({ 700, 500 });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return app->window().isKey(); }, 30s)) << "the window never took the keyboard";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return app->pageReady() && !app->isShowingFallback(); }, 60s))
            << "the page never got ready";
        ASSERT_TRUE(pageUntil("shell.rowIds().length >= 2")) << page("document.body.innerText");
        test::xdotool({ "type", "beta" });
        EXPECT_TRUE(pageUntil("search.value === 'beta'")) << page("search.value") << " " << page("document.activeElement.tagName");
        key("Escape");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); })) << "Esc left the window open";
        app.reset();
        std::filesystem::remove_all(folder);
    }
}

TEST_F(ClipboardListPageTest, ALongListOpensOnItsFirstPageAndTakesTheRestWithoutMovingTheViewOrLosingAKey)
{
    auto now = Clock::now();
    auto pinned = stored(text("pinned long ago", noonDaysAgo(6)));
    DatabaseManager::shared().pinItem(pinned);
    // entry 0 is the newest; three copies an hour, over two days and more.
    std::vector<std::int64_t> ids(150);
    for (int i = 149; i >= 0; --i)
        ids[i] = stored(text("entry " + std::to_string(i), now - std::chrono::minutes(20 * i)));
    auto whole = json::array();
    for (auto id : ids)
        whole.push_back(id);
    whole.push_back(pinned);
    auto number = [](std::int64_t id) { return std::to_string(id); };

    startApp(false);
    // The page's calls for the rest wait while "holding"; the open notes the rows it drew with its first frame.
    page("window.holding = true; window.held = []; const rest = zelk.itemsFrom;"
         " zelk.itemsFrom = (...args) => window.holding ? new Promise((resolve) => window.held.push(() => resolve(rest(...args))))"
         " : rest(...args);"
         " window.release = () => { window.holding = false; window.held.splice(0).forEach((go) => go()); return 0; };"
         " window.commands = 0; zelk.on('command', () => { window.commands += 1; });"
         // Set after each key typed in the search, this fires after the page's own search timer of the same key.
         " search.addEventListener('input', () => { window.searchDue = false; clearTimeout(window.dueTimer);"
         " window.dueTimer = setTimeout(() => { window.searchDue = true; }, 150); });"
         " zelk.on('open', () => { const ids = shell.rowIds(); window.firstRows = ids.length;"
         " window.filled = shell.rowFor(ids[ids.length - 1]).getBoundingClientRect().bottom >= list.getBoundingClientRect().bottom; }); 0");
    const size_t firstPage = 1 + clipboard::ItemList::kFirstOthers;

    // Scrolled to the pinned entry at the first page's end, the view stays
    // on it while the rest is drawn above it, and it stays chosen.
    show(firstPage);
    EXPECT_LT(std::stoul(page("window.firstRows")), firstPage) << "a screenful first, the rest of the first page after the frame";
    EXPECT_EQ(page("window.filled"), "true") << "the first frame's rows fill the list";
    page("shell.select(" + number(pinned) + ", false); list.scrollTop = list.scrollHeight; 0");
    auto top = page("Math.round(shell.rowFor(" + number(pinned) + ").getBoundingClientRect().top)");
    ASSERT_TRUE(pageUntil("window.held.length === 1")) << "the rest was never asked for";
    page("release()");
    ASSERT_TRUE(pageUntil("shell.rowIds().length === " + std::to_string(whole.size()))) << page("shell.rowIds().length");
    EXPECT_EQ(pageJSON("shell.rowIds()"), whole);
    EXPECT_EQ(page("Math.round(shell.rowFor(" + number(pinned) + ").getBoundingClientRect().top)"), top);
    EXPECT_EQ(page("shell.selected().id"), number(pinned));
    EXPECT_EQ(pageJSON("[...document.querySelectorAll('#list .key')].map((el) => el.closest('.row').dataset.id + ' ' + el.textContent)"),
        json({ number(ids[0]) + " Ctrl+1", number(ids[1]) + " Ctrl+2", number(ids[2]) + " Ctrl+3", number(ids[3]) + " Ctrl+4",
            number(ids[4]) + " Ctrl+5", number(ids[5]) + " Ctrl+6", number(ids[6]) + " Ctrl+7", number(ids[7]) + " Ctrl+8",
            number(ids[8]) + " Ctrl+9" }));
    // Drawn in pieces, the list reads as the whole list drawn at once, each day's heading once.
    auto pieced = listing();
    page("window.reloaded = false; shell.reload().then(() => { window.reloaded = true; }); 0");
    ASSERT_TRUE(pageUntil("window.reloaded"));
    EXPECT_EQ(listing(), pieced);
    key("Escape");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); }));

    // Down from the first page's last other entry goes to the entry after
    // it in the whole list, which the first page left out.
    page("window.holding = true; 0");
    show(firstPage);
    page("shell.select(" + number(ids[39]) + ", false); window.commands = 0; 0");
    key("Down");
    ASSERT_TRUE(pageUntil("window.commands === 1 && window.held.length === 1")) << page("window.commands");
    page("release()");
    ASSERT_TRUE(pageUntil("shell.rowIds().length === " + std::to_string(whole.size())));
    ASSERT_TRUE(pageUntil("shell.selected().id === " + number(ids[40]))) << page("shell.selected().title");
    key("Escape");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); }));

    // A search typed before the rest came finds what only the rest holds.
    page("window.holding = true; 0");
    show(firstPage);
    test::xdotool({ "type", "entry 149" });
    ASSERT_TRUE(pageUntil("search.value === 'entry 149' && window.searchDue && window.held.length === 1")) << page("search.value");
    page("release()");
    ASSERT_TRUE(pageUntil("JSON.stringify(shell.rowIds()) === '[" + number(ids[149]) + "]'")) << page("shell.rowIds()");
    key("Escape");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); }));
}

TEST_F(ClipboardListPageTest, WithThePinFeatureALongListDrawnInPiecesReadsAsItDrawnWhole)
{
    auto now = Clock::now();
    std::vector<std::int64_t> ids(70);
    for (int i = 69; i >= 0; --i)
        ids[i] = stored(text("entry " + std::to_string(i), now - std::chrono::minutes(30 * i)));
    for (int i : { 3, 65 })
        DatabaseManager::shared().pinItem(ids[i]);
    startApp(true);
    show(ids.size());
    EXPECT_EQ(headers(), json({ "Pinned", "Recent" }));
    auto listed = DatabaseManager::shared().fetchRecentItems(clipboard::ItemList::kLimit);
    auto order = json::array();
    for (const auto& item : listed)
        order.push_back(item.id);
    EXPECT_EQ(pageJSON("shell.rowIds()"), order) << "the pinned entries lead, then the others newest first";
    auto pieced = listing();
    page("window.reloaded = false; shell.reload().then(() => { window.reloaded = true; }); 0");
    ASSERT_TRUE(pageUntil("window.reloaded"));
    EXPECT_EQ(listing(), pieced);
}

} // namespace
