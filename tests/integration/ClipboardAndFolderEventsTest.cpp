#include "bridge/BridgeDispatcher.h"
#include "core/Process.h"
#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "files/FilesFamily.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "registry/ActivityJournal.h"
#include "support/TestPictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// The page notes the kinds of the copies and the folder changes it hears.
constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
window.copied = [];
window.changed = [];
addEventListener('zelk:copied', (event) => window.copied.push(event.detail.kind));
addEventListener('zelk:files', (event) => window.changed.push(event.detail));
zelk.ready();
</script></body></html>)HTML";

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

// An app with Files and Clipboard on and Downloads allowed, in real WebKitGTK
// on the virtual X server's clipboard; other programs copy with xclip.
struct ClipboardAndFolderEventsTest : testing::Test, test::DesktopEnvironment {
    ClipboardAndFolderEventsTest()
        : DesktopEnvironment("app.zelkai.ClipboardEventsTest",
            R"({"CFBundleIdentifier":"app.zelkai.ClipboardEventsTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        bridge::installBridge();
        files::installFilesFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
    }
    ~ClipboardAndFolderEventsTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // What the script returns, as JSON.
    json pageValue(Controller& controller, const std::string& script)
    {
        auto result = test::answerOf([&](test::Completion done) {
            controller.webView().view().callAsyncFunction("return JSON.stringify(await (async () => { " + script + " })());", "{}", std::move(done));
        });
        EXPECT_TRUE(result.has_value()) << script;
        std::optional<std::string> answer;
        if (result)
            answer = result->has_value() ? result->value() : "\"failed\"";
        return answer ? json::parse(json::parse(*answer).get<std::string>()) : json();
    }

    // Another program copies: xclip holds the clipboard until something else takes it.
    void copyWithXclip(const std::string& target, const std::string& bytes)
    {
        auto copier = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard", "-t", target };
        options.standardInput = bytes;
        ASSERT_TRUE(copier->start(options, {}).has_value());
        copiers.push_back(std::move(copier));
    }

    // The clipboard as another program reads it.
    std::string pasteWithXclip()
    {
        return test::outputWhileLooping({ "xclip", "-o", "-selection", "clipboard" });
    }

    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
};

std::string jpegBytes()
{
    return test::encodedPicture(4, 3, 0x2060a0ff, "jpeg");
}

TEST_F(ClipboardAndFolderEventsTest, APageHearsCopiesAndNewFilesAndReadsAndWritesTheClipboard)
{
    auto downloads = home.home() / "Downloads";
    std::filesystem::create_directories(downloads);
    host::ExperienceSettings("notes").setAppSetting("clipboard", std::string("on"));
    host::ExperienceSettings("notes").setAppSetting("files", std::string("on"));
    files::FileHandles handles("notes");
    handles.addAllowedFolder(downloads);

    auto& controller = *host::AppControllers::shared().appController("notes");
    std::filesystem::create_directories(controller.folder());
    std::ofstream(controller.folder() / "index.html") << kPage;
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s));
    auto& watcher = files::FileWatcher::shared();
    watcher.updateFileWatcher();
    ASSERT_TRUE(watcher.isPollingClipboard());

    auto heardKinds = [&](std::size_t count) {
        json kinds;
        test::runMainLoopUntil([&] {
            kinds = pageValue(controller, "return window.copied;");
            return kinds.size() >= count;
        }, 20s);
        return kinds;
    };

    copyWithXclip("UTF8_STRING", "hello from elsewhere");
    EXPECT_EQ(heardKinds(1), json({ "text" }));
    EXPECT_EQ(pageValue(controller, "return await zelk.clipboard.read();"), json({ { "text", "hello from elsewhere" } }));

    copyWithXclip("image/jpeg", jpegBytes());
    EXPECT_EQ(heardKinds(2), json({ "text", "image" }));
    auto picture = pageValue(controller, "return await zelk.clipboard.read();");
    ASSERT_TRUE(picture.contains("image")) << picture;
    EXPECT_EQ(picture.at("image").get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

    copyWithXclip("text/uri-list", "file://" + (downloads / "a.pdf").string() + "\r\nfile://" + (downloads / "b.txt").string() + "\r\n");
    EXPECT_EQ(heardKinds(3), json({ "text", "image", "files" }));
    EXPECT_EQ(pageValue(controller, "return (await zelk.clipboard.read()).files;"), json({ "a.pdf", "b.txt" }));

    EXPECT_EQ(pageValue(controller, "return await zelk.clipboard.write('written by the page');"), true);
    EXPECT_EQ(pasteWithXclip(), "written by the page");
    EXPECT_EQ(pageValue(controller, "return await zelk.clipboard.write({});"), true);
    EXPECT_EQ(pasteWithXclip(), "") << "clearing left the text on the clipboard";

    // A shell saves a file into the allowed folder.
    auto saved = core::runProcess({ { "sh", "-c", "printf report > \"$0\"/report.pdf", downloads.string() } });
    ASSERT_TRUE(saved.has_value() && saved.value().succeeded());
    json changes;
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        changes = pageValue(controller, "return window.changed;");
        return !changes.empty();
    }, 20s));
    // The shell's writes come in one batch.
    ASSERT_EQ(changes.size(), 1u) << changes;
    EXPECT_EQ(changes[0], json({ { "folder", handles.fileIdForPath(downloads) }, { "changed", { "report.pdf" } } }));
    std::vector<std::string> lines;
    for (const auto& entry : registry::ActivityJournal::shared().readActivity(controller, 10))
        lines.push_back(entry.at("text"));
    EXPECT_EQ(lines, std::vector<std::string> { "New in *Downloads*: *report.pdf*" });
}

} // namespace
