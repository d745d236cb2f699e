#include "host/HostTestSupport.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/ShareActions.h"
#include "host/AppAccessPolicy.h"
#include "host/AppBundleIdentifier.h"
#include "host/ClipboardItem.h"

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using platform::fake::FakeEventMonitors;
using Open = platform::fake::FakeDesktopApps::Open;
using test::fake;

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

// Item 1 is a text with a link, item 2 a file without one, item 3 has nothing
// to share, item 4 is a picture shared as its file.
class ItemsApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    bool hasItem(std::int64_t id) const override { return id >= 1 && id <= 4; }
    std::optional<host::SharedItem> itemDetails(std::int64_t id) const override
    {
        if (id == 1)
            return host::SharedItem { "first item", std::nullopt, std::nullopt };
        if (id == 2)
            return host::SharedItem { std::nullopt, std::filesystem::path("/tmp/report.pdf"), std::nullopt };
        if (id == 4)
            return host::SharedItem { std::nullopt, std::filesystem::path("/tmp/picture.png"), "PNG bytes" };
        return std::nullopt;
    }
    std::optional<std::string> itemFileURL(std::int64_t id) const override
    {
        if (id == 1)
            return "https://example.org/item/1";
        if (id == 4)
            return "file:///tmp/picture.png";
        return std::nullopt;
    }
};

// The clipboard as the share menu's Copy writes it.
struct RecordingClipboard final : host::PasteboardWriter {
    void copyToPasteboard(const host::ClipboardItem& item) override
    {
        if (item.type == host::ClipboardItemType::File)
            copied.push_back("file " + item.filePath.value_or("(none)") + (item.textContent ? " with text" : ""));
        else if (item.type == host::ClipboardItemType::Image)
            copied.push_back("picture " + item.imageData.value_or("(none)"));
        else
            copied.push_back(item.textContent.value_or(""));
    }
    void postCommandV() override { }
    std::vector<std::string> copied;
};

struct ShareActionsTest : testing::Test {
    ShareActionsTest()
    {
        test::writeFile(folder / "index.html", "<p>app</p>");
        host::HostServices::shared().setAccessPolicy(std::make_unique<InternetPolicy>(internet));
        bridge::installBridge();
        bridge::installShareActions(bridge::BridgeDispatcher::shared(), clipboard);
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<ItemsApp>(controller, id); };
        apps().installed = { { "org.example.Writer", "Writer" }, { "test-handler", "Test Handler" } };
        apps().declared = { { "org.example.Writer", { "x-scheme-handler/https" } }, { "test-handler", { "x-scheme-handler/https" } } };
        controller = std::make_unique<Controller>(folder, Controller::Style::Popup, kind, "sample");
        controller->startApp();
        env.loop.runUntilIdle();
        controller->setPageReady(true);
        controller->flushReadyWaiters();
        controller->showApp({ 100, 100 });
        controller->window().setFrame({ 100, 300, 300, 600 });
        env.loop.runUntilIdle();
    }

    platform::fake::FakePlatform& platform() { return env.platform; }
    platform::fake::FakeDesktopApps& apps() { return env.platform.apps; }

    std::string post(host::ZelkWebView& view, nlohmann::json body)
    {
        auto reply = fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntilIdle();
        return reply->answered ? reply->value : "(no answer)";
    }
    std::string post(nlohmann::json body) { return post(controller->webView(), std::move(body)); }

    void click() { platform().keyboard.pressMouse(FakeEventMonitors::Button::Left, controller->window().windowNumber()); }

    test::TestEnvironment env;
    std::filesystem::path folder = env.home.path() / "apps" / "sample";
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::shared_ptr<bool> internet = std::make_shared<bool>(false);
    RecordingClipboard clipboard;
    std::unique_ptr<Controller> controller;
};

const std::string kLinkSentence = "open needs an item id or a link like https://… (file:, javascript: and data: links are not allowed)";
const std::string kAccessSentence
    = "without Access › Internet, open only works right after the person clicks or presses a key: ask with `ACCESS: internet — why`";
const std::string kSchemeSentence
    = "open takes only http:, https: and mailto: links unless the person clicked or pressed a key just before";
const std::string kShareSentence = "share only works right after the person clicks or presses a key";

