#include "mainwindow/SidebarSpacesUI.h"

#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/RecordedOnline.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/SidebarSpaces.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/OrvaneUsage.h"
#include "platform/fake/FakeWebView.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using mainwindow::OrvaneDialog;
using mainwindow::SidebarSpaces;
using mainwindow::SidebarSpacesUI::Entry;
using nlohmann::json;
using Keys = std::vector<std::string>;

constexpr const char* kKey = "OrvaneSidebarFolders";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

using QuietOnline = test::RecordedOnline;

json space(const std::string& id, const std::string& name, const Keys& items, bool folded = false)
{
    return { { "id", id }, { "name", name }, { "folded", folded }, { "items", items } };
}

json record(const std::vector<json>& spaces, const Keys& loose)
{
    return { { "folders", spaces }, { "loose", loose } };
}

json with(json object, const std::string& member, const json& value)
{
    object[member] = value;
    return object;
}

json event(const std::string& name, json props)
{
    return { { "name", name }, { "props", std::move(props) } };
}

json moved(int count, const char* how, const char* to)
{
    return event("space_apps_moved", { { "count", count }, { "how", how }, { "to", to } });
}

const Entry kNotes { "app:notes", "Notes", "notes", "<path d=\"M1 1\"/>", std::nullopt };
const Entry kKitchen { "project-1", "Kitchen", "2 pieces", "<path d=\"M2 2\"/>", std::nullopt };
const Entry kTimer { "app:timer", "Timer", "Automation", "<path d=\"M3 3\"/>", "data:image/png;base64,AA==" };

// A loaded sidebar beside a main window of its own, the usage records kept
// for a backend on the loopback address.
struct SidebarSpacesUITest : testing::Test {
    SidebarSpacesUITest()
    {
        env.defaults.set("ZelkAICreatedApps", Keys {});
        window->window().show();
        page().postMessage("sidebar", R"({"action":"loaded"})");
        renders();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(sidebar->webView()); }
    // The renders the sidebar page was sent since the last look.
    int renders()
    {
        int count = 0;
        const auto& scripts = page().evaluatedScripts;
        for (size_t i = m_seenScripts; i < scripts.size(); ++i)
            count += scripts[i].rfind("render(", 0) == 0;
        m_seenScripts = scripts.size();
        return count;
    }
    // The usage events recorded since the last look, their names and own properties.
    json events()
    {
        auto records = online::OrvaneUsage::shared().queue().records();
        json found = json::array();
        for (size_t i = m_seenEvents; i < records.size(); ++i)
            found.push_back(event(records[i]["name"], records[i]["props"]));
        m_seenEvents = records.size();
        return found;
    }

    void send(const json& message, const std::vector<Entry>& entries, bool withWindow = true)
    {
        mainwindow::SidebarSpacesUI::handleSpacesMessage(message, entries, withWindow ? window.get() : nullptr, sidebar->weakPtr());
    }
    static json shown()
    {
        auto* dialog = OrvaneDialog::current();
        if (!dialog)
            return nullptr;
        auto spec = dialog->spec();
        spec.erase("icons");
        return spec;
    }
    static void answer(const json& body)
    {
        auto* dialog = OrvaneDialog::current();
        ASSERT_NE(dialog, nullptr);
        static_cast<platform::fake::FakeWebView*>(dialog->cover())->postMessage("dialog", body.dump());
    }
    static void done(const std::string& name, const Keys& picked) { answer({ { "action", "done" }, { "name", name }, { "picked", picked } }); }

    void store(const json& value) { env.defaults.set(kKey, value); }
    json stored() { return env.defaults.value(kKey); }
    // The stored spaces without their ids: names, flags and items.
    json storedShape()
    {
        auto saved = SidebarSpaces(env.defaults).loadSpaces();
        json spaces = json::array();
        for (const auto& s : saved.folders)
            spaces.push_back({ { "name", s.name }, { "folded", s.folded }, { "items", s.items } });
        return { { "folders", spaces }, { "loose", saved.loose } };
    }

