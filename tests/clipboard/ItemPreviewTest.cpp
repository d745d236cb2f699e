#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/ItemPreview.h"
#include "recognition/GreyBitmap.h"
#include "clipboard/SiteIcons.h"
#include "core/Base64.h"
#include "host/AppAccessPolicy.h"
#include "host/HostServices.h"
#include "support/LogCapture.h"
#include "support/LoopbackListener.h"
#include "support/LongestTurn.h"
#include "support/PageEvents.h"
#include "support/PreviewPayloads.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardApp;
using clipboard::DatabaseManager;
using clipboard::SiteIcons;
using Controller = host::HTMLExperienceWindowController;
using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;
using test::fake;

// The favicon service on the loopback address: the domain names what it answers.
class IconService {
public:
    IconService()
    {
        m_server.Get("/s2/favicons", [this](const httplib::Request& request, httplib::Response& response) {
            auto domain = request.get_param_value("domain");
            {
                std::lock_guard lock(m_mutex);
                m_asked.push_back(request.get_param_value("sz") + " " + domain);
            }
            if (domain == "missing.example") {
                response.status = 404;
                response.set_content(test::encodedPicture(32, 32, 0x00ff00ff), "image/png");
            } else if (domain == "big.example") {
                response.set_content(test::encodedPicture(2000, 2000, 0, "png", true) + std::string(300 * 1024, 'x'), "image/png");
            } else if (domain == "words.example") {
                response.set_content("no picture here", "text/plain");
            } else if (domain == "moved.example") {
                response.set_redirect("/elsewhere/icon.png");
            } else {
                response.set_content(test::encodedPicture(32, 32, 0x3366ccff), "image/png");
            }
        });
        m_server.Get("/elsewhere/icon.png", [this](const httplib::Request&, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                m_asked.push_back("redirected");
            }
            response.set_content(test::encodedPicture(16, 16, 0xcc3300ff), "image/png");
        });
        m_listener.emplace(m_server);
    }
    std::string address() const { return m_listener->address(); }
    // "size domain" of each request, oldest first.
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

std::string information(const std::string& service)
{
    return R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI",)"
           R"("FaviconServiceHost":")"
        + service + R"("})";
}

ClipboardItem entry(ClipboardItemType type, const std::string& preview = "preview")
{
    ClipboardItem item;
    item.type = type;
    item.preview = preview;
    return item;
}

ClipboardItem textEntry(const std::string& text)
{
    auto item = entry(ClipboardItemType::Text, text.substr(0, 20));
    item.textContent = text;
    return item;
}

// The width and height of a PNG data URL's picture; {-1, -1} when it is none.
std::pair<int, int> pictureSize(const json& url)
{
    constexpr std::string_view prefix = "data:image/png;base64,";
    if (!url.is_string() || url.get<std::string>().rfind(prefix, 0) != 0)
        return { -1, -1 };
    auto png = core::decodeBase64(url.get<std::string>().substr(prefix.size()));
    auto drawn = png ? recognition::GreyBitmap::fromImageData(*png) : std::nullopt;
    if (!drawn)
        return { -1, -1 };
    return { drawn->width, drawn->height };
}

// Internet access as the test sets it; every page may load.
struct InternetPolicy final : host::AppAccessPolicy {
    explicit InternetPolicy(std::shared_ptr<bool> internet)
        : internet(std::move(internet))
    {
    }
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind != "internet" || *internet; }
    bool mayLoadPages(const Controller&) const override { return true; }
    std::shared_ptr<bool> internet;
};

