#include "connections/Connections.h"
#include "connections/ServiceIcons.h"
#include "core/Base64.h"
#include "core/HttpClient.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Process.h"
#include "host/AccessSwitches.h"
#include "host/ExperienceSettings.h"
#include "integration/DesktopFixture.h"
#include "integration/PageWindowFixture.h"
#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "support/AgentEnvironment.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestCertificates.h"
#include "support/TestKeyring.h"
#include "support/TlsLoopbackServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* kInfo = R"({"CFBundleIdentifier":"app.zelkai.SettingsPageTest","CFBundleDisplayName":"ZelkAI",)"
                              R"("CFBundleShortVersionString":"3.2.1","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})";

json directoryEntry(const std::string& id, const std::string& name, const std::string& category, int popular)
{
    return { { "id", id }, { "name", name }, { "about", name + " things" }, { "category", category }, { "popular", popular },
        { "new", false }, { "how", "signin" }, { "icon", nullptr } };
}

// A state as the native side builds it, with the services and directory the tests vary.
json baseState()
{
    return { { "services", json::array() }, { "directory", json::array() }, { "categories", json::array() }, { "withoutAsking", false },
        { "access", json::array() }, { "mail", { { "accounts", nullptr } } }, { "controlled", json::array() }, { "mcp", json::array() },
        { "updates", nullptr }, { "version", "3.2.1" }, { "usage", true }, { "mode", "light" }, { "claudeCode", false },
        { "hasAPIKey", false } };
}

// The Settings page as the program fills it, in a real web view with a recording "settings" handler.
struct SettingsPageTest : testing::Test, test::DesktopEnvironment {
    SettingsPageTest()
        : DesktopEnvironment("app.zelkai.SettingsPageTest", kInfo)
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    void loadPage()
    {
        page = std::make_unique<test::PageWindow>(platform.webViews(), platform::Rect { 80, 60, 640, 680 }, "settings");
        page->view().loadHTMLString(mainwindow::OrvaneSettings::settingsPageHTML(false));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return page->hasPosted(); }, 30s)) << "the page never posted";
        ASSERT_EQ(taken(), json::array({ { { "action", "loaded" } } }));
    }

    json run(const std::string& script) { return page->run(script); }
    void render(const json& state) { run("render(" + state.dump() + "), true"); }
    json taken() { return page->taken(); }

    // The main window with the Settings page put over its chat.
    void showSettings()
    {
        auto& controller = mainwindow::PersonalizeWindowController::shared();
        mainwindow::PersonalizeWindowController::showMainWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
        mainwindow::showSettingsPage(controller);
    }
    // What `rows` (a script giving JSON text) reads from the Settings page, once it holds `awaited`.
    json rowsOnceShown(const std::string& rows, const std::string& awaited)
    {
        std::string shown;
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            shown = test::evaluateInPage(mainwindow::OrvaneSettings::shared().webView(), rows);
            return shown.find(awaited) != std::string::npos;
        }, 30s)) << shown;
        return json::parse(json::parse(shown).get<std::string>());
    }

    std::unique_ptr<test::PageWindow> page;
};

