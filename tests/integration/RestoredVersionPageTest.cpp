#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "builder/ProjectVersions.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/VersionActions.h"
#include "platform/WebView.h"
#include "registry/GitRunner.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

constexpr const char* kWorks = "<!doctype html><p>works</p><script>zelk.ready()</script>";
// Throws while it loads, and still says it is ready.
constexpr const char* kThrows = "<!doctype html><p>throws</p><script>throw new Error('tags are undefined')</script>"
                                "<script>zelk.ready()</script>";
// Never says it is ready; the host falls back to its default page and says why.
constexpr const char* kSilent = "<!doctype html><p>silent</p>";

// The "notes" app in real WebKitGTK, its folder a repository of four versions.
struct RestoredVersionPageTest : testing::Test, test::DesktopEnvironment {
    RestoredVersionPageTest()
        : DesktopEnvironment("app.zelkai.RestoredVersionPageTest",
            R"({"CFBundleIdentifier":"app.zelkai.RestoredVersionPageTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        bridge::installBridge();
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
        defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes" }));
        home.setVariable("GIT_CONFIG_NOSYSTEM", "1");
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // Commits the page as a version; its hash.
    std::string commit(builder::ProjectVersions& versions, const std::string& page, const std::string& title)
    {
        test::writeFile(versions.appFolder() / "index.html", page);
        registry::Version::Info info;
        info.description = title;
        auto hash = versions.commitChange(info);
        EXPECT_TRUE(hash.has_value() && hash.value());
        return hash.has_value() && hash.value() ? *hash.value() : "";
    }

    registry::Version::Info restored(const std::string& title)
    {
        registry::Version::Info info;
        info.kind = registry::Version::Kind::Restore;
        info.description = "Restored: " + title;
        return info;
    }
};

TEST_F(RestoredVersionPageTest, ARestoredVersionThatNoLongerWorksIsSaidPlainlyInTheChat)
{
    auto& app = host::AppControllers::shared().currentAppController();
    ASSERT_EQ(app.appId(), "notes");
    builder::ProjectVersions versions("notes", app.folder());
    std::filesystem::create_directories(app.folder());
    ASSERT_EQ(registry::runGitQuietly({ "init", "-q" }, app.folder()), 0);
    test::writeFile(app.folder() / ".gitignore", ".support/\n");
    auto works = commit(versions, kWorks, "Works");
    auto throws = commit(versions, kThrows, "Tags");
    auto silent = commit(versions, kSilent, "Silent");
    commit(versions, kWorks, "Fixed");

    auto& controller = PersonalizeWindowController::shared();
    auto said = [&](size_t entries) {
        // A fallback waits for the ready time twice over, on a loop that other tests' services may slow.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.entries().size() > entries; }, 90s)) << "nothing was said";
        return controller.entries().back();
    };
    const std::string sorry = "That version doesn't work as it is now: ";
    const std::string offer = ". Tell me and I'll fix it, or go back to another version.";

    ASSERT_TRUE(controller.versions().restoreVersion(throws, restored("Tags")));
    auto count = controller.entries().size();
    auto reply = said(count);
    EXPECT_EQ(reply.type, "error");
    EXPECT_TRUE(reply.text.starts_with(sorry) && reply.text.ends_with(offer)) << reply.text;
    EXPECT_NE(reply.text.find("tags are undefined"), std::string::npos) << reply.text;

    ASSERT_TRUE(controller.versions().restoreVersion(silent, restored("Silent")));
    count = controller.entries().size();

    reply = said(count);
    EXPECT_EQ(reply.type, "error");
    // The time it had: the 3 seconds, and any grace of a page still starting.
    std::smatch had;
    EXPECT_TRUE(std::regex_match(reply.text, had,
        std::regex(R"(That version doesn't work as it is now: ZelkAI could not load it: index\.html did not call zelk\.ready\(\) within (\d+) seconds\. Showing the default instead\. Tell me and I'll fix it, or go back to another version\.)")))
        << reply.text;
    EXPECT_TRUE(had.size() == 2 && std::stoi(had[1]) >= 3) << reply.text;

    // A version that works says nothing more once its check has passed.
    ASSERT_TRUE(controller.versions().restoreVersion(works, restored("Works")));
    count = controller.entries().size();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.pageReady(); }, 30s));
    test::runMainLoopUntil([] { return false; }, 1s);
    EXPECT_EQ(controller.entries().size(), count);
    EXPECT_EQ(controller.entries().back().text, "Restored: Works");
}

TEST_F(RestoredVersionPageTest, GoingBackWhileAPersonsGitStatusRunsLeavesGitTheTabAndTheWindowAgreeing)
{
    auto& app = host::AppControllers::shared().currentAppController();
    builder::ProjectVersions versions("notes", app.folder());
    std::filesystem::create_directories(app.folder());
    ASSERT_EQ(registry::runGitQuietly({ "init", "-q" }, app.folder()), 0);
    test::writeFile(app.folder() / ".gitignore", ".support/\n");
    auto page = [](const char* text) { return std::string("<!doctype html><p>") + text + "</p><script>zelk.ready()</script>"; };
    auto one = commit(versions, page("one"), "One");
    auto two = commit(versions, page("two"), "Two");
    commit(versions, page("three"), "Three");

    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s));

    // A shell prompt or an editor asking git for the status over and over:
    // each time it holds git's index lock for a moment.
    core::ChildProcess prompt(environment.loop());
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", "while :; do git status > /dev/null 2>&1; sleep 0.02; done" };
    options.workingDirectory = app.folder();
    ASSERT_TRUE(prompt.start(options, {}).has_value());

    for (int round = 0; round < 6; ++round) {
        auto target = round % 2 ? two : one;
        const char* shown = round % 2 ? "two" : "one";
        SCOPED_TRACE(shown);
        auto made = controller.versions().restoreVersion(target, restored(shown));
        ASSERT_TRUE(made) << controller.entries().back().text;
        // Git: the new version is HEAD and holds the files.
        EXPECT_EQ(registry::GitRunner().headCommit(app.folder()), *made);
        EXPECT_EQ(test::outputOf({ "/usr/bin/git", "-C", app.folder().string(), "show", "HEAD:index.html" }), page(shown));
        // The Versions tab marks the version gone back to; the app shows its files.
        auto current = "document.querySelector('#history .h-row.current')?.dataset.hash ?? ''";
        EXPECT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(controller.webView().view(), current) == "\"" + target + "\""; }, 20s))
            << test::evaluateInPage(controller.webView().view(), current);
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            return test::evaluateInPage(app.webView().view(), "document.querySelector('p')?.textContent ?? ''") == std::string("\"") + shown + "\"";
        }, 30s)) << "the app window does not show the version";
    }
    prompt.terminate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !prompt.isRunning(); }, 10s));

    EXPECT_EQ(test::outputOf({ "/usr/bin/git", "-C", app.folder().string(), "status", "--porcelain" }), "");
    EXPECT_EQ(test::outputOf({ "/usr/bin/git", "-C", app.folder().string(), "fsck", "--strict", "--no-dangling", "--no-progress" }), "");
    EXPECT_EQ(test::readFile(app.folder() / "index.html"), page("two"));
}

} // namespace
