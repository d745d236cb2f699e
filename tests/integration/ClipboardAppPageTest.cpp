#include "bridge/BridgeDispatcher.h"
#include "bridge/PageWindowActions.h"
#include "bridge/ShareActions.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/PasteActions.h"
#include "core/Identity.h"
#include "core/Process.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/DefaultHandler.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"
#include "support/WebLinkHandler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardApp;
using clipboard::ClipboardManager;
using clipboard::DatabaseManager;
using Controller = host::HTMLExperienceWindowController;
using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;

// The default for PNG files, keeping each file it is handed.
const test::DefaultHandler viewer("Test Viewer", "image/png", "%f");

struct EveryAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
};

// The list page: it keeps every "capture", "split" and "command" it hears
// and the keys it gets, undoes on the command "undo", drags the entry
// `dragId` when pressed and opens the entry `openId` when clicked. It grew
// from the default page and keeps its marker.
constexpr const char* kPage = R"HTML(<!doctype html>
<!-- zelk-default v9 -->
<html><body style="margin:0">
<div id="row" style="width:100%;height:200px;user-select:none">entry</div>
<script>
window.captures = [];
window.splits = [];
window.commands = [];
window.keys = [];
zelk.on('capture', (detail) => window.captures.push(detail));
zelk.on('split', (detail) => window.splits.push(detail));
zelk.on('command', (detail) => {
  window.commands.push(detail);
  if (detail.name === 'undo') zelk.undo().then((answer) => { window.undone = answer; });
});
document.addEventListener('keydown', (event) => window.keys.push((event.ctrlKey ? 'ctrl+' : '') + event.key));
zelk.ready();
const row = document.getElementById('row');
row.addEventListener('mousedown', () => {
  if (window.dragId === undefined) return;
  zelk.drag(window.dragId).then((answer) => { window.dragAnswer = answer; }, (error) => { window.dragAnswer = String(error); });
});
row.addEventListener('click', () => {
  window.clicks = (window.clicks || 0) + 1;
  if (window.onRowClick) {
    window.onRowClick().then((answer) => { window.clickAnswer = answer; }, (error) => { window.clickAnswer = 'error: ' + error.message; });
    window.onRowClick = undefined;
  }
  if (window.openId === undefined) return;
  zelk.open(window.openId).then((answer) => { window.openAnswer = answer; }, (error) => { window.openAnswer = String(error); });
});
</script></body></html>)HTML";

// The preview page: it keeps what it is shown.
constexpr const char* kPreview = R"HTML(<!doctype html><html><body>
<script>
window.shown = [];
zelk.on('show', (detail) => window.shown.push(detail));
zelk.ready();
</script></body></html>)HTML";