TEST_F(ShareActionsTest, OpenChecksTheAppThenTheLinkThenTheGate)
{
    struct Case {
        const char* what;
        nlohmann::json body;
        bool clicked;
        bool internet;
        std::string answer;
        std::optional<Open> opened;
    };
    for (const auto& c : std::vector<Case> {
             { "capital javascript", { { "url", "JAVASCRIPT:alert(1)" } }, true, true, kLinkSentence, std::nullopt },
             { "capital file", { { "url", "FILE:///etc/passwd" } }, true, true, kLinkSentence, std::nullopt },
             { "data", { { "url", "data:text/html,<b>x</b>" } }, true, true, kLinkSentence, std::nullopt },
             { "about", { { "url", "about:blank" } }, true, true, kLinkSentence, std::nullopt },
             { "a bare word", { { "url", "example" } }, true, true, kLinkSentence, std::nullopt },
             { "no link", nlohmann::json::object(), true, true, kLinkSentence, std::nullopt },
             { "a mistyped link", { { "url", 5 } }, true, true, kLinkSentence, std::nullopt },
             { "mail after a click", { { "url", "mailto:a@example.org" } }, true, false, "true", Open { "mailto:a@example.org" } },
             { "web after a click", { { "url", "https://example.org/a" } }, true, false, "true", Open { "https://example.org/a" } },
             { "no click, no Internet", { { "url", "https://example.org/a" } }, false, false, kAccessSentence, std::nullopt },
             { "Internet, no click", { { "url", "https://example.org/a" } }, false, true, "true", Open { "https://example.org/a" } },
             { "Internet, mail", { { "url", "MAILTO:a@example.org" } }, false, true, "true", Open { "MAILTO:a@example.org" } },
             { "Internet, own scheme", { { "url", "zelkai://x" } }, false, true, kSchemeSentence, std::nullopt },
             { "own scheme after a click", { { "url", "zelkai://x" } }, true, false, "true", Open { "zelkai://x" } },
             { "app not found before the link", { { "url", "javascript:x" }, { "app", "Nothing Here" } }, true, true,
                 "app not found: Nothing Here", std::nullopt },
             { "a name that climbs out", { { "url", "https://a.org" }, { "app", "../x" } }, true, true, "app not found: ../x",
                 std::nullopt },
             { "a name with a folder", { { "url", "https://a.org" }, { "app", "a/b" } }, true, true, "app not found: a/b", std::nullopt },
             { "an item", { { "id", 1 } }, true, false, "true", Open { "https://example.org/item/1" } },
             { "an item without a link", { { "id", 2 } }, true, false, "#2 can't be opened", std::nullopt },
             { "an unknown item", { { "id", 9 } }, true, false, "false", std::nullopt },
         }) {
        *internet = c.internet;
        controller->showApp({ 100, 100 });
        if (c.clicked)
            click();
        auto body = c.body;
        body["action"] = "open";
        auto opens = apps().opened.size();
        EXPECT_EQ(post(body), c.answer) << c.what;
        if (c.opened) {
            ASSERT_EQ(apps().opened.size(), opens + 1) << c.what;
            EXPECT_EQ(apps().opened.back(), *c.opened) << c.what;
            EXPECT_FALSE(controller->window().isVisible()) << c.what << ": the main page's window goes first";
        } else {
            EXPECT_EQ(apps().opened.size(), opens) << c.what;
            EXPECT_TRUE(controller->window().isVisible()) << c.what;
        }
        env.loop.advanceBy(3s);
    }
}

TEST_F(ShareActionsTest, ALinkThatNothingOpensAnswersFalse)
{
    click();
    apps().opensLinks = false;
    EXPECT_EQ(post({ { "action", "open" }, { "url", "https://example.org" } }), "false");
}

