#include "clipboard/ClipboardAppFixture.h"
#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardCapture.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/FeatureFlags.h"
#include "recognition/GreyBitmap.h"
#include "clipboard/HistoryFixture.h"
#include "clipboard/PasteActions.h"
#include "core/Base64.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "host/AppRemoval.h"
#include "host/HTMLExperiencePanel.h"
#include "support/PageEvents.h"
#include "support/TestPictures.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardApp;
using clipboard::DatabaseManager;
using Controller = host::HTMLExperienceWindowController;
using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;
using platform::fake::FakeEventMonitors;
using test::entry;
using test::fake;
using test::kCreated;
using test::textEntry;

unsigned modeOf(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::filesystem::path pathOfURI(const std::string& uri)
{
    constexpr std::string_view scheme = "file://";
    return uri.rfind(scheme, 0) == 0 ? std::filesystem::path(uri.substr(scheme.size())) : std::filesystem::path();
}

// A clipboard app over a fresh history, its window on the fake desktop.
struct ClipboardAppTest : test::ClipboardAppFixture {};

TEST_F(ClipboardAppTest, AnEntrysPageFormHoldsWhatItHasAndLeavesOutWhatItLacks)
{
    const json base = {
        { "id", 7 },
        { "title", "preview" },
        { "preview", "preview" },
        { "type", "text" },
        { "isPinned", false },
        { "createdAt", "2026-12-12T12:53:43Z" },
    };
    std::string thousand, fifteenHundred;
    for (int i = 0; i < 1500; ++i)
        (i < 1000 ? thousand : fifteenHundred) += "é";
    fifteenHundred = thousand + fifteenHundred;

    struct Case {
        const char* name;
        ClipboardItem item;
        json more;
    };
    auto untitled = textEntry("hi");
    untitled.customTitle = "";
    auto titled = textEntry("hi");
    titled.customTitle = "Greeting";
    titled.isPinned = true;
    auto colour = textEntry("#ff6363");
    auto link = entry(ClipboardItemType::Link);
    link.textContent = "#ff6363";
    link.linkURL = "https://a.example/docs";
    link.sourceApp = "Browser";
    link.sourceURL = "https://a.example/";
    auto picture = entry(ClipboardItemType::Image);
    picture.imageData = test::encodedPicture(2, 2, 0xff0000ff);
    auto file = entry(ClipboardItemType::File);
    file.filePath = "/home/someone/report.pdf";
    const Case cases[] = {
        { "an empty custom title shows the preview", untitled, { { "preview", "hi" }, { "title", "hi" }, { "text", "hi" } } },
        { "a custom title is the title", titled, { { "preview", "hi" }, { "title", "Greeting" }, { "isPinned", true }, { "text", "hi" } } },
        { "1500 characters are cut to 1000", textEntry(fifteenHundred), { { "preview", fifteenHundred }, { "title", fifteenHundred }, { "text", thousand } } },
        { "1000 characters stay", textEntry(thousand), { { "preview", thousand }, { "title", thousand }, { "text", thousand } } },
        { "a colour text", colour, { { "preview", "#ff6363" }, { "title", "#ff6363" }, { "text", "#ff6363" }, { "color", "#FF6363" } } },
        { "a link whose text is a colour has no colour", link,
            { { "type", "link" }, { "text", "#ff6363" }, { "linkURL", "https://a.example/docs" }, { "sourceApp", "Browser" },
                { "sourceURL", "https://a.example/" } } },
        { "a picture has no text", picture, { { "type", "image" } } },
        { "a file", file, { { "type", "file" }, { "filePath", "/home/someone/report.pdf" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = c.item;
        item.id = 7;
        auto expected = base;
        expected.update(c.more);
        EXPECT_EQ(ClipboardApp::itemPageForm(item), expected);
    }
}

TEST_F(ClipboardAppTest, ThePageStateListsTheEntriesTheFlagsAndTheSearchIcon)
{
    start();
    app().reloadItems();
    auto empty = app().pageState();
    EXPECT_EQ(empty["items"], json::array());
    EXPECT_EQ(empty["more"], false);
    EXPECT_FALSE(app().hasContent());
    EXPECT_EQ(empty["flags"], (json { { "helpMessages", true }, { "multipasteQueue", true }, { "showPreview", false } }));

    const auto& icon = empty["icons"]["search"];
    EXPECT_EQ(icon.value("width", 0), 13);
    EXPECT_EQ(icon.value("height", 0), 13);
    auto url = icon.value("url", "");
    constexpr std::string_view prefix = "data:image/png;base64,";
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    auto png = core::decodeBase64(url.substr(prefix.size()));
    ASSERT_TRUE(png);
    auto drawn = recognition::GreyBitmap::fromImageData(*png);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->width, 26);
    EXPECT_EQ(drawn->height, 26);
    EXPECT_LT(*std::min_element(drawn->pixels.begin(), drawn->pixels.end()), 128) << "the glass is drawn";

    clipboard::FeatureFlags::shared().setFeatureFlag(clipboard::FeatureFlag::HelpMessages, false);
    test::writeFile(folder / "preview.html", "<p>preview</p>");
    auto older = store(textEntry("older"));
    auto newer = store(textEntry("newer"));
    auto pinned = textEntry("pinned");
    pinned.isPinned = true;
    auto pinnedId = store(pinned);
    app().reloadItems();
    auto state = app().pageState();
    EXPECT_TRUE(app().hasContent());
    EXPECT_EQ(state["flags"], (json { { "helpMessages", false }, { "multipasteQueue", true }, { "showPreview", true } }));
    ASSERT_EQ(state["items"].size(), 3u);
    EXPECT_EQ(state["more"], false) << "three entries are the whole list";
    EXPECT_EQ(state["items"][0]["id"], pinnedId);
    EXPECT_EQ(state["items"][1]["id"], newer);
    EXPECT_EQ(state["items"][2]["id"], older);
    EXPECT_EQ(state["items"][1], ClipboardApp::itemPageForm(*history().loadFullItem(newer)));
}

TEST_F(ClipboardAppTest, ACopyReachesTheOpenWindowAndTheOverlayWithThePointer)
{
    struct Case {
        const char* name;
        bool windowOpen;
        bool overlay;
    };
    const Case cases[] = {
        { "open, no overlay", true, false },
        { "open, with an overlay", true, true },
        { "closed, with an overlay", false, true },
        { "closed, no overlay", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "overlay.html");
        if (c.overlay)
            test::writeFile(folder / "overlay.html", "<p>overlay</p>");
        start();
        ASSERT_EQ(controller->hasOverlay(), c.overlay);
        controller->window().setFrame({ 100, 200, 400, 500 });
        if (c.windowOpen)
            controller->window().show();
        env.platform.app.pointer = { 150, 600 };

        auto copied = textEntry("copied");
        copied.sourceApp = "Editor";
        env.notifications.post(clipboard::kClipboardDidCapture, &copied);
        env.notifications.post(clipboard::kClipboardDidCapture, nullptr);

        auto form = ClipboardApp::itemPageForm(copied);
        form.erase("id");
        auto main = captures(controller->webView());
        auto overlay = captures(controller->overlayWebView());
        if (c.windowOpen) {
            json cursor = { { "x", 50 }, { "y", 100 } };
            EXPECT_EQ(main, (std::vector<json> { { { "item", form }, { "cursor", cursor } }, { { "cursor", cursor } } }));
        } else {
            EXPECT_TRUE(main.empty());
        }
        if (c.overlay) {
            // The overlay covers the pointer's screen, 1440 x 900.
            json cursor = { { "x", 150 }, { "y", 300 } };
            EXPECT_EQ(controller->overlayPanel().window().frame(), (platform::Rect { 0, 0, 1440, 900 }));
            EXPECT_EQ(overlay, (std::vector<json> { { { "item", form }, { "cursor", cursor } }, { { "cursor", cursor } } }));
        } else {
            EXPECT_TRUE(overlay.empty());
        }
        EXPECT_TRUE(captures(controller->previewWebView()).empty());
    }
    // A copy after the app is gone reaches nobody.
    controller.reset();
    auto copied = textEntry("later");
    env.notifications.post(clipboard::kClipboardDidCapture, &copied);
}

TEST_F(ClipboardAppTest, ATestWorksOnACopyOfTheHistoryAndLeavesItAsItWas)
{
    std::vector<std::int64_t> pinnedIds, unpinnedIds;
    for (int i = 0; i < 3; ++i) {
        auto item = textEntry("pinned " + std::to_string(i));
        item.isPinned = true;
        pinnedIds.push_back(store(item));
    }
    for (int i = 0; i < 700; ++i)
        unpinnedIds.push_back(store(textEntry("entry " + std::to_string(i))));
    ASSERT_EQ(history().setItemData(unpinnedIds.back(), "tag", "\"work\""), std::nullopt);
    start();
    controller->window().show();
    app().reloadItems();
    auto before = listedIds();

    controller->armTest(std::nullopt);
    app().reloadItems();
    ASSERT_EQ(app().items().size(), 500u);
    EXPECT_EQ(listedIds(), before) << "the 3 pinned entries, then the newest 497";
    EXPECT_EQ(app().sandbox().testData().at(unpinnedIds.back()).at("tag"), "\"work\"");
    auto oldest = unpinnedIds.front();
    EXPECT_FALSE(app().hasItem(oldest)) << "during a test only the copy is searched";

    struct Copy {
        const char* text;
        std::int64_t id;
        ClipboardItemType type;
        const char* preview;
        const char* line;
    };
    const Copy copies[] = {
        { "  hello\nworld", -1, ClipboardItemType::Text, "hello", "simulated copy:   hello\nworld" },
        { "example.org/docs", -2, ClipboardItemType::Link, "example.org/docs", "simulated copy: example.org/docs" },
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.text);
        controller->testCopy(copy.text);
        app().reloadItems();
        const auto& made = app().items()[3];
        EXPECT_EQ(made.id, copy.id) << "first after the pinned ones";
        EXPECT_EQ(made.type, copy.type);
        EXPECT_EQ(made.preview, copy.preview);
        EXPECT_EQ(made.sourceApp, "Simulated app");
        EXPECT_EQ(controller->testLog().back(), copy.line);
        EXPECT_TRUE(app().hasItem(copy.id));
        EXPECT_EQ(captures(controller->webView()).back()["item"]["preview"], copy.preview);
    }
    EXPECT_EQ(app().items()[3].textContent, "https://example.org/docs");
    EXPECT_EQ(app().items()[4].id, -1);
    EXPECT_EQ(app().items()[4].textContent, "  hello\nworld");

    // Pinning in the copy brings the entry to the front; the history keeps it unpinned.
    auto& sandbox = *app().sandbox().items();
    sandbox[10] = clipboard::ClipboardSandbox::modifiedCopy(sandbox[10], { .pinned = true }, std::chrono::system_clock::now() + 1h);
    auto pinnedNow = sandbox[10].id;
    app().sandbox().reorder();
    EXPECT_EQ(app().sandbox().items()->front().id, pinnedNow);
    EXPECT_FALSE(history().loadFullItem(pinnedNow)->isPinned);

    // Arming the test again keeps the copy and its made-up ids.
    controller->armTest(std::nullopt);
    controller->testCopy("third");
    EXPECT_EQ(app().sandbox().items()->size(), 503u);
    EXPECT_EQ(app().sandbox().nextFakeId(), -4);
    app().sandbox().testData()[unpinnedIds.back()]["tag"] = "\"play\"";

    controller->endTest();
    EXPECT_FALSE(app().sandbox().exists());
    EXPECT_TRUE(app().sandbox().testData().empty());
    EXPECT_EQ(listedIds(), before) << "the list shows the stored history again, not the test's entries";
    EXPECT_FALSE(app().hasItem(-1));
    EXPECT_TRUE(app().hasItem(oldest));
    EXPECT_EQ(app().storageUsage()->count, 703);
    EXPECT_FALSE(history().loadFullItem(pinnedNow)->isPinned);
    EXPECT_EQ(history().fetchItemData({ unpinnedIds.back() }).at(unpinnedIds.back()).at("tag"), "\"work\"");

    // Outside a test a pretended copy does nothing.
    auto scripts = fake(controller->webView()).evaluatedScripts.size();
    controller->testCopy("ignored");
    app().simulateCopy("ignored");
    EXPECT_EQ(app().sandbox().nextFakeId(), -4);
    EXPECT_EQ(fake(controller->webView()).evaluatedScripts.size(), scripts);
}

TEST_F(ClipboardAppTest, EntriesBecomeFilesOnlyThePersonCanRead)
{
    start();
    auto titled = textEntry("some text");
    titled.customTitle = "a/b:c";
    auto titledId = store(titled);
    auto plainId = store(textEntry("plain"));
    auto longTitle = textEntry("long");
    longTitle.customTitle = std::string(70, 'x');
    auto longId = store(longTitle);
    auto link = entry(ClipboardItemType::Link);
    link.textContent = "see https://a.example";
    link.linkURL = "https://a.example/";
    auto linkId = store(link);
    auto png = test::encodedPicture(20, 10, 0x3366ccff);
    auto picture = entry(ClipboardItemType::Image);
    picture.imageData = test::encodedPicture(20, 10, 0x3366ccff, "jpeg");
    auto pictureId = store(picture);
    auto file = entry(ClipboardItemType::File);
    file.filePath = (env.home.path() / "report.pdf").string();
    auto fileId = store(file);
    app().reloadItems();

    struct Case {
        const char* name;
        std::int64_t id;
        const char* fileName;
        std::optional<std::string> content;
    };
    const Case cases[] = {
        { "a title with a slash and a colon", titledId, "a-b-c.txt", "some text" },
        { "no title", plainId, "Zelk.txt", "plain" },
        { "a long title", longId, nullptr, "long" },
        { "a picture is written as PNG", pictureId, "Zelk.png", std::nullopt },
    };
    auto root = env.paths.temporary / (core::Identity::shared().dataFolderName() + "-items");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = pathOfURI(app().itemFileURL(c.id).value_or(""));
        auto second = pathOfURI(app().itemFileURL(c.id).value_or(""));
        ASSERT_FALSE(first.empty());
        EXPECT_NE(first.parent_path(), second.parent_path());
        EXPECT_EQ(first.filename(), second.filename());
        EXPECT_EQ(first.parent_path().parent_path(), root);
        EXPECT_EQ(first.filename().string(), c.fileName ? c.fileName : std::string(60, 'x') + ".txt");
        EXPECT_EQ(modeOf(root), 0700u);
        EXPECT_EQ(modeOf(first.parent_path()), 0700u);
        EXPECT_EQ(modeOf(first), 0600u);
        auto written = test::readFile(first);
        if (c.content) {
            EXPECT_EQ(written, *c.content);
        } else {
            auto decoded = recognition::GreyBitmap::fromImageData(written);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->width, 20);
            EXPECT_EQ(written.compare(1, 3, "PNG"), 0);
        }
    }
    auto folders = [&root] {
        return std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator());
    };
    auto made = folders();
    EXPECT_EQ(app().itemFileURL(fileId), "file://" + *file.filePath) << "a file is its own file";
    EXPECT_EQ(app().itemFileURL(linkId), "https://a.example/") << "a link is its address";
    EXPECT_EQ(app().itemFileURL(99), std::nullopt);
    EXPECT_EQ(folders(), made);

    // Shared, a picture goes as its PNG file and as the picture itself.
    auto shared = app().itemDetails(pictureId);
    ASSERT_TRUE(shared && shared->file && shared->picture);
    EXPECT_EQ(shared->file->extension(), ".png");
    EXPECT_EQ(test::readFile(*shared->file), *shared->picture);
    EXPECT_EQ(app().itemDetails(titledId)->text, "some text");
    EXPECT_EQ(app().itemDetails(linkId)->text, "https://a.example/");
    EXPECT_EQ(app().itemDetails(fileId)->file, std::filesystem::path(*file.filePath));
    auto notAnAddress = entry(ClipboardItemType::Link);
    notAnAddress.textContent = "not an address";
    EXPECT_EQ(app().itemDetails(store(notAnAddress))->text, "not an address");
    EXPECT_EQ(app().itemDetails(99), std::nullopt);
}

