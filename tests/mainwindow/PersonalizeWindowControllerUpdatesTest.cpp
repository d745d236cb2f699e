#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/FakeUpdater.h"
#include "online/Updates.h"
#include "platform/fake/FakeWebView.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

std::string withBackend()
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = "http://127.0.0.1:9"; // never asked: the updater is the test's
    info["CFBundleShortVersionString"] = "1.5";
    return info.dump();
}

// The main window with its sidebar loaded and the updater started.
struct PersonalizeWindowControllerUpdatesTest : testing::Test {
    PersonalizeWindowControllerUpdatesTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        auto& updates = online::Updates::shared();
        updates.setUpdaterMaker([this](core::Environment&, online::UpdaterDelegate& delegate) -> std::unique_ptr<online::Updater> {
            auto made = std::make_unique<test::FakeUpdater>(delegate);
            updater = made.get();
            return made;
        });
        updates.startUpdater();
        auto& controller = PersonalizeWindowController::shared();
        sidebarPage = &static_cast<platform::fake::FakeWebView&>(controller.sidebar().webView());
        sidebarPage->postMessage("sidebar", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
    }

    // The "update" of the sidebar's last state.
    json sidebarUpdate()
    {
        const auto& scripts = sidebarPage->evaluatedScripts;
        auto last = std::find_if(scripts.rbegin(), scripts.rend(), [](const std::string& s) { return s.starts_with("render("); });
        if (last == scripts.rend())
            return "no render";
        return json::parse(last->substr(7, last->size() - 7 - 4))[0]["update"];
    }
    void post(const std::string& body)
    {
        sidebarPage->postMessage("sidebar", body);
        env.loop.runUntilIdle();
    }

    test::TestEnvironment env { withBackend() };
    test::FakeUpdater* updater = nullptr;
    platform::fake::FakeWebView* sidebarPage = nullptr;
};

TEST_F(PersonalizeWindowControllerUpdatesTest, AFoundUpdateBecomesTheSidebarsCardWhoseButtonsReachTheUpdater)
{
    EXPECT_EQ(sidebarUpdate(), nullptr);

    updater->find("1.6");
    env.loop.runUntilIdle();
    EXPECT_EQ(sidebarUpdate(), json({ { "version", "1.6" }, { "critical", false }, { "ready", false }, { "failure", nullptr } }));

    post(R"({"action":"updateInstall"})");
    EXPECT_EQ(updater->userChecks, 1);

    post(R"({"action":"updateDismiss"})");
    EXPECT_EQ(sidebarUpdate(), nullptr);
    EXPECT_EQ(env.defaults.value(online::Updates::kDismissedKey), "1.6");

    int installs = 0;
    updater->downloaded("1.7", [&] { ++installs; });
    env.loop.runUntilIdle();
    EXPECT_EQ(sidebarUpdate(), json({ { "version", "1.7" }, { "critical", false }, { "ready", true }, { "failure", nullptr } }));
    post(R"({"action":"updateInstall"})");
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(updater->userChecks, 1);
}

} // namespace