TEST_F(ShareActionsTest, ANamedProgramIsFoundByIdRunningWindowOrEntryName)
{
    apps().running = {
        platform::RunningApplication { 10, false, std::nullopt, "Nameless", 5 },
        platform::RunningApplication { 11, false, "org.example.Viewer", "Picture Viewer", 6 },
    };
    apps().installed["org.example.Viewer"] = "Image Viewer";
    apps().declared["org.example.Viewer"] = { "x-scheme-handler/https" };
    struct Case {
        const char* name;
        std::optional<std::string> id;
    };
    for (const auto& c : std::vector<Case> {
             { "org.example.Writer", "org.example.Writer" },
             { "org.example.Writer.desktop", "org.example.Writer" },
             { "picture viewer", "org.example.Viewer" },
             { "PICTURE VIEWER.app", "org.example.Viewer" },
             { "writer.app", "org.example.Writer" },
             { "Test Handler", "test-handler" },
             // A running program without an entry: the installed names come next.
             { "Nameless", std::nullopt },
             { ".app", std::nullopt },
             { "", std::nullopt },
             { "../test-handler", std::nullopt },
             { "apps/test-handler", std::nullopt },
         }) {
        EXPECT_EQ(host::appBundleIdentifier(c.name), c.id) << c.name;
    }

    click();
    EXPECT_EQ(post({ { "action", "open" }, { "url", "https://example.org/a" }, { "app", "Picture Viewer.app" } }), "(no answer)")
        << "answered once the desktop reports back";
    ASSERT_EQ(apps().opened.back(), (Open { "https://example.org/a", "org.example.Viewer" }));
    apps().finishOpen();
    env.loop.runUntilIdle();

    controller->showApp({ 100, 100 });
    click();
    auto& view = controller->webView();
    auto reply = fake(view).postMessage("zelk",
        test::pageMessage({ { "action", "open" }, { "url", "https://example.org/b" }, { "app", "writer" } }, view.pageKey()));
    apps().finishOpen("Failed to execute child process “writer” (No such file or directory)");
    env.loop.runUntilIdle();
    EXPECT_EQ(reply->value, "couldn't open: Failed to execute child process “writer” (No such file or directory)");
}

TEST_F(ShareActionsTest, TheBackgroundPageOpensWithInternetAndLeavesTheWindow)
{
    test::writeFile(folder / "background.js", "zelk.on('tick', () => {});");
    bridge::installBackgroundRunner();
    controller->clearWebCache();
    env.loop.runUntilIdle();
    auto* background = controller->backgroundWebView();
    ASSERT_NE(background, nullptr);
    controller->showApp({ 100, 100 });

    EXPECT_EQ(post(*background, { { "action", "open" }, { "url", "https://example.org/a" } }), kAccessSentence);
    click();
    EXPECT_EQ(post(*background, { { "action", "open" }, { "url", "https://example.org/a" } }), "true") << "the person clicked";
    EXPECT_TRUE(controller->window().isVisible());
    env.loop.advanceBy(3s);
    *internet = true;
    EXPECT_EQ(post(*background, { { "action", "open" }, { "url", "https://example.org/b" } }), "true");
    EXPECT_TRUE(controller->window().isVisible()) << "the background page leaves the window alone";
    EXPECT_EQ(apps().opened.size(), 2u);
}

TEST_F(ShareActionsTest, ATestRunWritesLinesAndOpensNothing)
{
    std::string hundred;
    for (int i = 0; i < 10; ++i)
        hundred += "0123456789";
    apps().installed["org.example.Viewer"] = "Viewer";
    apps().declared["org.example.Viewer"] = { "x-scheme-handler/https" };
    apps().installed["net-evil"] = "Net Evil";
    controller->armTest("Writer");
    struct Case {
        bool internet;
        nlohmann::json body;
        std::string answer;
        std::string line;
    };
    for (const auto& c : std::vector<Case> {
             { false, { { "action", "open" }, { "url", "https://example.org/a" } }, kAccessSentence,
                 "open https://example.org/a: refused (no Access › Internet and no click or key just before)" },
             { true, { { "action", "open" }, { "url", "https://example.org/a" } }, "true", "open https://example.org/a" },
             { true, { { "action", "open" }, { "url", "https://example.org/a" }, { "app", "viewer.app" } }, "true",
                 "open https://example.org/a in viewer.app" },
             { true, { { "action", "open" }, { "url", "https://example.org/a" }, { "app", "net-evil" } }, "net-evil doesn't open https: links",
                 "open https://example.org/a in net-evil: refused (net-evil doesn't open https: links)" },
             { true, { { "action", "open" }, { "url", "zelkai://x" } }, kSchemeSentence,
                 "open zelkai://x: refused (not a web or mail link and no click or key just before)" },
             { true, { { "action", "open" }, { "id", 2 } }, "true", "open #2" },
             { true, { { "action", "open" }, { "url", "javascript:x" } }, kLinkSentence, "" },
             { false, { { "action", "share" }, { "text", hundred } }, "true",
                 "share text: " + hundred.substr(0, 60) + " (opens the system Share menu)" },
             { false, { { "action", "share" }, { "id", 1 } }, "true", "share #1 (opens the system Share menu)" },
             { false, { { "action", "share" }, { "id", 3 } }, "nothing to share in #3", "" },
         }) {
        *internet = c.internet;
        auto lines = controller->testLog().size();
        EXPECT_EQ(post(c.body), c.answer) << c.body;
        if (c.line.empty()) {
            EXPECT_EQ(controller->testLog().size(), lines) << c.body;
        } else {
            ASSERT_EQ(controller->testLog().size(), lines + 1) << c.body;
            EXPECT_EQ(controller->testLog().back(), c.line) << c.body;
        }
    }
    EXPECT_TRUE(apps().opened.empty());
    EXPECT_TRUE(apps().menus.empty());
    EXPECT_EQ(controller->frontmostAppInfo(), (nlohmann::json { { "name", "Writer" }, { "bundleId", "org.example.Writer" } }));
}

