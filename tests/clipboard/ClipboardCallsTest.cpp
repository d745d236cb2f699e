#include "clipboard/ClipboardAppFixture.h"

#include "clipboard/BulkPasteSeparatorManager.h"
#include "clipboard/ClipboardCalls.h"
#include "clipboard/ExcludedAppsManager.h"
#include "clipboard/ItemList.h"
#include "clipboard/FeatureFlags.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardCalls;
using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;
using platform::fake::FakeEventMonitors;

struct ClipboardCallsTest : test::ClipboardAppFixture {
    json answer(json body)
    {
        auto text = post(std::move(body));
        auto value = json::parse(text, nullptr, false);
        return value.is_discarded() ? json(text) : value;
    }

    std::int64_t storePicture(int width, int height)
    {
        auto item = test::entry(ClipboardItemType::Image, "Image");
        item.imageData = test::encodedPicture(width, height, 0x3366ccff);
        return store(item);
    }

    // What a page gets from an asynchronous call, once it is answered.
    std::shared_ptr<platform::fake::RecordedReply> postLater(json body)
    {
        auto& view = controller->webView();
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&] { return reply->answered; }, 30s);
        return reply;
    }
};

TEST(ClipboardCallArguments, IdsAreNumbersCutTowardZeroAndAListWithAnythingElseIsEmpty)
{
    struct Case {
        json body;
        std::optional<std::int64_t> id;
    };
    const Case ids[] = {
        { { { "id", 42 } }, 42 },
        { { { "id", 42.9 } }, 42 },
        { { { "id", -3.7 } }, -3 },
        { { { "id", true } }, 1 },
        { { { "id", "42" } }, std::nullopt },
        { { { "id", nullptr } }, std::nullopt },
        { { { "id", json::array({ 1 }) } }, std::nullopt },
        { { { "id", 1e300 } }, std::nullopt },
        { json::object(), std::nullopt },
    };
    for (const auto& c : ids)
        EXPECT_EQ(ClipboardCalls::decodeId(c.body), c.id) << c.body.dump();

    struct ListCase {
        json body;
        std::vector<std::int64_t> ids;
    };
    const ListCase lists[] = {
        { { { "ids", { 3, 1.5, 2 } } }, { 3, 1, 2 } },
        { { { "ids", { 3, "1", 2 } } }, {} },
        { { { "ids", { 3, nullptr } } }, {} },
        { { { "ids", 3 } }, {} },
        { { { "ids", json::array() } }, {} },
        { json::object(), {} },
    };
    for (const auto& c : lists)
        EXPECT_EQ(ClipboardCalls::decodeIds(c.body), c.ids) << c.body.dump();

    struct SideCase {
        json body;
        double side;
    };
    const SideCase sides[] = {
        { { { "maxSide", 64 } }, 64 },
        { { { "maxSide", 0.5 } }, 0.5 },
        { { { "maxSide", 0 } }, 160 },
        { { { "maxSide", -20 } }, 160 },
        { { { "maxSide", std::numeric_limits<double>::quiet_NaN() } }, 160 },
        { { { "maxSide", std::numeric_limits<double>::infinity() } }, 160 },
        { { { "maxSide", "64" } }, 160 },
        { json::object(), 160 },
    };
    for (const auto& c : sides)
        EXPECT_EQ(ClipboardCalls::decodeMaxSide(c.body), c.side) << c.body.dump();
}