    test::BackendStub backend;
    test::TestEnvironment env { information(backend.host()) };
    QuietOnline online;
    std::unique_ptr<mainwindow::ZelkAISidebar> sidebar = std::make_unique<mainwindow::ZelkAISidebar>(env.environment, online);
    std::unique_ptr<platform::MainWindow> window = env.platform.createMainWindow();

private:
    size_t m_seenScripts = 0;
    size_t m_seenEvents = 0;
};

TEST_F(SidebarSpacesUITest, TheNewSpaceDialogMakesASpaceWithThePickedEntries)
{
    const json nameStep = { { "kind", "name" }, { "label", "Name" }, { "placeholder", "For example: Work, Personal, Clients" }, { "value", "" },
        { "note", "A space keeps apps on one topic together." }, { "max", 40 }, { "action", "Next" } };
    auto pickStep = [](bool notesPicked) {
        auto choice = [](const Entry& e, const std::string& sub, bool picked) {
            return json { { "id", e.key }, { "name", e.name }, { "sub", sub }, { "icon", e.icon }, { "image", e.image ? json(*e.image) : json(nullptr) },
                { "picked", picked } };
        };
        // Loose ones first, then the space's, which says where it is.
        return json { { "kind", "pick" }, { "label", "Add apps" }, { "note", "You can also drag apps into it later." }, { "action", "Create space" },
            { "choices", { choice(kNotes, "notes", notesPicked), choice(kTimer, "Automation", false), choice(kKitchen, "In Old", false) } } };
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        json message;
        json steps;
        json answer;
        json spaces; // the stored spaces after, without their ids
        json events;
    };
    const json old = { { "name", "Old" }, { "folded", false }, { "items", { "project-1" } } };
    const std::vector<Case> cases = {
        { "from an entry's menu, that entry picked beforehand", { kNotes, kKitchen, kTimer }, { { "op", "new" }, { "entry", "app:notes" } },
            { nameStep, pickStep(true) },
            { { "action", "done" }, { "name", "  Work\n" }, { "picked", { "app:notes", "project-1" } } },
            { { { "name", "Old" }, { "folded", false }, { "items", json::array() } },
                { { "name", "Work" }, { "folded", false }, { "items", { "app:notes", "project-1" } } } },
            { event("space_created", { { "apps", 2 }, { "via", "app_menu" }, { "spaces", 2 } }) } },
        { "from the plus, none picked", { kNotes, kKitchen, kTimer }, { { "op", "new" } }, { nameStep, pickStep(false) },
            { { "action", "done" }, { "name", "Work" }, { "picked", json::array() } },
            { old, { { "name", "Work" }, { "folded", false }, { "items", json::array() } } },
            { event("space_created", { { "apps", 0 }, { "via", "plus" }, { "spaces", 2 } }) } },
        { "without entries: one step", {}, { { "op", "new" }, { "entry", "app:notes" } },
            { with(nameStep, "action", "Create space") },
            { { "action", "done" }, { "name", "Work" }, { "picked", { "app:notes" } } },
            { old, { { "name", "Work" }, { "folded", false }, { "items", json::array() } } },
            { event("space_created", { { "apps", 0 }, { "via", "app_menu" }, { "spaces", 2 } }) } },
        { "a blank name makes nothing", { kNotes }, { { "op", "new" } }, nullptr, { { "action", "done" }, { "name", " \n" }, { "picked", { "app:notes" } } },
            { old }, json::array() },
        { "closed without an answer", { kNotes }, { { "op", "new" } }, nullptr, { { "action", "cancel" } }, { old }, json::array() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(record({ space("S-OLD", "Old", { "project-1" }) }, {}));
        send(c.message, c.entries);
        auto spec = shown();
        ASSERT_FALSE(spec.is_null());
        EXPECT_EQ(spec["title"], "New space");
        if (!c.steps.is_null()) {
            EXPECT_EQ(spec["steps"], c.steps);
        }
        EXPECT_EQ(renders(), 0);
        answer(c.answer);
        EXPECT_EQ(OrvaneDialog::current(), nullptr);
        EXPECT_EQ(storedShape()["folders"], c.spaces);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(renders(), c.events.empty() ? 0 : 1);
    }
}

TEST_F(SidebarSpacesUITest, RenamingShowsTheNameAndStoresWhatIsSaved)
{
    store(record({ space("W", "Work", { "app:notes" }) }, {}));
    for (const char* name : { "Work", " Clients " }) {
        SCOPED_TRACE(name);
        send({ { "op", "rename" }, { "id", "W" } }, { kNotes });
        auto spec = shown();
        EXPECT_EQ(spec["title"], "Rename space");
        auto expectedName = SidebarSpaces(env.defaults).findSpace("W")->name;
        EXPECT_EQ(spec["steps"], json::array({ { { "kind", "name" }, { "label", "Name" }, { "placeholder", expectedName }, { "value", expectedName },
                                     { "note", "" }, { "max", 40 }, { "action", "Save" } } }));
        done(name, {});
        EXPECT_EQ(storedShape()["folders"][0]["name"], std::string(name) == "Work" ? "Work" : "Clients");
        EXPECT_EQ(renders(), 1);
    }
    EXPECT_EQ(events(), json::array());
}

TEST_F(SidebarSpacesUITest, TheAppsDialogMovesEntriesInAndOutAndCountsBothWays)
{
    // Work holds notes and the key of an app that was deleted; Home holds the kitchen.
    const json before = record({ space("W", "Work", { "app:gone", "app:notes" }), space("H", "Home", { "project-1" }) }, { "app:old" });
    const std::vector<Entry> entries { kNotes, kKitchen, kTimer };
    struct Case {
        const char* name;
        Keys picked;
        json after;
        json events;
    };
    const Case cases[] = {
        { "saved unchanged: the deleted app's key goes loose", { "app:notes" },
            record({ space("W", "Work", { "app:notes" }), space("H", "Home", { "project-1" }) }, { "app:gone", "app:timer" }),
            { moved(1, "dialog", "none") } },
        { "another space's entry comes in", { "app:notes", "project-1", "app:timer" },
            record({ space("W", "Work", { "app:notes", "project-1", "app:timer" }), space("H", "Home", {}) }, { "app:gone" }),
            { moved(2, "dialog", "space"), moved(1, "dialog", "none") } },
        { "everything out", {}, record({ space("W", "Work", {}), space("H", "Home", { "project-1" }) }, { "app:gone", "app:notes", "app:timer" }),
            { moved(2, "dialog", "none") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(before);
        send({ { "op", "addApps" }, { "id", "W" } }, entries);
        auto spec = shown();
        EXPECT_EQ(spec["title"], "Apps in Work");
        ASSERT_EQ(spec["steps"].size(), 1u);
        const auto& step = spec["steps"][0];
        EXPECT_EQ(step["label"], "Choose the apps that go in it");
        EXPECT_EQ(step["note"], "Those you leave out go back under Your apps.");
        EXPECT_EQ(step["action"], "Save");
        json rows = json::array();
        for (const auto& choice : step["choices"])
            rows.push_back({ choice["id"], choice["sub"], choice["picked"] });
        // This space's own entries keep their own line; the kitchen says where it is.
        EXPECT_EQ(rows, json::parse(R"([["app:timer", "Automation", false], ["app:notes", "notes", true], ["project-1", "In Home", false]])"));
        done("", c.picked);
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(renders(), 1);
    }
}

TEST_F(SidebarSpacesUITest, DeletingSaysHowManyAppsGoBackAndRecordsIt)
{
    struct Case {
        Keys items;
        const char* text;
        int apps;
    };
    const Case cases[] = {
        { { "app:notes", "project-1", "app:timer", "app:gone" }, "Its 3 apps go back under Your apps. Nothing in them changes.", 3 },
        { { "app:gone", "project-1" }, "Its app goes back under Your apps. Nothing in them changes.", 1 },
        { {}, "It\u2019s empty. Nothing in them changes.", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        store(record({ space("K", "Keep", {}), space("W", "Work", c.items) }, { "app:old" }));
        send({ { "op", "delete" }, { "id", "W" } }, { kNotes, kKitchen, kTimer });
        auto spec = shown();
        EXPECT_EQ(spec["title"], "Delete \u201cWork\u201d?");
        EXPECT_EQ(spec["steps"],
            json::array({ { { "kind", "confirm" }, { "text", c.text }, { "action", "Delete Space" }, { "danger", true } } }));
        done("", {});
        Keys loose = c.items;
        loose.push_back("app:old");
        EXPECT_EQ(stored(), record({ space("K", "Keep", {}) }, loose));
        EXPECT_EQ(events(), json::array({ event("space_deleted", { { "apps", c.apps }, { "spaces", 1 } }) }));
        EXPECT_EQ(renders(), 1);
    }
}

TEST_F(SidebarSpacesUITest, OpsWithoutADialogChangeTheRecordAndDrawAtOnce)
{
    const json start = record({ space("W", "Work", { "app:notes", "project-1" }), space("H", "Home", {}, true) }, {});
    const std::vector<Entry> entries { kNotes, kKitchen, kTimer };
    struct Case {
        const char* name;
        json message;
        json after; // null: as it was
        json events;
        int renders;
    };
    const Case cases[] = {
        { "fold", { { "op", "fold" }, { "id", "W" }, { "folded", true } },
            record({ space("W", "Work", { "app:notes", "project-1" }, true), space("H", "Home", {}, true) }, {}), json::array(), 1 },
        { "fold without a flag opens", { { "op", "fold" }, { "id", "H" }, { "folded", "yes" } },
            record({ space("W", "Work", { "app:notes", "project-1" }), space("H", "Home", {}) }, {}), json::array(), 1 },
        { "fold of no space still draws", { { "op", "fold" }, { "id", "X" }, { "folded", true } }, nullptr, json::array(), 1 },
        { "moveSpace without an index: the top", { { "op", "moveSpace" }, { "id", "H" } },
            record({ space("H", "Home", {}, true), space("W", "Work", { "app:notes", "project-1" }) }, {}), json::array(), 1 },
        { "moveSpace with an index that is no integer: the top", { { "op", "moveSpace" }, { "id", "H" }, { "index", 1.5 } },
            record({ space("H", "Home", {}, true), space("W", "Work", { "app:notes", "project-1" }) }, {}), json::array(), 1 },
        { "moveSpace down", { { "op", "moveSpace" }, { "id", "W" }, { "index", 1 } },
            record({ space("H", "Home", {}, true), space("W", "Work", { "app:notes", "project-1" }) }, {}), json::array(), 1 },
        { "a drag from one space into another", { { "op", "move" }, { "entry", "project-1" }, { "space", "H" }, { "how", "drag" } },
            record({ space("W", "Work", { "app:notes" }), space("H", "Home", { "project-1" }, true) }, { "app:timer" }),
            { moved(1, "drag", "space") }, 1 },
        { "a loose entry into a space by its menu", { { "op", "move" }, { "entry", "app:timer" }, { "space", "W" }, { "how", "menu" } },
            record({ space("W", "Work", { "app:notes", "project-1", "app:timer" }), space("H", "Home", {}, true) }, {}),
            { moved(1, "menu", "space") }, 1 },
        { "\"Remove from\" by the menu", { { "op", "move" }, { "entry", "app:notes" }, { "space", "" }, { "index", 0 }, { "how", "menu" } },
            record({ space("W", "Work", { "project-1" }), space("H", "Home", {}, true) }, { "app:notes", "app:timer" }),
            { moved(1, "menu", "none") }, 1 },
        { "a drag within one space records nothing", { { "op", "move" }, { "entry", "app:notes" }, { "space", "W" }, { "index", 1 }, { "how", "drag" } },
            record({ space("W", "Work", { "project-1", "app:notes" }), space("H", "Home", {}, true) }, { "app:timer" }), json::array(), 1 },
        { "a drag among the loose entries records nothing", { { "op", "move" }, { "entry", "app:timer" }, { "space", "" }, { "index", 0 }, { "how", "drag" } },
            record({ space("W", "Work", { "app:notes", "project-1" }), space("H", "Home", {}, true) }, { "app:timer" }), json::array(), 1 },
        { "to a space no one has: loose, told as into a space", { { "op", "move" }, { "entry", "app:notes" }, { "space", "X" }, { "how", "drag" } },
            record({ space("W", "Work", { "project-1" }), space("H", "Home", {}, true) }, { "app:notes", "app:timer" }),
            { moved(1, "drag", "space") }, 1 },
        { "move without an entry", { { "op", "move" }, { "space", "W" } }, nullptr, json::array(), 0 },
        { "no op", { { "id", "W" } }, nullptr, json::array(), 0 },
        { "an op of its own", { { "op", "explode" }, { "id", "W" } }, nullptr, json::array(), 0 },
        { "not an object", json::array({ "fold" }), nullptr, json::array(), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(start);
        send(c.message, entries);
        EXPECT_EQ(OrvaneDialog::current(), nullptr);
        EXPECT_EQ(stored(), c.after.is_null() ? start : c.after);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(renders(), c.renders);
    }
}

TEST_F(SidebarSpacesUITest, DialogsNeedAWindowAndAKnownSpace)
{
    store(record({ space("W", "Work", { "app:notes" }) }, {}));
    const json messages[] = {
        { { "op", "new" } },
        { { "op", "rename" }, { "id", "W" } },
        { { "op", "addApps" }, { "id", "W" } },
        { { "op", "delete" }, { "id", "W" } },
    };
    for (const auto& message : messages) {
        SCOPED_TRACE(message.dump());
        send(message, { kNotes }, false);
        EXPECT_EQ(OrvaneDialog::current(), nullptr);
        if (message.contains("id")) {
            send(with(message, "id", "X"), { kNotes });
            EXPECT_EQ(OrvaneDialog::current(), nullptr);
            send(with(message, "id", 7), { kNotes });
            EXPECT_EQ(OrvaneDialog::current(), nullptr);
        }
    }
    EXPECT_EQ(renders(), 0);
}

TEST_F(SidebarSpacesUITest, ACompletionUsesWhatWasCapturedAndStoresWithoutASidebar)
{
    store(record({ space("W", "Work", { "app:notes", "project-1" }) }, {}));
    send({ { "op", "delete" }, { "id", "W" } }, { kNotes, kKitchen });
    // Meanwhile the kitchen went away and the space was renamed: the count is the one shown.
    store(record({ space("W", "Renamed", { "app:notes", "project-1" }), space("H", "Home", {}) }, {}));
    sidebar.reset();
    done("", {});
    EXPECT_EQ(stored(), record({ space("H", "Home", {}) }, { "app:notes", "project-1" }));
    EXPECT_EQ(events(), json::array({ event("space_deleted", { { "apps", 2 }, { "spaces", 1 } }) }));
}

TEST_F(SidebarSpacesUITest, TheMainWindowsSidebarOpensItsDialogsOverTheWindow)
{
    auto& controller = mainwindow::PersonalizeWindowController::shared();
    auto& page = static_cast<platform::fake::FakeWebView&>(controller.sidebar().webView());
    page.postMessage("sidebar", R"({"action":"loaded"})");
    page.postMessage("sidebar", R"({"action":"spaces","op":"new"})");
    auto* dialog = OrvaneDialog::current();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(static_cast<platform::fake::FakeMainWindow&>(controller.mainWindow()).overlay, dialog->cover());
    dialog->close();
    env.loop.runUntilIdle();
}

} // namespace