// A clipboard app over a fresh history, its window on the fake desktop, the
// favicon service on the loopback address.
struct ItemPreviewTest : testing::Test {
    ItemPreviewTest()
    {
        env.paths.temporary = env.home.path() / "tmp";
        std::filesystem::create_directories(env.paths.temporary);
        kind.id = "clipboard";
        kind.name = "Clipboard Manager";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<ClipboardApp>(controller, id); };
        test::writeFile(folder / "index.html", "<!doctype html>\n<!-- zelk-default v9 -->\n<p>list</p>");
        test::writeFile(folder / "preview.html", "<!doctype html><p>preview</p>");
        bridge::installBridge();
        host::HostServices::shared().setAccessPolicy(std::make_unique<InternetPolicy>(internet));
        controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "clipboard");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    ~ItemPreviewTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void setInternet(bool on) { *internet = on; }

    ClipboardApp& app() { return static_cast<ClipboardApp&>(controller->app()); }

    std::int64_t store(const ClipboardItem& item)
    {
        auto id = DatabaseManager::shared().insert(item);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    json payloadOf(const ClipboardItem& item)
    {
        auto id = store(item);
        app().reloadItems();
        auto payload = preview(id);
        EXPECT_TRUE(payload) << "no payload for " << item.preview;
        return payload.value_or(json());
    }

    std::optional<json> preview(std::int64_t id)
    {
        return test::previewPayloadOf(app(), id, [&](const std::function<bool()>& done) { return env.loop.runUntil(done, std::chrono::seconds(30)); });
    }

    std::vector<json> favicons() { return test::pageEventDetails(fake(controller->previewWebView()).evaluatedScripts, "favicon"); }

    IconService service;
    test::TestEnvironment env { information(service.address()) };
    test::LogCapture log;
    platform::fake::FakeDesktopApps& apps = env.platform.apps;
    std::filesystem::path folder = env.home.path() / "apps" / "clipboard";
    registry::ZelkAIApps::Kind kind;
    std::shared_ptr<bool> internet = std::make_shared<bool>(true);
    std::unique_ptr<Controller> controller;
};