TEST_F(ClipboardAppTest, AnEntryIsDraggedByItsIdAsWhatItHolds)
{
    start();
    controller->setPageReady(true);
    controller->flushReadyWaiters();
    controller->showApp({ 100, 100 });
    env.loop.runUntilIdle();
    auto text = textEntry("dragged words");
    text.customTitle = "Words";
    auto textId = store(text);
    auto link = entry(ClipboardItemType::Link, "a.example");
    link.textContent = "https://a.example/";
    link.linkURL = "https://a.example/";
    auto linkId = store(link);
    auto picture = entry(ClipboardItemType::Image);
    picture.imageData = test::encodedPicture(500, 250, 0x3366ccff);
    auto pictureId = store(picture);
    auto file = entry(ClipboardItemType::File);
    file.filePath = (env.home.path() / "report.pdf").string();
    auto fileId = store(file);
    app().reloadItems();

    const std::string holdSentence
        = "drag only works while the person holds the mouse button down on the item (call it from mousedown or mousemove)";
    EXPECT_EQ(post({ { "action", "drag" }, { "id", 99 } }), "item #99 is not available");
    EXPECT_EQ(post({ { "action", "drag" }, { "id", textId } }), holdSentence);

    env.platform.keyboard.pressMouse(FakeEventMonitors::Button::Left, controller->window().windowNumber());
    env.platform.drags.leftButtonDown = true;
    for (auto id : { textId, linkId, pictureId, fileId })
        EXPECT_EQ(post({ { "action", "drag" }, { "id", id } }), "true") << id;
    const auto& drags = env.platform.drags.drags;
    ASSERT_EQ(drags.size(), 4u);
    EXPECT_EQ(drags[0].item.text, "dragged words");
    EXPECT_EQ(drags[0].item.image.badgeText, "Words");
    EXPECT_EQ(drags[1].item.uri, "https://a.example/");
    EXPECT_EQ(drags[1].item.image.badgeText, "a.example");
    ASSERT_TRUE(drags[2].item.file);
    EXPECT_EQ(drags[2].item.file->extension(), ".png");
    EXPECT_EQ(drags[2].item.image.png, test::readFile(*drags[2].item.file));
    EXPECT_EQ(drags[2].item.image.width, 96);
    EXPECT_EQ(drags[2].item.image.height, 48);
    EXPECT_EQ(drags[3].item.file, std::filesystem::path(*file.filePath));
    EXPECT_EQ(drags[3].item.image.iconOfFile, std::filesystem::path(*file.filePath));

    // A test run only notes the drag, of the test's own entries too.
    controller->armTest(std::nullopt);
    controller->testCopy("made in the test");
    EXPECT_EQ(post({ { "action", "drag" }, { "id", -1 } }), "true");
    EXPECT_EQ(controller->testLog().back(), "drag #-1 out of the window (the person drops it in another app)");
    EXPECT_EQ(post({ { "action", "drag" }, { "id", fileId } }), "true");
    EXPECT_EQ(drags.size(), 4u);
}

