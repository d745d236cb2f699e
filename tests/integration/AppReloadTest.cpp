#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"
#include "support/WebProcesses.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// An app object whose kind brings no default page, so the test's own page stays.
class OwnPageApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    host::DefaultFiles defaultFiles() const override { return {}; }
};

using Controller = host::HTMLExperienceWindowController;

// A real WebKitGTK desktop with the bridge and its page-state actions.
struct AppReloadTest : testing::Test, test::DesktopEnvironment {
    AppReloadTest()
        : DesktopEnvironment("app.zelkai.ReloadTest", R"({"CFBundleIdentifier":"app.zelkai.ReloadTest","CFBundleDisplayName":"ZelkAI",)"
                                                   R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
        kind = registry::ZelkAIApps::kinds()[1];
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<OwnPageApp>(controller, id); };
        bridge::installBridge();
        auto& dispatcher = bridge::BridgeDispatcher::shared();
        bridge::installPageStateActions(dispatcher);
        dispatcher.claimActions(bridge::DispatchStep::Typing, { "report" }, [this](const bridge::CallPointer& call) {
            reports.push_back(call->body().value("results", nlohmann::json()));
            call->resolve(true);
            return true;
        });
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    bool waitForReports(size_t count, std::chrono::milliseconds timeout = 20s)
    {
        return test::runMainLoopUntil([&] { return reports.size() >= count; }, timeout);
    }

    test::LogCapture log;
    registry::ZelkAIApps::Kind kind;
    std::vector<nlohmann::json> reports;
};

// One open app window through a run of edits: every load reports what it saw.
TEST_F(AppReloadTest, AnOpenAppReloadsWhenItsFilesChangeAndOnlyThen)
{
    auto folder = home.path() / "apps" / "notes";
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><head>
<script src="data.js"></script><script src="extra.js"></script></head><body><script>
window.ran = [];
(async () => {
  const listed = (await zelk.features()).map((feature) => feature.id);
  await zelk.loadFeatures('main');
  zelk.ready();
  zelk.post('report', { results: { version: window.VERSION, extra: typeof window.EXTRA, listed, ran: window.ran } });
})();
</script></body></html>)HTML");
    test::writeFile(folder / "data.js", "window.VERSION = 1;");
    test::writeFile(folder / "extra.js", "window.EXTRA = 'here';");
    test::writeFile(folder / "features" / "zeta" / "feature.json", R"({"name": "Zeta", "order": 10})");
    test::writeFile(folder / "features" / "zeta" / "main.js", "window.ran.push('zeta');");
    test::writeFile(folder / "features" / "beta" / "main.js", "window.ran.push('beta');");
    test::writeFile(folder / "features" / "alpha" / "feature.json", R"({"order": 50})");
    test::writeFile(folder / "features" / "alpha" / "main.js", "window.ran.push('alpha');");
    test::writeFile(folder / "features" / "notes.txt", "not a feature");
    // The older files are older than the page, so deleting one leaves the newest date as it was.
    auto past = fs::file_time_type::clock::now() - 1h;
    fs::last_write_time(folder / "extra.js", past);

    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.ensureAppFolder();
    ASSERT_TRUE(fs::exists(folder / ".support" / "system.css"));
    controller.window().show();
    controller.reloadApp();
    controller.startFilePolling();

    ASSERT_TRUE(waitForReports(1)) << "the page never reported";
    EXPECT_EQ(reports[0]["version"], 1);
    EXPECT_EQ(reports[0]["extra"], "string");
    EXPECT_EQ(reports[0]["listed"], nlohmann::json({ "zeta", "alpha", "beta" })) << "by order, then by id";
    EXPECT_EQ(reports[0]["ran"], nlohmann::json({ "zeta", "alpha", "beta" }));

    // Support files written while the window is open change nothing.
    controller.ensureAppFolder();
    test::writeFile(folder / ".support" / "activity.jsonl", "{}\n");
    EXPECT_FALSE(waitForReports(2, 1500ms)) << "reloaded without a change";

    // Written whole, so that no poll sees the file half written.
    ASSERT_TRUE(core::writeFileAtomically(folder / "data.js", "window.VERSION = 2;").has_value());
    auto edited = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForReports(2)) << "no reload after an edit";
    EXPECT_LT(std::chrono::steady_clock::now() - edited, 5s);
    EXPECT_EQ(reports[1]["version"], 2);
    EXPECT_EQ(reports[1]["extra"], "string");

    fs::remove(folder / "extra.js");
    ASSERT_TRUE(waitForReports(3)) << "no reload after an older file was deleted";
    EXPECT_EQ(reports[2]["version"], 2);
    EXPECT_EQ(reports[2]["extra"], "undefined");

    EXPECT_FALSE(waitForReports(4, 1500ms)) << "reloaded without a change";
    EXPECT_EQ(log.count("HTMLExperience: files changed, reloading"), 2u);
    EXPECT_FALSE(controller.isShowingFallback());
    controller.stopFilePolling();
}

// The web processes started below this process since `before` was taken.
std::set<pid_t> webProcessesSince(const std::set<pid_t>& before)
{
    std::set<pid_t> started;
    for (pid_t pid : test::webProcesses())
        if (!before.count(pid))
            started.insert(pid);
    return started;
}

// A page view with nothing to show starts no web process; the preview
// starts one when its file appears and the poll reloads the app.
TEST_F(AppReloadTest, OnlyViewsWithAPageHaveAWebProcess)
{
    auto before = test::webProcesses();
    auto folder = home.path() / "apps" / "lean";
    test::writeFile(folder / "index.html", "<!doctype html><script>zelk.ready(); zelk.post('report', { results: 'main' });</script>");
    Controller controller(folder, Controller::Style::Window, kind, "lean");
    controller.window().show();
    controller.reloadApp();
    controller.startFilePolling();
    ASSERT_TRUE(waitForReports(1)) << "the page never reported";
    test::runMainLoopUntil([] { return false; }, 1s);
    EXPECT_EQ(webProcessesSince(before).size(), 1u) << "one for the page, none for the preview and overlay views";

    ASSERT_TRUE(core::writeFileAtomically(folder / "preview.html", "<!doctype html><script>zelk.ready(); zelk.post('report', { results: 'preview' });</script>").has_value());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return std::count(reports.begin(), reports.end(), nlohmann::json("preview")) == 1; }))
        << "the preview never loaded";
    EXPECT_TRUE(controller.previewWebView().view().url().ends_with("/preview.html"));
    test::runMainLoopUntil([] { return false; }, 1s);
    EXPECT_EQ(webProcessesSince(before).size(), 2u) << "the page and the preview";
    controller.stopFilePolling();
}

} // namespace