// A page with Internet access alone tries to start any installed program
// through open's `app`: a desktop entry's Exec is any command.
TEST_F(ShareActionsTest, OpenWithAnAppTakesOnlyEntriesThatOpenTheLinkRightAfterThePersonsInput)
{
    const std::string kPersonSentence = "open with an app only works right after the person clicks or presses a key in the app, "
                                        "or opens it with its shortcut";
    apps().installed["net-evil"] = "Net Evil";
    apps().declared["net-evil"] = { "application/x-evil" };
    apps().installed["org.example.Mail"] = "Mail";
    apps().declared["org.example.Mail"] = { "x-scheme-handler/mailto" };
    apps().installed["org.example.Viewer"] = "Viewer";
    apps().declared["org.example.Viewer"] = { "image/png" };
    apps().fileTypes["file:///tmp/picture.png"] = "image/png";
    *internet = true;
    struct Case {
        const char* what;
        nlohmann::json body;
        std::optional<core::Duration> clickedAgo;
        std::string answer;
    };
    for (const auto& c : std::vector<Case> {
             { "no click", { { "url", "https://example.org/a" }, { "app", "net-evil" } }, std::nullopt, "net-evil doesn't open https: links" },
             { "a click", { { "url", "https://example.org/a" }, { "app", "net-evil" } }, 0s, "net-evil doesn't open https: links" },
             { "by its name", { { "url", "https://example.org/a" }, { "app", "Net Evil" } }, 0s, "Net Evil doesn't open https: links" },
             { "its own type as a scheme", { { "url", "x-evil:run" }, { "app", "net-evil" } }, 0s, "net-evil doesn't open x-evil: links" },
             { "mail to a web program", { { "url", "mailto:a@example.org" }, { "app", "org.example.Writer" } }, 0s,
                 "org.example.Writer doesn't open mailto: links" },
             { "a file to a mail program", { { "id", 4 }, { "app", "org.example.Mail" } }, 0s, "org.example.Mail doesn't open this kind of file" },
             { "declared, no click", { { "url", "https://example.org/a" }, { "app", "org.example.Writer" } }, std::nullopt, kPersonSentence },
             { "declared, clicked 6 s ago", { { "url", "https://example.org/a" }, { "app", "org.example.Writer" } }, 6s, kPersonSentence },
             { "declared, clicked 4 s ago", { { "url", "https://example.org/a" }, { "app", "org.example.Writer" } }, 4s, "true" },
             { "mail", { { "url", "mailto:a@example.org" }, { "app", "org.example.Mail" } }, 0s, "true" },
             { "a file of its type", { { "id", 4 }, { "app", "org.example.Viewer" } }, 0s, "true" },
         }) {
        env.loop.advanceBy(10s);
        controller->showApp({ 100, 100 });
        if (c.clickedAgo) {
            click();
            env.loop.advanceBy(*c.clickedAgo);
        }
        auto body = c.body;
        body["action"] = "open";
        auto opens = apps().opened.size();
        EXPECT_EQ(post(body), c.answer == "true" ? "(no answer)" : c.answer) << c.what;
        if (c.answer == "true") {
            ASSERT_EQ(apps().opened.size(), opens + 1) << c.what;
            apps().finishOpen();
            env.loop.runUntilIdle();
        } else {
            EXPECT_EQ(apps().opened.size(), opens) << c.what;
        }
    }
}