TEST_F(ClipboardAppTest, TheMainWindowsFiguresAndResetCoverTheWholeHistory)
{
    start();
    auto pinned = textEntry("kept?");
    pinned.isPinned = true;
    auto pinnedId = store(pinned);
    store(textEntry("one"));
    ASSERT_EQ(history().setItemData(pinnedId, "tag", "1"), std::nullopt);
    app().reloadItems();
    auto usage = host::appDataUsage(*controller);
    EXPECT_EQ(usage.documents, 2);
    EXPECT_EQ(usage.bytes, static_cast<std::int64_t>(std::filesystem::file_size(historyFile())));
    EXPECT_GT(usage.bytes, 0);

    // A reset during a test empties the stored history, not the test's copy.
    controller->armTest(std::nullopt);
    host::clearAppData(*controller);
    EXPECT_EQ(host::appDataUsage(*controller).documents, 0);
    EXPECT_TRUE(history().fetchRecentItems(500).empty());
    EXPECT_TRUE(history().fetchItemData({ pinnedId }).empty());
    EXPECT_TRUE(app().items().empty());
    EXPECT_EQ(test::sqlite3(historyFile(), "SELECT COUNT(*) FROM items;"), "0\n");
}

TEST_F(ClipboardAppTest, ANewAppGetsTheListPageAndIsOfferedTheReadyMadeFeatures)
{
    std::filesystem::remove(folder / "index.html");
    start();
    controller->ensureAppFolder();
    auto page = test::readFile(folder / "index.html");
    EXPECT_EQ(page.substr(0, page.find('\n', page.find('\n') + 1) + 1), "<!doctype html>\n<!-- zelk-default v9 -->\n");
    auto design = test::readFile(folder / "design.css");
    for (const auto* file : { &page, &design })
        EXPECT_EQ(file->find("{{"), std::string::npos) << "a placeholder was left unfilled";
    EXPECT_NE(page.find("href=\".support/system.css\""), std::string::npos);
    EXPECT_LT(page.find(".support/system.css"), page.find("href=\"design.css\""));
    EXPECT_NE(page.find("const api = zelk;"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "preview.html"));

    struct Feature {
        std::string id, name;
        std::optional<std::string> chip;
        std::string icon;
        int order;
        std::set<std::string> files;
    };
    const std::set<std::string> withPreview { "feature.json", "main.js", "preview.js" };
    const Feature expected[] = {
        { "color-dots", "Color dots", std::nullopt, "palette", 50, { "feature.json", "main.js" } },
        { "delete", "Delete", "Delete", "trash-2", 90, withPreview },
        { "multiselect", "Paste several", "Multi-paste", "list-ordered", 30, withPreview },
        { "pin", "Pin", "Pin", "pin", 10, withPreview },
        { "rename", "Rename", "Rename", "square-pen", 20, withPreview },
        { "split", "Split", std::nullopt, "square-scissors", 40, withPreview },
    };
    auto features = app().builtInFiles();
    ASSERT_EQ(features.size(), std::size(expected));
    for (const auto& feature : expected) {
        SCOPED_TRACE(feature.id);
        ASSERT_TRUE(features.count(feature.id));
        std::set<std::string> files;
        for (const auto& [name, text] : features.at(feature.id)) {
            files.insert(name);
            if (name.ends_with(".js")) {
                EXPECT_NE(text.find("{{api}}"), std::string::npos) << name << " does not reach the page's API object";
            }
        }
        EXPECT_EQ(files, feature.files);
        auto manifest = json::parse(features.at(feature.id).at("feature.json"), nullptr, false);
        ASSERT_TRUE(manifest.is_object());
        EXPECT_EQ(manifest.value("name", ""), feature.name);
        EXPECT_EQ(manifest.contains("chip") ? std::optional(manifest["chip"].get<std::string>()) : std::nullopt, feature.chip);
        EXPECT_EQ(manifest.value("icon", ""), feature.icon);
        EXPECT_EQ(manifest.value("order", 0), feature.order);
        for (const char* key : { "description", "suggestion" })
            EXPECT_FALSE(manifest.value(key, "").empty()) << key;
        // The chips run the builder with the person's words and say when it is
        // done; a new app has no preview page, so they promise nothing there.
        for (const char* key : { "prompt", "ready" }) {
            EXPECT_EQ(manifest.value(key, "").empty(), !feature.chip) << key;
            EXPECT_EQ(manifest.value(key, "").find("preview"), std::string::npos) << key;
        }
    }
    EXPECT_EQ(app().suggestedBuiltIns(), (std::vector<std::string> { "pin", "rename", "delete", "multiselect" }));
}

} // namespace