TEST_F(ClipboardCallsTest, ItemsSearchAndItemReadTheListThePageLoaded)
{
    std::vector<std::int64_t> pinned, pictures;
    for (int i = 0; i < 3; ++i) {
        auto item = test::textEntry("pinned " + std::to_string(i));
        item.isPinned = true;
        pinned.push_back(store(item));
    }
    for (int i = 0; i < 600; ++i) {
        if (i % 100 == 0)
            pictures.push_back(storePicture(4, 4));
        else
            store(test::textEntry("entry " + std::to_string(i)));
    }
    auto tagged = store(test::textEntry("tagged"));
    ASSERT_EQ(history().setItemData(tagged, "tag", R"({"color":"red"})"), std::nullopt);
    start();

    auto list = answer({ { "action", "items" } });
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 500u) << "every pinned entry, then the newest others";
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(list[i]["isPinned"].get<bool>());
    EXPECT_EQ(list[3]["id"], tagged);
    EXPECT_EQ(list[3]["data"], json({ { "tag", { { "color", "red" } } } }));
    EXPECT_FALSE(list[4].contains("data"));
    EXPECT_EQ(app().items().size(), 500u);

    // The picture entries still in the list, newest first.
    auto images = answer({ { "action", "search" }, { "query", "#image" } });
    std::vector<std::int64_t> listedPictures;
    for (const auto& form : list)
        if (form["type"] == "image")
            listedPictures.push_back(form["id"]);
    ASSERT_FALSE(listedPictures.empty());
    EXPECT_EQ(images, json(listedPictures));
    for (const json& query : { json(""), json(7), json(nullptr) }) {
        auto all = answer({ { "action", "search" }, { "query", query } });
        ASSERT_EQ(all.size(), 500u) << query.dump();
        EXPECT_EQ(all[0], list[0]["id"]);
    }
    auto missing = answer({ { "action", "search" } });
    EXPECT_EQ(missing.size(), 500u);

    // A copy made since the page loaded the list is found once it loads it again.
    auto later = store(test::textEntry("a later copy"));
    EXPECT_EQ(answer({ { "action", "search" }, { "query", "later copy" } }), json::array());
    answer({ { "action", "items" } });
    EXPECT_EQ(answer({ { "action", "search" }, { "query", "later copy" } }), json::array({ later }));

    auto one = answer({ { "action", "item" }, { "id", static_cast<double>(tagged) + 0.4 } });
    EXPECT_EQ(one["id"], tagged);
    EXPECT_EQ(one["data"]["tag"]["color"], "red");
    EXPECT_EQ(answer({ { "action", "item" }, { "id", 999999 } }), nullptr);
    EXPECT_EQ(answer({ { "action", "item" }, { "id", std::to_string(tagged) } }), nullptr);
    EXPECT_EQ(post({ { "action", "Items" } }), "unknown action: Items");
}

TEST_F(ClipboardCallsTest, AnOpenSendsTheFirstPageAndItemsFromTheRestOfThatList)
{
    for (int i = 0; i < 2; ++i) {
        auto item = test::textEntry("pinned " + std::to_string(i));
        item.isPinned = true;
        store(item);
    }
    std::vector<std::int64_t> entries;
    for (int i = 0; i < 600; ++i)
        entries.push_back(store(test::textEntry("entry " + std::to_string(i))));
    start();
    auto whole = answer({ { "action", "items" } });
    ASSERT_EQ(whole.size(), 500u);
    auto slice = [&whole](size_t from, size_t end) { return json(std::vector<json>(whole.begin() + from, whole.begin() + end)); };

    // An open reads and sends every pinned entry and the newest 40 others.
    app().reloadItems();
    EXPECT_FALSE(app().list().isComplete());
    auto state = app().pageState();
    const size_t first = 2 + clipboard::ItemList::kFirstOthers;
    EXPECT_EQ(state["items"], slice(0, first));
    EXPECT_EQ(state["more"], true);
    auto list = state["list"];
    ASSERT_TRUE(list.is_number_unsigned()) << state["list"];

    struct Case {
        const char* name;
        json body;
        size_t from, end;
        bool more;
    };
    const Case pieces[] = {
        { "a piece", { { "from", first }, { "count", 100 } }, first, first + 100, true },
        { "the rest without a count", { { "from", first + 100 } }, first + 100, 500, false },
        { "a count past the end", { { "from", 450 }, { "count", 100 } }, 450, 500, false },
        { "a count of zero is the rest", { { "from", 498 }, { "count", 0 } }, 498, 500, false },
        { "from past the end", { { "from", 900 } }, 500, 500, false },
        { "a negative from is the start", { { "from", -3 }, { "count", 2 } }, 0, 2, true },
    };
    for (const auto& c : pieces) {
        SCOPED_TRACE(c.name);
        auto body = c.body;
        body["action"] = "itemsFrom";
        body["list"] = list;
        auto piece = answer(body);
        EXPECT_EQ(piece["items"], slice(c.from, c.end));
        EXPECT_EQ(piece["more"], c.more);
    }
    for (const json& other : { json(list.get<std::uint64_t>() + 1), json(std::to_string(list.get<std::uint64_t>())), json(nullptr) })
        EXPECT_EQ(answer({ { "action", "itemsFrom" }, { "from", first }, { "list", other } }), nullptr) << other;

    // Search right after an open finds the entries its first page left out.
    app().reloadItems();
    EXPECT_EQ(answer({ { "action", "search" }, { "query", "entry 200" } }), json::array({ entries[200] }));
    EXPECT_EQ(answer({ { "action", "itemsFrom" }, { "from", first }, { "list", list } }), nullptr) << "the list was read again";

    // A copy made after the first page was read moves the rest down by one:
    // no entry comes twice, and none before the end is missed.
    app().reloadItems();
    state = app().pageState();
    store(test::textEntry("a later copy"));
    auto rest = answer({ { "action", "itemsFrom" }, { "from", first }, { "list", state["list"] } });
    auto ids = json::array();
    for (const auto& form : state["items"])
        ids.push_back(form["id"]);
    for (const auto& form : rest["items"])
        ids.push_back(form["id"]);
    auto expected = json::array();
    for (size_t i = 0; i < 499; ++i)
        expected.push_back(whole[i]["id"]);
    EXPECT_EQ(ids, expected);
}