constexpr const char* kOverlay = R"HTML(<!doctype html><html><body>
<script>
window.captures = [];
zelk.on('capture', (detail) => window.captures.push(detail));
</script></body></html>)HTML";

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The clipboard app's window over the real history, with copies made by
// other programs and drops into another program's entry.
struct ClipboardAppPageTest : testing::Test, test::DesktopEnvironment {
    ClipboardAppPageTest()
        : DesktopEnvironment("app.zelkai.ClipboardAppTest",
            R"({"CFBundleIdentifier":"app.zelkai.ClipboardAppTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        paths.temporary = home.path() / "tmp";
        std::filesystem::create_directories(paths.temporary);
        kind.id = "clipboard";
        kind.name = "Clipboard Manager";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<ClipboardApp>(controller, id); };
        host::HostServices::shared().setAccessPolicy(std::make_unique<EveryAccess>());
    }
    ~ClipboardAppPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        // The clipboard manager takes the display's clipboard when it is made.
        bridge::installBridge();
        clipboard::installPasteActions(bridge::BridgeDispatcher::shared());
        bridge::installShareActions(bridge::BridgeDispatcher::shared(), ClipboardManager::shared());
    }

    void TearDown() override
    {
        if (helper)
            test::endProgram(helper);
    }

    // The preview shows the entry; the page then asks for the action.
    void previewAction(Controller& controller, std::int64_t id, const std::string& action)
    {
        if (!controller.window().isVisible())
            show(controller);
        auto shown = in(controller.previewWebView(), "window.shown.length");
        controller.showPreview(id, { 0, 0, 300, 40 });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return in(controller.previewWebView(), "window.shown.length") != shown; }))
            << "the preview never showed #" << id;
        in(controller.previewWebView(), "zelk.previewAction(" + action + "); 0");
    }

    std::unique_ptr<Controller> startApp(bool overlay)
    {
        auto folder = home.path() / "apps" / "clipboard";
        test::writeFile(folder / "index.html", kPage);
        test::writeFile(folder / "app.json", R"({"width": 300, "height": 240})");
        if (overlay)
            test::writeFile(folder / "overlay.html", kOverlay);
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Popup, kind, "clipboard");
        controller->startApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << "the page never got ready";
        if (overlay) {
            EXPECT_TRUE(test::runMainLoopUntil([&] { return in(controller->overlayWebView(), "typeof window.captures") == "\"object\""; }, 30s))
                << "the overlay never loaded";
        }
        return controller;
    }

    void show(Controller& controller)
    {
        controller.showApp({ 700, 500 });
        // On the screen, so that the pointer the test moves is over it.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return test::isOnScreen(controller.window()); })) << "the window never came up";
    }

    static std::string in(host::ZelkWebView& view, const std::string& script) { return test::evaluateInPage(view.view(), script); }
    static json capturesIn(host::ZelkWebView& view) { return json::parse(in(view, "window.captures"), nullptr, false); }

    void copyWithXclip(const std::string& text)
    {
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard" };
        options.standardInput = text;
        auto copier = std::make_unique<core::ChildProcess>(loop);
        ASSERT_TRUE(copier->start(options, {}).has_value());
        copiers.push_back(std::move(copier));
    }

    void xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        test::outputWhileLooping(std::move(arguments));
    }

    std::int64_t stored(const ClipboardItem& item)
    {
        auto id = DatabaseManager::shared().insert(item);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    static ClipboardItem entry(ClipboardItemType type, const std::string& preview)
    {
        ClipboardItem item;
        item.type = type;
        item.preview = preview;
        item.createdAt = std::chrono::system_clock::now();
        return item;
    }

    void startEntryHelper()
    {
        helperLog = home.path() / "entry.log";
        gchar* argv[] = { const_cast<gchar*>(ZELKAI_ENTRY_HELPER), const_cast<gchar*>(helperLog.c_str()), nullptr };
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !helperLines("focus").empty(); })) << "the entry never got the keyboard";
        helperWindow = test::helperWindow(helperLog);
        ASSERT_FALSE(helperWindow.empty());
    }

    std::vector<std::string> helperLines(const std::string& prefix) { return test::helperLines(helperLog, prefix); }

    // The page runs `calls` (an async function's body) on the person's next
    // click on its row: what it answered, or "error: " and the refusal.
    json onClick(Controller& controller, const std::string& calls)
    {
        auto& view = controller.webView();
        in(view, "window.clickAnswer = undefined; window.onRowClick = async () => { " + calls + " }; 0");
        test::clickUntilSeen(std::to_string(controller.window().windowNumber()), 40, 40,
            [&] { return in(view, "window.onRowClick === undefined") == "true"; });
        if (!test::runMainLoopUntil([&] { return in(view, "window.clickAnswer !== undefined") == "true"; }, 60s))
            return "(no answer)";
        return json::parse(in(view, "window.clickAnswer"));
    }

    static std::string clipboardAs(const std::string& target)
    {
        return test::outputWhileLooping({ "xclip", "-o", "-selection", "clipboard", "-t", target });
    }

    registry::ZelkAIApps::Kind kind;
    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
    GPid helper = 0;
    std::filesystem::path helperLog;
    std::string helperWindow;
};

