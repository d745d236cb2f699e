#include "app/AppDelegate.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostTestSupport.h"
#include "mainwindow/BuilderRunState.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// The apps family as the program wires it at launch, on the fake desktop:
// the shortcut labels come from the apps' keyboard triggers and openNew
// reaches the real main window.
struct AppsFamilyWiringTest : testing::Test {
    AppsFamilyWiringTest()
    {
        delegate.applicationDidFinishLaunching();
        env.loop.runUntilIdle();
    }

    Controller& app(const std::string& appId) { return *host::AppControllers::shared().appController(appId); }
    json call(const std::string& appId, json body)
    {
        body["action"] = "apps";
        // Pages load once the caches are cleared, on a later turn, and a few
        // at a time: those loaded say they are ready, as running pages do.
        env.loop.runUntilIdle();
        while (app(appId).webView().view().url().empty()) {
            bool handedOn = false;
            for (auto* controller : host::AppControllers::shared().allAppControllers()) {
                if (!controller->pageReady() && !controller->webView().view().url().empty()) {
                    controller->setPageReady(true);
                    handedOn = true;
                }
            }
            env.loop.runUntilIdle();
            if (!handedOn)
                break;
        }
        auto& view = app(appId).webView();
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&] { return reply->answered; }, 10s);
        if (!reply->answered)
            return "no answer";
        return reply->resolved ? json::parse(reply->value) : json("refused: " + reply->value);
    }

    test::TestEnvironment env;
    test::LogCapture log;
    app::AppDelegate delegate { env.environment, false };
};

TEST_F(AppsFamilyWiringTest, ListShowsTheShortcutThatOpensEachApp)
{
    const json declared = { { "shortcuts", { { { "keys", "ctrl+alt+d" }, { "action", "open" } } } } };
    struct Case {
        const char* name;
        json manifest;
        std::optional<std::string> openKeys;
        json shortcut;
    };
    const std::vector<Case> cases = {
        { "a declared shortcut", declared, std::nullopt, "Ctrl+Alt+D" },
        { "b own shortcut wins", declared, "ctrl+shift+k", "Ctrl+Shift+K" },
        { "c removed", declared, "none", nullptr },
        { "d none at all", json::object(), std::nullopt, nullptr },
    };
    std::string caller;
    for (const auto& c : cases) {
        auto id = *host::newAppOfKind("anything");
        host::ExperienceSettings(id).setAppSetting("name", c.name);
        host::ExperienceSettings(id).setAppSetting("openKeys", c.openKeys);
        test::writeFile(app(id).folder() / "app.json", c.manifest.dump());
        caller = id;
    }

    auto list = call(caller, { { "op", "list" } });
    ASSERT_EQ(list.size(), cases.size()) << list.dump();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        EXPECT_EQ(list[index]["name"], cases[index].name);
        EXPECT_EQ(list[index]["shortcut"], cases[index].shortcut) << cases[index].name;
    }
}

TEST_F(AppsFamilyWiringTest, OpenNewShowsTheMainWindowOnTheNewAppViewUnlessTheBuilderWorks)
{
    auto notes = *host::newAppOfKind("notes");
    auto& window = mainwindow::PersonalizeWindowController::shared();
    window.window().hide();
    window.sidebar().setPicking(false);

    window.run().working = true;
    EXPECT_EQ(call(notes, { { "op", "openNew" } }), false);
    EXPECT_TRUE(window.window().isVisible());
    EXPECT_FALSE(window.sidebar().picking());

    window.run().working = false;
    EXPECT_EQ(call(notes, { { "op", "openNew" } }), true);
    EXPECT_TRUE(window.sidebar().picking()) << "the new-app view is open";
}

} // namespace