TEST_F(ShareActionsTest, ShareNeedsAThingAndAClickJustBefore)
{
    struct Case {
        nlohmann::json body;
        std::string answer;
    };
    for (const auto& c : std::vector<Case> {
             { { { "id", 3 } }, "nothing to share in #3" },
             { { { "text", "" } }, "share needs an item id or a text" },
             { { { "text", std::string(1'000'001, 'a') } }, "share needs an item id or a text" },
             { nlohmann::json::object(), "share needs an item id or a text" },
             { { { "text", "hello" } }, kShareSentence },
         }) {
        auto body = c.body;
        body["action"] = "share";
        EXPECT_EQ(post(body), c.answer) << body.dump().substr(0, 60);
    }
    click();
    env.loop.advanceBy(3s);
    EXPECT_EQ(post({ { "action", "share" }, { "text", "hello" } }), kShareSentence) << "clicked 3 s ago";
    EXPECT_TRUE(apps().menus.empty());
}

TEST_F(ShareActionsTest, TheMenuComesUpAtThePointerAndAChoiceClosesTheWindow)
{
    platform().app.pointer = { 150, 800 };
    click();
    EXPECT_EQ(post({ { "action", "share" }, { "text", "hello" } }), "true");
    ASSERT_EQ(apps().menus.size(), 1u);
    EXPECT_EQ(apps().menus[0].view, &controller->webView().view());
    EXPECT_EQ(apps().menus[0].point, (platform::Point { 50, 100 })) << "in the page, from its top-left corner";
    EXPECT_EQ(apps().lastMenuTitles(), (std::vector<std::string> { "Copy", "Email…" }));
    EXPECT_TRUE(controller->window().isVisible()) << "a dismissed menu leaves the window";
    apps().choose("Copy");
    EXPECT_EQ(clipboard.copied, std::vector<std::string> { "hello" });
    EXPECT_FALSE(controller->window().isVisible());

    controller->showApp({ 100, 100 });
    click();
    EXPECT_EQ(post({ { "action", "share" }, { "id", 2 } }), "true");
    EXPECT_EQ(apps().lastMenuTitles(), (std::vector<std::string> { "Copy", "Email…" }));
    apps().choose("Copy");
    EXPECT_EQ(clipboard.copied.back(), "file /tmp/report.pdf") << "the file itself goes on the clipboard";
    EXPECT_FALSE(controller->window().isVisible());

    controller->showApp({ 100, 100 });
    click();
    EXPECT_EQ(post({ { "action", "share" }, { "id", 2 } }), "true");
    apps().choose("Email…");
    ASSERT_EQ(apps().mails.size(), 1u);
    EXPECT_EQ(apps().mails[0].attachment, std::filesystem::path("/tmp/report.pdf"));
    EXPECT_FALSE(apps().mails[0].body);
    EXPECT_FALSE(controller->window().isVisible());

    controller->showApp({ 100, 100 });
    click();
    EXPECT_EQ(post({ { "action", "share" }, { "id", 1 } }), "true");
    apps().choose("Email…");
    EXPECT_EQ(apps().mails.back().body, "first item");

    // A picture is copied as the picture and mailed as its file.
    for (const char* choice : { "Copy", "Email…" }) {
        controller->showApp({ 100, 100 });
        click();
        EXPECT_EQ(post({ { "action", "share" }, { "id", 4 } }), "true");
        EXPECT_EQ(apps().lastMenuTitles(), (std::vector<std::string> { "Copy", "Email…" }));
        apps().choose(choice);
    }
    EXPECT_EQ(clipboard.copied.back(), "picture PNG bytes");
    EXPECT_EQ(apps().mails.back().attachment, std::filesystem::path("/tmp/picture.png"));
}

} // namespace