TEST_F(ClipboardAppPageTest, ACopyReachesTheOpenWindowWithThePointerAndTheOverlayAlways)
{
    auto app = startApp(true);
    ClipboardManager::shared().startPolling(ClipboardManager::kFastInterval);
    show(*app);
    // The clipboard calls sit beside the core members of the page's API, in both pages.
    for (auto* view : { &app->webView(), &app->overlayWebView() }) {
        EXPECT_EQ(in(*view, "['items', 'item', 'image', 'search', 'paste', 'pasteQueue', 'copy', 'readImage', 'addItem', 'setText', "
                            "'settings', 'setSetting', 'pin', 'rename', 'setData', 'delete', 'undo', 'invalidateUndo']"
                            ".every((name) => typeof zelk[name] === 'function') && typeof zelk.drag === 'function'"),
            "true");
    }

    auto window = std::to_string(app->window().windowNumber());
    xdotool({ "mousemove", "--window", window, "40", "30" });
    copyWithXclip("first copy");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return capturesIn(app->webView()).size() == 1; }, 30s)) << "the page never heard the copy";
    auto heard = capturesIn(app->webView())[0];
    EXPECT_EQ(heard["item"]["text"], "first copy");
    EXPECT_EQ(heard["item"]["type"], "text");
    EXPECT_FALSE(heard["item"].contains("id"));
    auto frame = app->window().frame();
    auto x = heard["cursor"].value("x", -1), y = heard["cursor"].value("y", -1);
    EXPECT_NEAR(x, 40, 2) << heard;
    EXPECT_NEAR(y, 30, 2) << heard;
    EXPECT_LT(x, frame.width);
    EXPECT_LT(y, frame.height);

    ASSERT_TRUE(test::runMainLoopUntil([&] { return capturesIn(app->overlayWebView()).size() == 1; }));
    auto overlaid = capturesIn(app->overlayWebView())[0];
    EXPECT_EQ(overlaid["item"], heard["item"]);
    // The overlay covers the screen: the pointer is where the window's corner is, plus 40 by 30.
    auto corner = test::geometryOf(app->window().windowNumber());
    EXPECT_NEAR(overlaid["cursor"].value("x", -1), corner.x + 40, 2) << overlaid;
    EXPECT_NEAR(overlaid["cursor"].value("y", -1), corner.y + 30, 2) << overlaid;

    // Closed, the window's page hears nothing; the overlay still does.
    app->closeApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); }));
    copyWithXclip("second copy");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return capturesIn(app->overlayWebView()).size() == 2; }, 30s))
        << "the overlay never heard the copy";
    EXPECT_EQ(capturesIn(app->overlayWebView())[1]["item"]["text"], "second copy");
    EXPECT_EQ(capturesIn(app->webView()).size(), 1u);
}

TEST_F(ClipboardAppPageTest, AnEntryDraggedByItsIdLandsInAnotherProgramsEntry)
{
    startEntryHelper();
    auto text = entry(ClipboardItemType::Text, "dragged entry");
    text.textContent = "dragged entry";
    auto id = stored(text);
    auto app = startApp(false);
    show(*app);
    in(app->webView(), "window.dragId = " + std::to_string(id));

    auto changes = helperLines("text ").size();
    auto window = std::to_string(app->window().windowNumber());
    xdotool({ "mousemove", "--window", window, "40", "40", "mousedown", "1" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return in(app->webView(), "window.dragAnswer === undefined ? null : window.dragAnswer") != "null"; }))
        << "the page never heard back";
    EXPECT_EQ(in(app->webView(), "window.dragAnswer"), "true");
    xdotool({ "mousemove", "--window", helperWindow, "10", "30", "sleep", "0.3", "mousemove", "--window", helperWindow, "20", "30", "sleep",
        "0.3", "mouseup", "1" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return helperLines("text ").size() > changes; })) << "the drop never reached the entry";
    EXPECT_NE(helperLines("text ").back().find("dragged entry"), std::string::npos) << helperLines("text ").back();
}

TEST_F(ClipboardAppPageTest, OpeningAPictureEntryHandsTheViewerAPrivatePNG)
{
    ASSERT_FALSE(viewer.folder().empty());
    auto picture = entry(ClipboardItemType::Image, "Image");
    picture.imageData = test::encodedPicture(12, 8, 0x3366ccff, "jpeg");
    auto id = stored(picture);
    auto app = startApp(false);
    show(*app);
    in(app->webView(), "window.openId = " + std::to_string(id));
    ASSERT_TRUE(test::clickUntilSeen(std::to_string(app->window().windowNumber()), 40, 40,
        [&] { return in(app->webView(), "window.clicks || 0") != "0"; }))
        << "the page never saw the click";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !viewer.received().empty(); }, 30s)) << "the viewer never got the picture";

    std::filesystem::path file = viewer.received().front();
    EXPECT_EQ(file.filename(), "Zelk.png");
    EXPECT_EQ(file.parent_path().parent_path(), paths.temporary / (core::Identity::shared().dataFolderName() + "-items"));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    EXPECT_EQ(test::readFile(file).compare(1, 3, "PNG"), 0);
}

