#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "clipboard/AnythingApp.h"
#include "clipboard/NotesApp.h"
#include "core/Resources.h"
#include "host/AppControllers.h"
#include "host/AppGuide.h"
#include "host/AppPlacement.h"
#include "support/PreviewPayloads.h"

#include <gtest/gtest.h>

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using test::fake;

// The built-in apps as the program attaches them.
struct BuiltInAppsTest : testing::Test {
    BuiltInAppsTest()
    {
        registry::ZelkAIApps::setAppMaker("notes", [](Controller& controller, const std::string& id) {
            return std::make_unique<clipboard::NotesApp>(controller, id);
        });
        registry::ZelkAIApps::setAppMaker("anything", [](Controller& controller, const std::string& id) {
            return std::make_unique<clipboard::AnythingApp>(controller, id);
        });
    }
    ~BuiltInAppsTest() override
    {
        registry::ZelkAIApps::setAppMaker("notes", nullptr);
        registry::ZelkAIApps::setAppMaker("anything", nullptr);
    }

    Controller& controller(const std::string& appId) { return *host::AppControllers::shared().appController(appId); }

    test::TestEnvironment env;
};

std::string manifestOf(const char* kind)
{
    return std::string(*core::resource(std::string("templates/") + kind + "/app.json"));
}

TEST_F(BuiltInAppsTest, EachAppAnswersItsKindsValues)
{
    struct Case {
        const char* appId;
        const char* kindId;
        const char* name;
        const char* kind;
        const char* icon;
        const char* pitch;
        const char* marker;
        std::set<std::string> shipped;
    };
    const Case cases[] = {
        { "notes", "notes", "Notes", "Notes", "square-text", "Quick notes, saved as you type.", "notes-default v4",
            { "index.html", "design.css" } },
        { "notes-2", "notes", "Notes", "Notes", "square-text", "Quick notes, saved as you type.", "notes-default v4",
            { "index.html", "design.css" } },
        { "anything-3", "anything", "Anything", "New app", "wand-sparkles", "An empty window: describe the app you want.",
            "anything-default v3", { "index.html" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appId);
        const auto& app = controller(c.appId).app();
        EXPECT_EQ(app.id(), c.appId);
        EXPECT_EQ(app.name(), c.name);
        EXPECT_EQ(app.kind(), c.kind);
        EXPECT_EQ(app.icon(), c.icon);
        EXPECT_EQ(app.pitch(), c.pitch);
        EXPECT_TRUE(app.builtInFiles().empty());
        EXPECT_TRUE(app.suggestedBuiltIns().empty());

        auto files = app.defaultFiles();
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files.at("index.html").rfind("<!doctype html>\n<!-- " + std::string(c.marker) + " -->\n", 0), 0u);
        EXPECT_EQ(files.at("design.css").find("\n:root {\n}\n"), files.at("design.css").size() - 11);
        EXPECT_EQ(app.defaultMarker(), c.marker);

        std::set<std::string> shipped;
        for (const auto& [file, digests] : app.shippedDefaults()) {
            shipped.insert(file);
            EXPECT_TRUE(digests.empty()) << file;
        }
        EXPECT_EQ(shipped, c.shipped);
        EXPECT_EQ(app.defaultZelkJSON(), manifestOf(c.kindId));
        EXPECT_EQ(app.defaultShortcutLabel(), std::nullopt);
        EXPECT_EQ(app.guide(), host::AppGuide::ofKind(c.kindId));
        EXPECT_EQ(app.bridgeJS(), "");
        EXPECT_TRUE(app.overlayActions().empty());
        EXPECT_TRUE(app.hasContent());
    }
    // A second notes app gets a fresh copy of the same default files.
    EXPECT_EQ(controller("notes-2").app().defaultFiles(), controller("notes").app().defaultFiles());
    EXPECT_NE(&controller("notes-2").app(), &controller("notes").app());
}

TEST_F(BuiltInAppsTest, NotesAnswersEveryOperationWithNothing)
{
    auto& app = controller("notes").app();
    platform::MonitoredEvent commandN;
    commandN.keyCode = 45;
    commandN.charactersIgnoringModifiers = "n";
    commandN.modifiers = platform::Modifier::Control;
    EXPECT_EQ(app.commandForKeyEvent(commandN, false, false, false), std::nullopt) << "Ctrl+N reaches the page";
    EXPECT_EQ(app.pageState(), json::object());
    EXPECT_FALSE(app.hasItem(1));
    EXPECT_EQ(test::previewPayloadOf(app, 1, [&](const std::function<bool()>& done) { return env.loop.runUntil(done, std::chrono::seconds(30)); }), std::nullopt);
    EXPECT_FALSE(app.itemDetails(1).has_value());
    EXPECT_EQ(app.itemFileURL(1), std::nullopt);
    EXPECT_FALSE(app.draggingItem(1, nullptr).has_value());
    EXPECT_FALSE(app.storageUsage().has_value());
    bool answered = false;
    EXPECT_FALSE(app.handleCall("notes", json::object(), nullptr, [&](const json*, const std::string*) { answered = true; }));
    EXPECT_FALSE(answered);
}

// The page of a notes app as it talks to the bridge.
struct NotesPageTest : BuiltInAppsTest {
    NotesPageTest()
    {
        bridge::installBridge();
        for (auto page : { "index.html", "overlay.html" })
            test::writeFile(notes().folder() / page, "<p>notes</p>");
        notes().clearWebCache();
        env.loop.runUntilIdle();
    }

    Controller& notes() { return controller("notes"); }
    std::shared_ptr<platform::fake::RecordedReply> post(host::ZelkWebView& view, json body)
    {
        return fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
    }
};

TEST_F(NotesPageTest, OpenDetailHoldsOnlyTheHostsKeys)
{
    notes().window().show();
    auto reply = post(notes().webView(), { { "action", "ready" } });
    ASSERT_TRUE(reply->resolved);
    auto detail = json::parse(reply->value);
    std::set<std::string> keys;
    for (const auto& [key, value] : detail.items())
        keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string> { "modifiers", "target", "testing" }));
    EXPECT_EQ(detail["modifiers"], (json { { "cmd", false }, { "shift", false } }));
    EXPECT_EQ(detail["testing"], false);
}

TEST_F(NotesPageTest, TheOverlayMayNotPinAndUnknownActionsAreRefused)
{
    auto pin = post(notes().overlayWebView(), { { "action", "pin" }, { "id", 1 } });
    EXPECT_FALSE(pin->resolved);
    EXPECT_EQ(pin->value, "pin is not available in overlay.html");
    auto unknown = post(notes().webView(), { { "action", "items" } });
    EXPECT_FALSE(unknown->resolved);
    EXPECT_EQ(unknown->value, "unknown action: items");
}

TEST_F(BuiltInAppsTest, WithoutAHeightTheWindowHasTheContentHeight)
{
    struct Case {
        const char* manifest;
        double height;
    };
    const Case cases[] = { { R"({"width": 680})", 449 }, { nullptr, 480 } };
    for (const auto& c : cases) {
        auto& notes = controller("notes");
        std::filesystem::create_directories(notes.folder());
        test::writeFile(notes.folder() / "app.json", c.manifest ? c.manifest : manifestOf("notes"));
        EXPECT_EQ(notes.placement().initialFrame({ 100, 100 }).height, c.height) << (c.manifest ? c.manifest : "default manifest");
    }
}

} // namespace