TEST_F(ClipboardCallsTest, ImageAnswersAThumbnailNeverLargerThanThePicture)
{
    auto picture = storePicture(1000, 500);
    auto text = store(test::textEntry("words"));
    start();

    struct Case {
        json body;
        std::pair<int, int> size; // 0 × 0: null
    };
    const Case cases[] = {
        { { { "id", picture }, { "maxSide", 64 } }, { 64, 32 } },
        { { { "id", picture }, { "maxSide", 4000 } }, { 1000, 500 } },
        { { { "id", picture } }, { 160, 80 } },
        { { { "id", picture }, { "maxSide", 0 } }, { 160, 80 } },
        { { { "id", picture }, { "maxSide", -5 } }, { 160, 80 } },
        { { { "id", text }, { "maxSide", 64 } }, { 0, 0 } },
        { { { "maxSide", 64 } }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        auto body = c.body;
        body["action"] = "image";
        auto url = answer(body);
        if (c.size.first == 0) {
            EXPECT_EQ(url, nullptr) << c.body.dump();
            continue;
        }
        ASSERT_TRUE(url.is_string()) << c.body.dump();
        EXPECT_EQ(test::dataURLPictureSize(url.get<std::string>()), c.size) << c.body.dump();
    }
}

TEST_F(ClipboardCallsTest, ReadImageAnswersTextAndCodesAndRefusesWhatIsNoPicture)
{
    auto qrFile = env.home.path() / "qr.png";
    core::ProcessOptions qrencode;
    qrencode.arguments = { "qrencode", "-s", "6", "-o", qrFile.string(), "https://example.com/a" };
    ASSERT_TRUE(core::runProcess(qrencode).has_value());
    auto qr = test::entry(ClipboardItemType::Image, "Image");
    qr.imageData = test::readFile(qrFile);
    auto qrId = store(qr);
    auto text = store(test::textEntry("words"));
    auto broken = test::entry(ClipboardItemType::Image, "Image");
    broken.imageData = "not a picture";
    auto brokenId = store(broken);
    start();

    auto read = postLater({ { "action", "readImage" }, { "id", qrId } });
    ASSERT_TRUE(read->answered);
    ASSERT_TRUE(read->resolved) << read->value;
    auto answered = json::parse(read->value);
    EXPECT_EQ(answered["codes"], json::parse(R"([{"kind":"QR","value":"https://example.com/a"}])"));
    EXPECT_TRUE(answered.contains("text"));

    struct Refusal {
        json body;
        const char* sentence;
    };
    const Refusal refusals[] = {
        { { { "id", text } }, "only images can be read (#" },
        { { { "id", brokenId } }, "only images can be read (#" },
        { json::object(), "only images can be read (#? is not one)" },
    };
    for (const auto& c : refusals) {
        auto body = c.body;
        body["action"] = "readImage";
        auto reply = postLater(body);
        ASSERT_TRUE(reply->answered) << c.body.dump();
        EXPECT_FALSE(reply->resolved);
        std::string expected = c.sentence;
        if (c.body.contains("id"))
            expected += std::to_string(c.body["id"].get<std::int64_t>()) + " is not one)";
        EXPECT_EQ(reply->value, expected);
    }

    // During a test the stored picture is still read.
    controller->armTest(std::nullopt);
    auto testRead = postLater({ { "action", "readImage" }, { "id", qrId } });
    ASSERT_TRUE(testRead->resolved) << testRead->value;
    EXPECT_EQ(json::parse(testRead->value)["codes"][0]["kind"], "QR");
}

TEST_F(ClipboardCallsTest, ChangesNeedAClickOrKeyPressOfThePersonInTheLastTwoSeconds)
{
    start();
    controller->window().show();
    const auto& calls = app().calls();
    const char* sentence = "%s only works right after the person clicks or presses a key (in a test: press, e.g. \"click:#tag-button\")";
    auto refusal = [&](const char* action) {
        std::string text = sentence;
        text.replace(text.find("%s"), 2, action);
        return text;
    };
    for (const char* action : { "setData", "addItem", "setText", "rename" })
        EXPECT_EQ(calls.rightAfterInputRefusal(action), refusal(action));

    env.platform.keyboard.pressMouse(FakeEventMonitors::Button::Left, controller->window().windowNumber());
    EXPECT_EQ(calls.rightAfterInputRefusal("rename"), std::nullopt);
    env.loop.advanceBy(1999ms);
    EXPECT_EQ(calls.rightAfterInputRefusal("rename"), std::nullopt);
    env.loop.advanceBy(1ms);
    EXPECT_EQ(calls.rightAfterInputRefusal("rename"), refusal("rename"));

    // In a test run only the test's own presses count.
    controller->armTest(std::nullopt);
    env.platform.keyboard.pressMouse(FakeEventMonitors::Button::Left, controller->window().windowNumber());
    EXPECT_EQ(calls.rightAfterInputRefusal("setData"), refusal("setData"));
    controller->testPress({ "a" }, [](std::vector<std::string>) { });
    EXPECT_EQ(calls.rightAfterInputRefusal("setData"), std::nullopt);
}

TEST_F(ClipboardCallsTest, SettingsAreReadAndChangedWithPlainRefusals)
{
    env.platform.apps.installed = { { "test-editor", "Test Editor" }, { "org.example.Viewer", "Viewer.app" } };
    start();
    auto set = [&](const std::string& name, std::optional<json> value) {
        json body = { { "action", "setSetting" }, { "name", name } };
        if (value)
            body["value"] = *value;
        return post(body);
    };

    struct Case {
        const char* name;
        std::optional<json> value;
        const char* answer;
    };
    const Case cases[] = {
        { "excludedApps", json("Test Editor"), "excludedApps takes a list of app names or bundle ids" },
        { "excludedApps", std::nullopt, "excludedApps takes a list of app names or bundle ids" },
        { "excludedApps", json({ "test-editor", 3 }), "excludedApps takes a list of app names or bundle ids" },
        { "excludedApps", json({ "test-editor", "No Such Program" }), "no installed app called No Such Program" },
        { "bulkPasteSeparator", json("comma"), "bulkPasteSeparator is one of: newline, space, tab, none" },
        { "bulkPasteSeparator", json(1), "bulkPasteSeparator is one of: newline, space, tab, none" },
        { "autopaste", json("yes"), "autopaste takes true or false" },
        { "menuBarIcon", std::nullopt, "menuBarIcon takes true or false" },
        { "theme", json("dark"), "unknown setting theme. Settings: excludedApps, bulkPasteSeparator, autopaste, extractTextFromImages, menuBarIcon" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(set(c.name, c.value), c.answer) << c.name;
    EXPECT_TRUE(clipboard::ExcludedAppsManager::shared().excludedApps().empty()) << "a refused list stores nothing";

    // A program named by its Name and by its id is kept once.
    EXPECT_EQ(set("excludedApps", json({ "Test Editor", "test-editor.desktop", "org.example.Viewer" })), "true");
    EXPECT_EQ(clipboard::ExcludedAppsManager::shared().excludedApps(), (std::vector<std::string> { "test-editor", "org.example.Viewer" }));
    EXPECT_EQ(set("bulkPasteSeparator", json("tab")), "true");
    EXPECT_EQ(set("autopaste", json(true)), "true");
    EXPECT_TRUE(env.defaults.value("feature_auto_queue").get<bool>());

    // A program removed since it was excluded shows the last part of its id.
    env.platform.apps.installed.erase("test-editor");
    env.defaults.set("excluded_app_bundles", json({ "org.example.Viewer", "org.example.Gone", "gone-too" }));
    EXPECT_EQ(answer({ { "action", "settings" } }), json::parse(R"({
        "excludedApps": [{"bundleId": "org.example.Viewer", "name": "Viewer"}, {"bundleId": "org.example.Gone", "name": "Gone"},
                         {"bundleId": "gone-too", "name": "gone-too"}],
        "bulkPasteSeparator": "tab", "autopaste": true, "extractTextFromImages": true, "menuBarIcon": true})"));
    EXPECT_EQ(set("excludedApps", json::array()), "true");
    EXPECT_TRUE(clipboard::ExcludedAppsManager::shared().excludedApps().empty());

    // A test run changes only its own copy and says so in the test log.
    controller->armTest(std::nullopt);
    EXPECT_EQ(set("menuBarIcon", json(false)), "true");
    EXPECT_EQ(controller->testLog().back(), "set menuBarIcon = false");
    EXPECT_EQ(set("excludedApps", json({ "org.example.Viewer" })), "true");
    EXPECT_EQ(controller->testLog().back(), R"(set excludedApps = ["org.example.Viewer"])");
    EXPECT_EQ(set("bulkPasteSeparator", json("none")), "true");
    EXPECT_EQ(controller->testLog().back(), "set bulkPasteSeparator = none");
    auto during = answer({ { "action", "settings" } });
    EXPECT_EQ(during["menuBarIcon"], false);
    EXPECT_EQ(during["bulkPasteSeparator"], "none");
    EXPECT_EQ(during["excludedApps"], json::parse(R"([{"bundleId": "org.example.Viewer", "name": "Viewer"}])"));
    EXPECT_TRUE(clipboard::FeatureFlags::shared().isEnabled(clipboard::FeatureFlag::ShowMenuBarIcon));
    EXPECT_EQ(clipboard::BulkPasteSeparatorManager::shared().current(), clipboard::BulkPasteSeparator::Tab);
    EXPECT_TRUE(clipboard::ExcludedAppsManager::shared().excludedApps().empty());

    controller->endTest();
    EXPECT_EQ(answer({ { "action", "settings" } })["menuBarIcon"], true);
}

TEST_F(ClipboardCallsTest, TheExcludedListSaysWhenProgramsCantBeRecognised)
{
    start();
    EXPECT_FALSE(answer({ { "action", "settings" } }).contains("excludedAppsUnavailable"));
    env.platform.app.otherProgramsRefusalText = "this session shows no other program";
    EXPECT_EQ(answer({ { "action", "settings" } })["excludedAppsUnavailable"],
        "programs can't be recognised in this session, so this list leaves no copy out and copies have no source app");
}

} // namespace