TEST_F(ClipboardAppPageTest, ThePageListsSearchesShowsAndReadsTheHistory)
{
    for (int i = 0; i < 20; ++i) {
        auto pinned = entry(ClipboardItemType::Text, "pinned " + std::to_string(i));
        pinned.textContent = pinned.preview;
        DatabaseManager::shared().pinItem(stored(pinned));
    }
    std::int64_t tagged = 0;
    for (int i = 0; i < 600; ++i) {
        auto text = entry(ClipboardItemType::Text, "entry " + std::to_string(i));
        text.textContent = text.preview;
        tagged = stored(text);
    }
    ASSERT_EQ(DatabaseManager::shared().setItemData(tagged, "tag", R"("work")"), std::nullopt);
    auto wide = entry(ClipboardItemType::Image, "Image");
    wide.imageData = test::encodedPicture(1000, 500, 0x3366ccff);
    auto wideId = stored(wide);
    auto qrFile = home.path() / "qr.png";
    test::outputWhileLooping({ "qrencode", "-s", "6", "-o", qrFile.string(), "https://example.com/qr" });
    ASSERT_TRUE(std::filesystem::exists(qrFile));
    auto qr = entry(ClipboardItemType::Image, "Image");
    qr.imageData = test::readFile(qrFile);
    auto qrId = stored(qr);
    auto app = startApp(false);

    in(app->webView(), "(async () => {"
                       "  const caught = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error.message || error) }));"
                       "  const items = await zelk.items();"
                       "  const r = { count: items.length, pinned: items.filter((i) => i.isPinned).length,"
                       "              tagged: items.filter((i) => i.data).map((i) => [i.id, i.data]),"
                       "              listedImages: items.filter((i) => i.type === 'image').map((i) => i.id) };"
                       "  r.images = await zelk.search('#image');"
                       "  r.all = (await zelk.search(5)).length;"
                       "  r.thumbnail = await zelk.image(" + std::to_string(wideId) + ", 64);"
                       "  r.whole = await zelk.image(" + std::to_string(wideId) + ", 4000);"
                       "  r.qr = await caught(zelk.readImage(" + std::to_string(qrId) + "));"
                       "  r.text = await caught(zelk.readImage(" + std::to_string(tagged) + "));"
                       "  r.none = await caught(zelk.readImage());"
                       "  r.unknown = await caught(zelk.post('Items', { action: 'Items' }));"
                       "  window.results = r;"
                       "})(); 0");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return in(app->webView(), "window.results !== undefined") == "true"; }, 60s));
    auto results = json::parse(in(app->webView(), "window.results"));

    EXPECT_EQ(results["count"], 500);
    EXPECT_EQ(results["pinned"], 20);
    EXPECT_EQ(results["tagged"], json::parse("[[" + std::to_string(tagged) + R"(, {"tag": "work"}]])"));
    EXPECT_EQ(results["images"], results["listedImages"]);
    EXPECT_EQ(results["images"], json({ qrId, wideId }));
    EXPECT_EQ(results["all"], 500);
    EXPECT_EQ(test::dataURLPictureSize(results["thumbnail"].get<std::string>()), std::make_pair(64, 32));
    EXPECT_EQ(test::dataURLPictureSize(results["whole"].get<std::string>()), std::make_pair(1000, 500));
    EXPECT_EQ(results["qr"]["value"]["codes"], json::parse(R"([{"kind": "QR", "value": "https://example.com/qr"}])"));
    EXPECT_EQ(results["text"]["error"], "only images can be read (#" + std::to_string(tagged) + " is not one)");
    EXPECT_EQ(results["none"]["error"], "only images can be read (#? is not one)");
    EXPECT_EQ(results["unknown"]["error"], "unknown action: Items");
}

} // namespace