TEST_F(ItemPreviewTest, ThePreviewShowsWhatKindOfEntryItIs)
{
    std::string long5000(5000, 'a'), first1000(1000, 'a');
    auto link = entry(ClipboardItemType::Link);
    link.linkURL = "https://a.example/" + std::string(3000, 'p');
    link.textContent = "the link's text";
    auto linkWithoutAddress = entry(ClipboardItemType::Link);
    linkWithoutAddress.textContent = "plain words";
    auto brokenPicture = entry(ClipboardItemType::Image);
    brokenPicture.imageData = "not a picture";
    auto fileWithoutPath = entry(ClipboardItemType::File);

    const struct {
        const char* name;
        ClipboardItem item;
        json expected;
    } cases[] = {
        { "5000 characters are cut to 1000", textEntry(long5000), { { "kind", "text" }, { "text", first1000 } } },
        { "a hex colour is rgba with its label", textEntry(" #ff6363 "),
            { { "kind", "color" }, { "color", "rgba(255, 99, 99, 1.0)" }, { "colorLabel", "#FF6363" }, { "text", " #ff6363 " } } },
        { "an rgb() colour keeps its text as label", textEntry("rgb(0, 128, 255)"),
            { { "kind", "color" }, { "color", "rgba(0, 128, 255, 1.0)" }, { "colorLabel", "rgb(0, 128, 255)" } } },
        { "code", textEntry("function f() {\n  return 1;\n}"), { { "kind", "code" } } },
        { "a long address is whole", link, { { "kind", "link" }, { "text", *link.linkURL } } },
        { "a link without an address shows its text", linkWithoutAddress, { { "kind", "link" }, { "text", "plain words" } } },
        { "a picture that is none", brokenPicture, { { "kind", "none" } } },
        { "a file without a path", fileWithoutPath, { { "kind", "none" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto payload = payloadOf(c.item);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(payload[key], value) << key;
        EXPECT_FALSE(payload.contains("image"));
        EXPECT_FALSE(payload.contains("fileIcon"));
        EXPECT_EQ(payload["type"], ClipboardApp::itemPageForm(c.item)["type"]) << "the page form is kept";
    }

    // The list's page form of the colour keeps its hex value.
    auto colour = textEntry("#ff6363");
    colour.id = store(colour);
    EXPECT_EQ(ClipboardApp::itemPageForm(colour)["color"], "#FF6363");
    EXPECT_EQ(preview(colour.id).value()["color"], "rgba(255, 99, 99, 1.0)");
    EXPECT_EQ(preview(424242), std::nullopt);
}

TEST_F(ItemPreviewTest, PicturesAreDrawnAtMost520WithTheirOwnSize)
{
    const struct {
        int width, height;
        std::pair<int, int> drawn;
    } sizes[] = {
        { 2000, 1000, { 520, 260 } },
        { 100, 50, { 100, 50 } },
        { 333, 1000, { 173, 520 } },
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        auto picture = entry(ClipboardItemType::Image);
        picture.imageData = test::encodedPicture(size.width, size.height, 0x336699ff, "jpeg");
        auto payload = payloadOf(picture);
        EXPECT_EQ(payload["kind"], "image");
        EXPECT_EQ(payload["image"]["width"], size.width);
        EXPECT_EQ(payload["image"]["height"], size.height);
        EXPECT_EQ(pictureSize(payload["image"]["url"]), size.drawn);
    }

    // A file with a picture's extension, in capitals, is shown as the picture
    // while it exists and by its icon once it is gone.
    apps.fileIcon = test::encodedPicture(96, 96, 0x888888ff);
    auto path = env.home.path() / "Shot.PNG";
    test::writeFile(path, test::encodedPicture(40, 30, 0xff0000ff));
    auto file = entry(ClipboardItemType::File);
    file.filePath = path.string();
    auto id = store(file);
    auto shown = preview(id).value();
    EXPECT_EQ(shown["kind"], "image");
    EXPECT_EQ(shown["fileName"], "Shot.PNG");
    EXPECT_EQ(pictureSize(shown["image"]["url"]), std::make_pair(40, 30));
    EXPECT_FALSE(shown.contains("fileIcon"));
    EXPECT_TRUE(apps.fileIconRequests.empty());

    std::filesystem::remove(path);
    auto gone = preview(id).value();
    EXPECT_EQ(gone["kind"], "file");
    EXPECT_EQ(gone["fileName"], "Shot.PNG");
    EXPECT_FALSE(gone.contains("image"));
    EXPECT_EQ(pictureSize(gone["fileIcon"]), std::make_pair(96, 96));
    ASSERT_EQ(apps.fileIconRequests.size(), 1u);
    EXPECT_EQ(apps.fileIconRequests[0], std::make_pair(path, 96));

    // No icon drawn: none sent.
    apps.fileIcon.reset();
    EXPECT_FALSE(preview(id).value().contains("fileIcon"));
}

TEST_F(ItemPreviewTest, AFileNamedLikeAPictureIsReadOffTheMainLoopWithinALimit)
{
    apps.fileIcon = test::encodedPicture(96, 96, 0x888888ff);
    auto pipe = env.home.path() / "x.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto huge = env.home.path() / "huge.png";
    test::writeFile(huge, test::encodedPicture(40, 30, 0xff0000ff));
    std::filesystem::resize_file(huge, clipboard::ItemPreview::kLargestPictureFile + 1);
    auto folder = env.home.path() / "folder.png";
    std::filesystem::create_directories(folder);
    // Each is shown by its icon, at once: nothing waits on a pipe nobody writes.
    for (const auto& path : { pipe, huge, folder }) {
        auto file = entry(ClipboardItemType::File);
        file.filePath = path.string();
        auto payload = payloadOf(file);
        EXPECT_EQ(payload["kind"], "file") << path;
        EXPECT_EQ(pictureSize(payload["fileIcon"]), std::make_pair(96, 96)) << path;
        EXPECT_FALSE(payload.contains("image")) << path;
    }

    // A picture that takes long to draw is drawn on a worker: the loop turns meanwhile.
    auto large = env.home.path() / "large.png";
    test::writeFile(large, test::encodedPicture(6000, 6000, 0x336699ff));
    auto file = entry(ClipboardItemType::File);
    file.filePath = large.string();
    auto id = store(file);
    app().reloadItems();
    std::optional<std::optional<json>> payload;
    app().previewPayload(id, [&](std::optional<json> answer) { payload.emplace(std::move(answer)); });
    // The loop looks at the condition between its tasks: a long turn is a task that held it.
    test::LongestTurn turns;
    ASSERT_TRUE(env.loop.runUntil([&] {
        turns.look();
        return payload.has_value();
    }, 60s));
    ASSERT_TRUE(*payload);
    EXPECT_EQ((**payload)["kind"], "image");
    EXPECT_EQ((**payload)["image"]["width"], 6000);
    EXPECT_LT(turns.longest(), 100ms);
}

TEST_F(ItemPreviewTest, TheSourceIsTheFileManagerASiteOrAProgram)
{
    const std::string managerIcon = test::encodedPicture(28, 28, 0x0000ffff);
    const std::string editorIcon = test::encodedPicture(28, 28, 0x00ff00ff);
    apps.installed = { { "org.example.Files", "Files" }, { "code", "Visual Studio Code" } };
    apps.defaultEntries["inode/directory"] = "org.example.Files";
    apps.icons = { { "org.example.Files", managerIcon }, { "code", editorIcon } };
    auto iconURL = [](const std::string& png) { return "data:image/png;base64," + core::encodeBase64(png); };

    auto fileAndLink = entry(ClipboardItemType::File);
    fileAndLink.filePath = "/tmp/report.pdf";
    fileAndLink.linkURL = "https://www.news.example/a";
    auto link = entry(ClipboardItemType::Link);
    link.linkURL = "https://www.News.example/a";
    link.sourceURL = "https://other.example/";
    auto page = textEntry("from a page");
    page.sourceURL = "https://localhost/";
    page.sourceApp = "Browser";
    auto noHost = entry(ClipboardItemType::Link);
    noHost.linkURL = "news.example/page";
    auto program = textEntry("from a program");
    program.sourceApp = "Visual Studio Code";
    auto unknownProgram = textEntry("from elsewhere");
    unknownProgram.sourceApp = "Gone Program";
    const struct {
        const char* name;
        ClipboardItem item;
        json source;
    } cases[] = {
        { "a file comes from the file manager", fileAndLink, { { "kind", "file" }, { "name", "Files" }, { "icon", iconURL(managerIcon) } } },
        { "the link before the page", link, { { "kind", "url" }, { "name", "news" }, { "url", "https://www.News.example/a" } } },
        { "a host without dots is its own name", page, { { "kind", "url" }, { "name", "localhost" }, { "url", "https://localhost/" } } },
        { "an address without a host", noHost, { { "kind", "url" }, { "name", "" }, { "url", "news.example/page" } } },
        { "a program with its icon", program, { { "kind", "app" }, { "name", "Visual Studio Code" }, { "icon", iconURL(editorIcon) } } },
        { "a program not installed", unknownProgram, { { "kind", "app" }, { "name", "Gone Program" } } },
        { "nothing known", textEntry("who knows"), { { "kind", "unknown" } } },
    };
    setInternet(false);
    for (const auto& c : cases)
        EXPECT_EQ(payloadOf(c.item)["source"], c.source) << c.name;
    for (int size : apps.iconSizes)
        EXPECT_EQ(size, 28);

    // Without a file manager the source is still named.
    apps.defaultEntries.clear();
    EXPECT_EQ(payloadOf(fileAndLink)["source"], (json { { "kind", "file" }, { "name", "File manager" } }));
}

TEST_F(ItemPreviewTest, TheButtonsFollowTheirSwitchesAndThePreviewItsWindow)
{
    auto& flags = clipboard::FeatureFlags::shared();
    flags.setFeatureFlag(clipboard::FeatureFlag::ShowDeleteButton, false);
    flags.setFeatureFlag(clipboard::FeatureFlag::SplitTexts, true);
    auto id = store(textEntry("some words"));
    auto payload = preview(id).value();
    EXPECT_EQ(payload["flags"],
        (json { { "pin", flags.isEnabled(clipboard::FeatureFlag::ShowPinButton) },
            { "rename", flags.isEnabled(clipboard::FeatureFlag::ShowRenameButton) }, { "delete", false },
            { "queue", flags.isEnabled(clipboard::FeatureFlag::MultipasteQueue) }, { "split", true } }));
    EXPECT_EQ(payload["flags"]["pin"], true);
    EXPECT_EQ(payload["side"], "right");
    EXPECT_EQ(payload["multiSelect"], false);
    EXPECT_FALSE(payload.contains("data"));

    controller->setPreviewSide(host::PreviewSide::Above);
    controller->setPageHasMultipleSelected(true);
    DatabaseManager::shared().setItemData(id, "tags", R"(["a","b"])");
    DatabaseManager::shared().setItemData(id, "note", "\"hi\"");
    payload = preview(id).value();
    EXPECT_EQ(payload["side"], "above");
    EXPECT_EQ(payload["multiSelect"], true);
    EXPECT_EQ(payload["data"], (json { { "tags", { "a", "b" } }, { "note", "hi" } }));
}

TEST_F(ItemPreviewTest, ASitesIconIsFetchedOnceItIsShownAndRemembered)
{
    auto first = entry(ClipboardItemType::Link);
    first.linkURL = "https://www.news.example/one";
    auto payload = payloadOf(first);
    EXPECT_FALSE(payload["source"].contains("icon")) << "the first payload comes before the icon";
    ASSERT_TRUE(env.loop.runUntil([&] { return !favicons().empty(); })) << "no favicon event";
    EXPECT_EQ(service.asked(), std::vector<std::string> { "32 www.news.example" });
    auto event = favicons().front();
    EXPECT_EQ(event["id"], payload["id"]);
    EXPECT_EQ(pictureSize(event["icon"]), std::make_pair(28, 28));

    // Any entry from the host now carries it, and nothing more is asked.
    auto second = textEntry("copied on the page");
    second.sourceURL = "https://www.news.example/two";
    EXPECT_EQ(payloadOf(second)["source"]["icon"], event["icon"]);
    env.loop.runUntilIdle();
    EXPECT_EQ(service.asked().size(), 1u);
}

TEST_F(ItemPreviewTest, OnlyAPictureAnsweredWhole200BecomesAnIcon)
{
    auto preview = [&](const std::string& host) {
        auto item = entry(ClipboardItemType::Link);
        item.linkURL = "https://" + host + "/";
        return payloadOf(item)["id"];
    };
    // An app kept offline asks nothing: the later request is the only one.
    setInternet(false);
    preview("offline.example");
    setInternet(true);
    for (const auto* host : { "missing.example", "big.example", "words.example" })
        preview(host);
    auto movedId = preview("moved.example");
    ASSERT_TRUE(env.loop.runUntil([&] { return !favicons().empty(); })) << "no favicon event";
    ASSERT_TRUE(env.loop.runUntil([&] { return service.asked().size() == 5; }));
    env.loop.runUntilIdle();
    auto asked = service.asked();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked,
        (std::vector<std::string> { "32 big.example", "32 missing.example", "32 moved.example", "32 words.example", "redirected" }));
    // The refused answers left nothing; the redirected one is the icon of the host asked for.
    auto events = favicons();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["id"], movedId);
    EXPECT_EQ(pictureSize(events[0]["icon"]), std::make_pair(28, 28));
    for (const auto* host : { "missing.example", "big.example", "words.example", "offline.example" })
        EXPECT_EQ(app().siteIcons().cachedIcon(host), std::nullopt) << host;
    EXPECT_TRUE(app().siteIcons().cachedIcon("moved.example"));
}

TEST(SiteIconsTest, TheServiceIsAskedOverHTTPSOnly)
{
    const struct {
        std::string service, host;
        std::optional<std::string> url;
    } cases[] = {
        { "https://icons.example", "news.example", "https://icons.example/s2/favicons?sz=32&domain=news.example" },
        { "https://icons.example/", "www.a.example", "https://icons.example/s2/favicons?sz=32&domain=www.a.example" },
        { "http://127.0.0.1:8080", "a.example", "http://127.0.0.1:8080/s2/favicons?sz=32&domain=a.example" },
        // A decoded host cannot add to the query.
        { "https://icons.example", "a&sz=1#b", "https://icons.example/s2/favicons?sz=32&domain=a%26sz%3D1%23b" },
        { "http://icons.example", "a.example", std::nullopt },
        { "http://localhost:8080", "a.example", std::nullopt },
        { "ftp://icons.example", "a.example", std::nullopt },
        { "", "a.example", std::nullopt },
        { "https://icons.example", "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteIcons::requestURL(c.service, c.host), c.url) << c.service << " " << c.host;
}

} // namespace