TEST_F(SettingsPageTest, ServicesDirectoryKeyRowAndTextsDrawFromTheState)
{
    ASSERT_NO_FATAL_FAILURE(loadPage());
    auto state = baseState();
    state["services"] = json::array({
        { { "id", "one" }, { "name", "<b>x</b>" }, { "via", json::array() },
            { "connections", json::array({ { { "key", "one#a" }, { "name", "One" }, { "users", json::array({ "Notes & <i>Co</i>" }) } } }) } },
        { { "id", "two" }, { "name", "Two" }, { "via", json::array() },
            { "connections", json::array({ { { "key", "two#a" }, { "name", "Two" }, { "users", json::array() }, { "since", "Dec 1, 2026" } },
                                 { { "key", "two#b" }, { "name", "Two (2)" }, { "users", json::array() } } }) } },
        { { "id", "old" }, { "name", "Old" }, { "via", json::array() }, { "connections", json::array() } },
    });
    state["categories"] = json::array({ "Work", "Home" });
    state["directory"] = json::array({ directoryEntry("d1", "Delta", "Work", 3), directoryEntry("d2", "Alpha", "Home", 1),
        directoryEntry("d3", "Gamma", "Work", 0), directoryEntry("d4", "Beta", "Home", 2) });
    render(state);

    // One account: Disconnect on the service's own row; two: a nested row each after the first.
    EXPECT_EQ(run("[...document.querySelectorAll('#services .row')].map((r) => [r.className, r.dataset.service, "
                  "r.querySelector('.label').firstChild.textContent, r.querySelector('[data-disconnect]')?.dataset.disconnect ?? null])"),
        json::parse(R"J([["row","one","<b>x</b>","one#a"],["row","two","Two",null],["row nested","two","Two (2)","two#b"],["row","old","Old",null]])J"));
    EXPECT_EQ(run("document.querySelector('#services b')"), nullptr);
    EXPECT_EQ(run("[...document.querySelectorAll('#services .sub')].map((s) => s.textContent)"),
        json::parse(R"(["Connected · used by Notes & <i>Co</i>","Connected, no app uses it yet · since Dec 1, 2026 · Connected, no app uses it yet","Not used now"])"));
    run("document.querySelector('[data-disconnect=\"two#b\"]').click(), true");
    EXPECT_EQ(taken(), json::parse(R"([{"action":"disconnect","key":"two#b"}])"));

    // "Popular": only ranked entries, lowest first, with its chip on.
    auto shown = "[...document.querySelectorAll('#dirList [data-entry]')].map((r) => r.dataset.entry)";
    auto chipsOn = "[...document.querySelectorAll('#dirChips .on')].map((c) => c.textContent)";
    EXPECT_EQ(run(shown), json({ "d2", "d4", "d1" }));
    EXPECT_EQ(run(chipsOn), json({ "Popular" }));
    run("document.querySelector('[data-chip=\"Work\"]').click(), true");
    EXPECT_EQ(run(shown), json({ "d1", "d3" }));
    // A query ignores the category and marks no chip.
    run("const s = document.getElementById('dirSearch'); s.value = '  HOME '; s.dispatchEvent(new Event('input')), true");
    EXPECT_EQ(run(shown), json({ "d2", "d4" }));
    EXPECT_EQ(run(chipsOn), json::array());
    // Choosing a chip empties the search.
    run("document.querySelector('[data-chip=\"All\"]').click(), true");
    EXPECT_EQ(run("document.getElementById('dirSearch').value"), "");
    EXPECT_EQ(run(shown), json({ "d2", "d4", "d1", "d3" }));
    run("document.querySelector('[data-connect=\"d4\"]').click(), true");
    EXPECT_EQ(taken(), json::parse(R"([{"action":"connect","id":"d4"}])"));

    // No updater: a version line, no switch and no "Check Now"; the key row shows without Claude Code.
    EXPECT_EQ(run("document.getElementById('updates').textContent"), "Version 3.2.1This build doesn’t update itself");
    EXPECT_EQ(run("document.querySelector('#updates .switch, #checkNow')"), nullptr);
    EXPECT_EQ(run("document.getElementById('apiKeyRow').hidden"), false);
    EXPECT_EQ(run("document.getElementById('apiKeyState').textContent"), "Not set");

    state["claudeCode"] = true;
    state["hasAPIKey"] = true;
    state["directory"] = json::array();
    state["services"] = json::array();
    state["updates"] = true;
    render(state);
    EXPECT_EQ(run("document.getElementById('apiKeyRow').hidden"), true);
    EXPECT_EQ(run("document.getElementById('dirList').textContent"), "Everything here is connected.");
    EXPECT_EQ(run("document.getElementById('services').textContent"), "Nothing connected yet.");
    EXPECT_EQ(run("document.querySelector('#updates .switch').classList.contains('on')"), true);
}

TEST_F(SettingsPageTest, TheMainWindowShowsThePageOverTheChatWithTheTabsGone)
{
    ASSERT_NO_FATAL_FAILURE(showSettings());
    auto& controller = mainwindow::PersonalizeWindowController::shared();
    auto& settings = mainwindow::OrvaneSettings::shared();
    EXPECT_FALSE(controller.mainWindow().tabsShown());
    EXPECT_EQ(controller.openPage(), &settings);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return settings.loaded(); }, 30s)) << "the Settings page never said it loaded";
    // Its own load drew it: the version from the information file, every access row.
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return test::evaluateInPage(settings.webView(), "document.getElementById('updates').textContent").find("3.2.1") != std::string::npos;
    }, 20s));
    EXPECT_EQ(test::evaluateInPage(settings.webView(), "document.querySelectorAll('[data-access]').length"),
        std::filesystem::exists("/usr/bin/shortcuts") ? "20" : "19"); // the Shortcuts row needs its program
    EXPECT_EQ(test::evaluateInPage(settings.webView(), "document.documentElement.style.getPropertyValue('--top')"), "\"0px\"");

    controller.closeOpenPage();
    EXPECT_TRUE(controller.mainWindow().tabsShown());
    EXPECT_EQ(controller.openPage(), nullptr);
}