namespace {

TEST_F(ClipboardAppPageTest, AnEntrySplitFromItsPreviewComesBackWithCtrlZAndOnlyWebPagesAreVisited)
{
    bridge::installPageWindowActions(bridge::BridgeDispatcher::shared(), {});
    const auto& browser = test::webLinkHandler();
    ASSERT_FALSE(browser.folder().empty());
    browser.forget();
    viewer.forget();
    auto lines = entry(ClipboardItemType::Text, "one");
    lines.textContent = "one\ntwo\n\n three \n";
    auto id = stored(lines);
    auto link = entry(ClipboardItemType::Link, "example.org");
    link.textContent = link.linkURL = "https://example.org/visited";
    auto linkId = stored(link);
    test::writeFile(home.path() / "apps" / "clipboard" / "preview.html", kPreview);
    auto app = startApp(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app->previewReady(); }, 30s)) << "the preview page never got ready";

    previewAction(*app, id, "'split', { delimiter: '\\n' }");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return in(app->webView(), "window.splits.length") == "1"; })) << "the page never heard of the split";
    auto split = json::parse(in(app->webView(), "window.splits[0]"));
    EXPECT_EQ(split["sourceId"], id);
    EXPECT_EQ(split["count"], 3);
    std::vector<std::string> pieces;
    for (const auto& created : split["createdIds"])
        pieces.push_back(DatabaseManager::shared().loadFullItem(created.get<std::int64_t>())->textContent.value_or("?"));
    EXPECT_EQ(pieces, (std::vector<std::string> { "one", "two", "three" }));

    // Ctrl+Z is the page's command while the split can be taken back, then the page's key.
    auto window = std::to_string(app->window().windowNumber());
    xdotool({ "windowactivate", "--sync", window });
    xdotool({ "key", "ctrl+z" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return in(app->webView(), "window.undone !== undefined") == "true"; }))
        << "the page never got the command: " << in(app->webView(), "window.commands");
    EXPECT_EQ(json::parse(in(app->webView(), "window.commands")), json::parse(R"([{"name": "undo"}])"));
    EXPECT_EQ(json::parse(in(app->webView(), "window.undone")), json::array());
    for (const auto& created : split["createdIds"])
        EXPECT_FALSE(DatabaseManager::shared().loadFullItem(created.get<std::int64_t>()));
    EXPECT_TRUE(DatabaseManager::shared().loadFullItem(id));
    EXPECT_EQ(in(app->webView(), "window.keys.includes('ctrl+z')"), "false");
    xdotool({ "key", "ctrl+z" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return in(app->webView(), "window.keys.includes('ctrl+z')") == "true"; }))
        << "with nothing to undo the key never reached the page";
    EXPECT_EQ(in(app->webView(), "window.commands.length"), "1");

    // A file address is not opened; the window closes all the same.
    auto picture = home.path() / "picture.png";
    test::writeFile(picture, test::encodedPicture(4, 4, 0x3366ccff));
    auto fileAddress = "file://" + picture.string();
    previewAction(*app, linkId, "'visit', { url: '" + fileAddress + "' }");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app->window().isVisible(); })) << "the window stayed open";
    previewAction(*app, linkId, "'visit'");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !browser.received().empty(); }, 30s)) << "the browser never got the link";
    EXPECT_EQ(browser.received(), std::vector<std::string> { "https://example.org/visited" });
    EXPECT_FALSE(app->window().isVisible());
    EXPECT_TRUE(viewer.received().empty()) << "the file was opened";
}

} // namespace

namespace {

TEST_F(ClipboardAppPageTest, APagePastesCopiesAndAnnotatesEntriesRightAfterTheClick)
{
    startEntryHelper();
    auto note = entry(ClipboardItemType::Text, "pasted words");
    note.textContent = "pasted words";
    auto noteId = stored(note);
    auto picture = entry(ClipboardItemType::Image, "Image");
    picture.imageData = test::textPicture("Meeting notes");
    auto pictureId = stored(picture);
    auto app = startApp(false);
    show(*app);
    auto id = std::to_string(noteId);

    auto annotated = onClick(*app, "return [await zelk.setData(" + id + ", 'tags', ['a', 'b']), await zelk.rename(" + id + ", 'Words')];");
    EXPECT_EQ(annotated, json({ true, true }));
    EXPECT_EQ(DatabaseManager::shared().fetchItemData({ noteId }).at(noteId).at("tags"), R"(["a","b"])");
    EXPECT_EQ(DatabaseManager::shared().loadFullItem(noteId)->customTitle, "Words");

    // Copied as a file: another program reads a .txt holding the text.
    EXPECT_EQ(onClick(*app, "return await zelk.copy(" + id + ", { as: 'file' });"), true);
    auto uris = clipboardAs("text/uri-list");
    auto uri = uris.substr(0, uris.find_first_of("\r\n"));
    gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    ASSERT_TRUE(path) << uris;
    std::filesystem::path file(path);
    g_free(path);
    EXPECT_EQ(file.extension(), ".txt");
    EXPECT_EQ(test::readFile(file), "pasted words");

    // A picture copied as its text; a format name is exact.
    EXPECT_EQ(onClick(*app, "return await zelk.copy(" + std::to_string(pictureId) + ", { as: 'text' });"), true);
    EXPECT_EQ(clipboardAs("UTF8_STRING"), "Meeting notes");
    EXPECT_EQ(onClick(*app, "return await zelk.copy(" + id + ", { as: 'File' });"), R"(error: unknown format "File" (use "file" or "text"))");

    // Pasted as it is into the program the app was summoned from.
    auto changes = helperLines("text ").size();
    EXPECT_EQ(onClick(*app, "return await zelk.paste(" + id + ");"), true);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return helperLines("text ").size() > changes; })) << "the paste never reached the entry";
    EXPECT_NE(helperLines("text ").back().find("pasted words"), std::string::npos) << helperLines("text ").back();
    EXPECT_FALSE(app->window().isVisible());
}

} // namespace