TEST_F(SettingsPageTest, AnOlderCredentialShowsAsAConnectionWithTheAppUsingIt)
{
    test::TestKeyring keyring;
    ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    defaults.set("ZelkAICreatedApps", json { "notes", "anything" });
    host::ExperienceSettings("notes").setAppSetting("name", std::string("Groceries"));
    const std::string older = R"({"provider":{"id":"linear","name":"Linear","hosts":["api.linear.app"]},"token":"lin","since":1765713600})";
    ASSERT_TRUE(test::TestKeyring::secretTool({ "store", "--label=older", "service", "app.zelkai.SettingsPageTest.accounts.notes", "account",
                    "linear" }, older));
    connections::Connections::migrateAppAccountsToConnections();
    EXPECT_EQ(test::TestKeyring::secretTool({ "lookup", "service", "app.zelkai.SettingsPageTest.connections", "account", "linear" }), older);

    ASSERT_NO_FATAL_FAILURE(showSettings());
    auto rows = "JSON.stringify([...document.querySelectorAll('#services .row')].map((r) => [r.dataset.service, "
                "r.querySelector('.label').firstChild.textContent, r.querySelector('.sub').textContent, "
                "r.querySelector('[data-disconnect]')?.dataset.disconnect ?? null]))";
    auto listed = rowsOnceShown(rows, "linear");
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0][0], "linear");
    EXPECT_EQ(listed[0][1], "Linear");
    EXPECT_EQ(listed[0][3], "linear");
    // The day it was connected, as the locale writes it.
    auto sub = listed[0][2].get<std::string>();
    EXPECT_TRUE(sub.starts_with("Connected · used by Groceries · since ")) << sub;
    EXPECT_NE(sub.find("2025"), std::string::npos) << sub;
}

TEST_F(SettingsPageTest, AServerAddedWithTheAgentCLIShowsInTheMCPCard)
{
    test::ScriptedMessagesServer messages(std::vector<json> {});
    core::ProcessOptions options;
    options.arguments = { ZELKAI_AGENT_CLI, "mcp", "add", "--scope", "user", "echo-tools", "--", "node",
        std::string(ZELKAI_TESTS_DIR) + "/support/mcp-stdio-server.mjs", ZELKAI_NPM_DIR };
    options.environment = test::offlineAgentEnvironment(home, paths, messages);
    options.workingDirectory = paths.home;
    options.timeLimit = 60s;
    auto added = core::runProcess(options);
    ASSERT_TRUE(added.has_value() && added.value().succeeded()) << (added.has_value() ? added.value().standardError : added.error().message());

    ASSERT_NO_FATAL_FAILURE(showSettings());
    auto rows = "JSON.stringify([...document.querySelectorAll('#mcp .row')].map((r) => [r.querySelector('.label').firstChild.textContent, "
                "r.querySelector('.sub').textContent]))";
    auto listed = rowsOnceShown(rows, "echo-tools");
    ASSERT_EQ(listed.size(), 1u) << listed;
    EXPECT_EQ(listed[0][0], "echo-tools");
    auto sub = listed[0][1].get<std::string>();
    EXPECT_TRUE(sub.starts_with("Set up in Claude Code. Your apps can use its tools · node ")) << sub;
    EXPECT_NE(sub.find("mcp-stdio-server.mjs"), std::string::npos) << sub;
    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps a picture of the screen.
    if (const char* file = std::getenv("ZELKAI_SCREENSHOT")) {
        test::evaluateInPage(mainwindow::OrvaneSettings::shared().webView(), "document.getElementById('mcp').scrollIntoView(), true");
        test::runMainLoopUntil([] { return false; }, 500ms);
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (!picture || !gdk_pixbuf_save(picture, file, "png", nullptr, nullptr))
            ADD_FAILURE() << "no screenshot";
        if (picture)
            g_object_unref(picture);
    }
}

TEST_F(SettingsPageTest, TheKeySheetKeepsTheKeyInTheKeyringAndASwitchActsForEveryApp)
{
    test::TestKeyring keyring;
    ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    using mainwindow::OrvaneDialog;
    ASSERT_NO_FATAL_FAILURE(showSettings());
    auto& settings = mainwindow::OrvaneSettings::shared();
    auto inPage = [&](const std::string& script) { return test::evaluateInPage(settings.webView(), script); };
    auto pageShows = [&](const std::string& expression, const std::string& value) {
        return test::runMainLoopUntil([&] { return inPage(expression) == value; }, 20s);
    };
    ASSERT_TRUE(pageShows("document.getElementById('apiKeyState').textContent", "\"Not set\""));

    // A switch of a kind that apps ask for turns it off for every app at once.
    inPage("document.querySelector('[data-access=\"clipboard\"]').click(), true");
    EXPECT_TRUE(pageShows("document.querySelector('[data-kind=\"clipboard\"] .sub').textContent", "\"Off for every app\""));
    EXPECT_TRUE(host::AccessSwitches::shared().accessOffForAll("clipboard"));

    const std::string service = "app.zelkai.SettingsPageTest.anthropic-api-key";
    // Types into the sheet's hidden field and saves.
    auto save = [&](const std::string& typed, const std::string& placeholder) {
        inPage("document.getElementById('apiKey').click(), true");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() != nullptr; }, 10s)) << "no sheet";
        auto& sheet = *OrvaneDialog::current()->cover();
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] { return test::evaluateInPage(sheet, "document.activeElement?.type ?? null") == "\"password\""; }, 20s))
            << "the sheet's field never took the keyboard";
        EXPECT_EQ(test::evaluateInPage(sheet, "document.activeElement.placeholder"), json(placeholder).dump());
        EXPECT_EQ(test::evaluateInPage(sheet, "document.activeElement.value"), "\"\"");
        EXPECT_EQ(test::evaluateInPage(sheet, "[...document.querySelectorAll('button.btn')].map((b) => b.textContent)"),
            R"(["Cancel","Save"])");
        test::evaluateInPage(sheet, "const i = document.activeElement; i.value = " + json(typed).dump()
                + "; i.dispatchEvent(new Event('input')); document.querySelector('.btn.go').click(), true");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() == nullptr; }, 10s)) << "the sheet stayed";
    };

    ASSERT_NO_FATAL_FAILURE(save(" sk-x \n", "sk-ant-…"));
    EXPECT_TRUE(pageShows("document.getElementById('apiKeyState').textContent", "\"Saved\""));
    EXPECT_EQ(test::TestKeyring::secretTool({ "lookup", "service", service, "account", "default" }), "sk-x");
    EXPECT_EQ(inPage("document.documentElement.outerHTML.includes('sk-x')"), "false");

    ASSERT_NO_FATAL_FAILURE(save("   ", "•••• (saved; leave empty to remove)"));
    EXPECT_TRUE(pageShows("document.getElementById('apiKeyState').textContent", "\"Not set\""));
    EXPECT_EQ(test::TestKeyring::secretTool({ "lookup", "service", service, "account", "default" }).value_or(""), "");
}

TEST_F(SettingsPageTest, TheBundledDirectoryAsksAKeyForGitHubAndShowsItsIconOnceItArrives)
{
    // The favicon service holds its answers until the test lets them go.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        void release()
        {
            std::lock_guard lock(mutex);
            open = true;
            changed.notify_all();
        }
    } gate;
    std::atomic<int> githubAsks { 0 };
    test::TestCertificates certificates { home.path() / "tls" };
    test::TlsLoopbackServer favicons(certificates);
    favicons.server().Get("/s2/favicons", [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("domain") == "github.com")
            ++githubAsks;
        std::unique_lock lock(gate.mutex);
        gate.changed.wait_for(lock, 60s, [&] { return gate.open; });
        response.set_content(std::string(300, 'p'), "image/png");
    });
    favicons.start();
    // Whatever happens, the held answers go before the server stops.
    struct Release {
        Gate& gate;
        ~Release() { gate.release(); }
    } release { gate };
    home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
    auto withService = json::parse(kInfo);
    withService["FaviconServiceHost"] = favicons.address();
    info = core::InformationFile::fromJSONText(withService.dump());
    int iconPosts = 0;
    notifications.addObserver(connections::ServiceIcons::kDidChange, nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { ++iconPosts; });

    ASSERT_NO_FATAL_FAILURE(showSettings());
    auto& settings = mainwindow::OrvaneSettings::shared();
    auto inPage = [&](const std::string& script) { return test::evaluateInPage(settings.webView(), script); };
    // The bundled catalog ranks nothing popular: all of it shows under "All".
    ASSERT_EQ(rowsOnceShown("JSON.stringify([...document.querySelectorAll('#dirChips [data-chip]')].map((c) => c.dataset.chip))", "All"),
        json({ "Popular", "Developer tools", "Notes and data", "Messaging", "All" }));
    inPage("document.querySelector('[data-chip=\"All\"]').click(), true");
    auto entries = "JSON.stringify([...document.querySelectorAll('#dirList [data-entry]')].map((r) => [r.dataset.entry, "
                   "r.querySelector('img')?.getAttribute('src') ?? null]))";
    auto shown = rowsOnceShown(entries, "telegram");
    EXPECT_EQ(shown, json::parse(R"([["airtable",null],["github",null],["linear",null],["notion",null],["slack",null],["telegram",null]])"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return githubAsks == 1; }, 20s)) << "GitHub's favicon was never asked for";

    // Drawn again while the answer is still out: no second download. This part
    // stays short: the service gives up on an answer after 15 s and may ask again.
    for (const char* chip : { "Developer tools", "All" }) {
        inPage("document.querySelector('[data-chip=\"" + std::string(chip) + "\"]').click(), true");
        rowsOnceShown(entries, chip == std::string("All") ? "telegram" : "github");
    }
    EXPECT_EQ(iconPosts, 0);

    // The answers arrive: each stored icon is posted and the directory draws it.
    gate.release();
    auto icon = "data:image/png;base64," + core::encodeBase64(std::string(300, 'p'));
    json withIcon;
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        withIcon = json::parse(json::parse(inPage(entries)).get<std::string>());
        return withIcon.size() == 6 && withIcon[1] == json({ "github", icon });
    }, 30s)) << withIcon;
    EXPECT_GE(iconPosts, 1);
    EXPECT_EQ(githubAsks, 1) << "one download for the key, however often the page was drawn";

    // Connect on GitHub asks for its key in the page's own dialog; cancelling stores nothing.
    using mainwindow::OrvaneDialog;
    inPage("document.querySelector('[data-connect=\"github\"]').click(), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() != nullptr; }, 10s)) << "no key dialog";
    auto& sheet = *OrvaneDialog::current()->cover();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return test::evaluateInPage(sheet, "document.activeElement?.type ?? null") == "\"password\""; }, 20s))
        << "the dialog's field never took the keyboard";
    EXPECT_NE(test::evaluateInPage(sheet, "document.body.textContent").find("Connect GitHub"), std::string::npos);
    test::evaluateInPage(sheet, "[...document.querySelectorAll('button.btn')].find((b) => b.textContent === 'Cancel').click(), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() == nullptr; }, 10s)) << "the dialog stayed";
}

} // namespace
