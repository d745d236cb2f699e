#include "online/Messages.h"

#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/MessageActionTarget.h"
#include "online/OrvaneUsage.h"
#include "online/UsageIdentity.h"
#include "platform/Window.h"
#include "platform/fake/FakeDesktopApps.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using online::Messages;

constexpr const char* kPath = "/functions/v1/messages";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

json message(const std::string& id, const std::string& placement = "sidebar", json extra = json::object())
{
    json entry = { { "id", id }, { "placement", placement }, { "title", "Title " + id } };
    entry.update(extra);
    return entry;
}

std::string reply(json messages)
{
    return json({ { "messages", std::move(messages) } }).dump();
}

// What the main window does for a message's button, as it was asked.
struct RecordingTarget final : online::MessageActionTarget {
    void showMainWindow() override { calls.push_back("showMainWindow"); }
    bool builderBusy() const override { return busy; }
    void showNewAppView() override { calls.push_back("showNewAppView"); }
    bool suggestExample(const std::optional<std::string>& id) override
    {
        calls.push_back("suggestExample " + id.value_or("(none)"));
        return true;
    }
    void openChatWithText(const std::string& text, const std::string& appId) override
    {
        calls.push_back("openChatWithText " + text + " | " + appId);
    }
    bool busy = false;
    std::vector<std::string> calls;
};

struct MessagesTest : testing::Test {
    test::BackendStub backend;
    test::TestEnvironment t { information(backend.host()) };
    Messages& messages = Messages::shared();
    RecordingTarget target;
    platform::fake::FakeDesktopApps opener;
    int posts = 0;

    MessagesTest()
    {
        messages.setActionTarget(&target);
        messages.setLinkOpener(opener);
        t.notifications.addObserver(Messages::kDidChange, nullptr, core::Delivery::PostingThread, [this](const core::Notification&) { ++posts; });
    }
    ~MessagesTest() override { messages.setActionTarget(nullptr); }

    // Fetches once with the backend answering this, until the attempt is over.
    void fetch(int status, const std::string& body)
    {
        backend.reply(kPath, { status, body });
        bool done = false;
        messages.fetchMessages([&] { done = true; });
        ASSERT_TRUE(t.loop.runUntil([&] { return done; }, 20s));
    }
    std::vector<std::string> ids() const
    {
        std::vector<std::string> found;
        for (const auto& m : messages.messages())
            found.push_back(m.id);
        return found;
    }
    std::optional<std::string> picked(const std::string& placement, host::HTMLExperienceWindowController* app = nullptr)
    {
        auto found = messages.pickMessage(placement, app);
        return found ? std::optional(found->id) : std::nullopt;
    }
    host::HTMLExperienceWindowController& app(const std::string& appId)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        fs::create_directories(controller.folder());
        return controller;
    }
    // The usage events recorded so far, as name and message id.
    std::vector<std::string> events()
    {
        std::vector<std::string> found;
        for (const auto& record : online::OrvaneUsage::shared().queue().records())
            found.push_back(record.value("name", "") + " " + record["props"].value("message_id", "") + " "
                + record["props"].value("placement", "") + record["props"].value("action", ""));
        return found;
    }
};

TEST_F(MessagesTest, OnlyAGoodReplyReplacesTheListAndTellsTheMainWindow)
{
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> ids;
        int posts;
    };
    const std::vector<std::string> before = { "a", "b" };
    const Case cases[] = {
        { "201 keeps the list", 201, reply({ message("x") }), before, 0 },
        { "204 keeps the list", 204, "", before, 0 },
        { "500 keeps the list", 500, reply({ message("x") }), before, 0 },
        { "an empty body", 200, "", before, 0 },
        { "no JSON", 200, "{", before, 0 },
        { "an array", 200, json::array({ message("x") }).dump(), before, 0 },
        { "no messages", 200, "{}", before, 0 },
        { "messages as an object", 200, json({ { "messages", message("x") } }).dump(), before, 0 },
        { "one number among the objects fails the whole reply", 200, reply({ message("x"), 3 }), before, 0 },
        { "an empty array empties it", 200, reply(json::array()), {}, 1 },
        { "an entry with a numeric id is dropped, its neighbours kept", 200,
            reply({ message("x"), { { "id", 7 }, { "placement", "sidebar" }, { "title", "t" } }, message("y") }), { "x", "y" }, 1 },
        { "no title or no placement is dropped too", 200,
            reply({ { { "id", "p" }, { "title", "t" } }, { { "id", "q" }, { "placement", "new" } }, message("z", "elsewhere") }), { "z" }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetch(200, reply({ message("a"), message("b") }));
        posts = 0;
        fetch(c.status, c.body);
        EXPECT_EQ(ids(), c.ids);
        EXPECT_EQ(posts, c.posts);
    }
    // Every attempt is one POST with the key and no account.
    auto requests = backend.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().headers["apikey"], "sb_publishable_test");
    EXPECT_EQ(requests.back().headers["Content-Type"], "application/json");
    EXPECT_FALSE(requests.back().headers.contains("Authorization"));
}

TEST_F(MessagesTest, FieldsOfOtherTypesCountAsAbsent)
{
    fetch(200, reply({ message("m", "chat",
                               { { "chat_app", 5 }, { "body", json::array() }, { "action", "open_new" }, { "priority", "5" }, { "extra", 1 } }),
        message("n", "chat", { { "chat_app", "k" }, { "body", "Hi" }, { "action", { { "kind", 1 }, { "label", 2 } } }, { "priority", -3 } }) }));
    ASSERT_EQ(messages.messages().size(), 2u);
    const auto& m = messages.messages()[0];
    EXPECT_EQ(m.chatApp, std::nullopt);
    EXPECT_EQ(m.body, std::nullopt);
    EXPECT_EQ(m.action, nullptr);
    EXPECT_EQ(m.priority, 0);
    EXPECT_EQ(Messages::messageJSON(m),
        json({ { "id", "m" }, { "title", "Title m" }, { "body", nullptr }, { "label", nullptr }, { "kind", nullptr } }));
    // The label and the kind go to the page as they were sent; nothing else does.
    EXPECT_EQ(Messages::messageJSON(messages.messages()[1]),
        json({ { "id", "n" }, { "title", "Title n" }, { "body", "Hi" }, { "label", 2 }, { "kind", 1 } }));
}

TEST_F(MessagesTest, TheHighestPriorityOfAPlaceWinsAndTheEarlierOneOnATie)
{
    struct Case {
        const char* name;
        json list;
        std::optional<std::string> sidebar;
    };
    const Case cases[] = {
        { "a priority sent as text counts as 0, so the first wins", { message("a", "sidebar", { { "priority", "5" } }), message("b") }, "a" },
        { "-1 ranks below none", { message("a", "sidebar", { { "priority", -1 } }), message("b") }, "b" },
        { "equal priorities: the earlier", { message("a", "sidebar", { { "priority", 2 } }), message("b", "sidebar", { { "priority", 2 } }) }, "a" },
        { "higher later wins", { message("a"), message("b", "sidebar", { { "priority", 1 } }) }, "b" },
        { "a fraction counts as 0", { message("a"), message("b", "sidebar", { { "priority", 1.5 } }) }, "a" },
        { "other places and case", { message("a", "Sidebar"), message("b", "new", { { "priority", 9 } }) }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetch(200, reply(c.list));
        EXPECT_EQ(picked("sidebar"), c.sidebar);
    }
}

TEST_F(MessagesTest, AChatMessageForOneAppShowsOnlyInItsChat)
{
    auto& notes = app("notes");
    auto& other = app("anything-2");
    host::ExperienceSettings("anything-2").setAppSetting("usageKey", "00000000000000aa");
    fetch(200, reply({ message("by-id", "chat", { { "chat_app", "notes" } }), message("by-kind", "chat", { { "chat_app", "kind:notes" } }) }));

    // Never without an app; the key is made on the first comparison.
    EXPECT_EQ(picked("chat"), std::nullopt);
    EXPECT_FALSE(host::ExperienceSettings("notes").appSetting("usageKey"));
    EXPECT_EQ(picked("chat", &notes), "by-id");
    auto key = host::ExperienceSettings("notes").appSetting("usageKey");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 16u);
    EXPECT_EQ(picked("chat", &other), std::nullopt);

    // The origin and the usage key match too, and an empty app means every app.
    struct Case {
        const char* chatApp;
        bool forNotes;
        bool forOther;
    };
    const Case cases[] = { { "kind:notes", true, false }, { "00000000000000aa", false, true }, { "", true, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chatApp);
        fetch(200, reply({ message("m", "chat", { { "chat_app", c.chatApp } }) }));
        EXPECT_EQ(picked("chat", &notes).has_value(), c.forNotes);
        EXPECT_EQ(picked("chat", &other).has_value(), c.forOther);
    }
    fetch(200, reply({ message("m", "chat", { { "chat_app", *key } }) }));
    EXPECT_EQ(picked("chat", &notes), "m");
    // Other places ignore the app named.
    fetch(200, reply({ message("s", "sidebar", { { "chat_app", "nobody" } }) }));
    EXPECT_EQ(picked("sidebar"), "s");
}

TEST_F(MessagesTest, ShownOnceReportedAndADismissedMessageNeverReturns)
{
    fetch(200, reply({ message("a"), message("b", "sidebar", { { "priority", -1 } }) }));
    posts = 0;
    messages.markMessageShown("a");
    messages.markMessageShown("a");
    messages.markMessageShown("gone");
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(picked("sidebar"), "a"); // shown keeps showing

    messages.dismissMessage("a");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(picked("sidebar"), "b");
    // The backend keeps sending it: still gone, also for the next run.
    fetch(200, reply({ message("a"), message("b", "sidebar", { { "priority", -1 } }) }));
    EXPECT_EQ(picked("sidebar"), "b");
    EXPECT_EQ(t.defaults.value(Messages::kShownKey), json::array({ "a" }));
    EXPECT_EQ(t.defaults.value(Messages::kDoneKey), json::array({ "a" }));
    EXPECT_EQ(events(), (std::vector<std::string> { "message_shown a sidebar", "message_dismissed a sidebar" }));
}

TEST_F(MessagesTest, AButtonIsRecordedAndDoesWhatItsKindSays)
{
    auto& notes = app("notes");
    messages.rememberRequest("r1", "make it blue", "notes");
    messages.rememberRequest("r1", "make it red", "");
    struct Case {
        const char* name;
        json action;
        bool done;
        std::vector<std::string> calls;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        { "no kind does nothing", { { "label", "Go" }, { "url", "https://example.com/" } }, false, {}, {} },
        { "an empty action does nothing", json::object(), false, {}, {} },
        { "https opens", { { "kind", "open_link" }, { "url", "https://example.com/a?b=c" } }, true, {}, { "https://example.com/a?b=c" } },
        { "http is done but opens nothing", { { "kind", "open_link" }, { "url", "http://example.com/" } }, true, {}, {} },
        { "no URL opens nothing", { { "kind", "open_link" }, { "url", "https://exa mple.com/ x" } }, true, {}, {} },
        { "the new-app view", { { "kind", "open_new" } }, true, { "showMainWindow", "showNewAppView" }, {} },
        { "an example", { { "kind", "install_example" }, { "ref", "focus-timer" } }, true, { "suggestExample focus-timer" }, {} },
        { "an example without a text ref", { { "kind", "install_example" }, { "ref", 3 } }, true, { "suggestExample (none)" }, {} },
        { "the newest request with the id", { { "kind", "retry_request" }, { "request_id", "r1" } }, true, { "openChatWithText make it red | " }, {} },
        { "a request no longer kept", { { "kind", "retry_request" }, { "request_id", "r0" } }, true, {}, {} },
        { "an unknown kind is only recorded", { { "kind", "dance" } }, true, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.defaults.remove(Messages::kDoneKey);
        target.calls.clear();
        opener.opened.clear();
        fetch(200, reply({ message("m", "sidebar", { { "action", c.action } }) }));
        posts = 0;
        messages.performMessageAction("m");
        EXPECT_EQ(picked("sidebar").has_value(), !c.done);
        EXPECT_EQ(posts, c.done ? 1 : 0);
        EXPECT_EQ(target.calls, c.calls);
        std::vector<std::string> opened;
        for (const auto& open : opener.opened)
            opened.push_back(open.link);
        EXPECT_EQ(opened, c.opened);
    }
    EXPECT_EQ(events().back(), "message_acted m sidebardance");

    // A busy builder gets the main window but keeps its view.
    t.defaults.remove(Messages::kDoneKey);
    target.calls.clear();
    target.busy = true;
    fetch(200, reply({ message("m", "sidebar", { { "action", { { "kind", "open_new" } } } }) }));
    messages.performMessageAction("m");
    EXPECT_EQ(target.calls, std::vector<std::string> { "showMainWindow" });

    // An app named by its id, kind origin or usage key shows at the pointer.
    t.defaults.set("ZelkAICreatedApps", json::array({ "anything-2", "notes" }));
    app("anything-2");
    for (const char* name : { "notes", "kind:notes", "nobody" }) {
        SCOPED_TRACE(name);
        t.defaults.remove(Messages::kDoneKey);
        notes.window().hide();
        fetch(200, reply({ message("m", "sidebar", { { "action", { { "kind", "open_app" }, { "app", name } } } }) }));
        messages.performMessageAction("m");
        EXPECT_EQ(notes.window().isVisible(), std::string(name) != "nobody");
    }
}

TEST_F(MessagesTest, TheDeviceIdGoesOnlyWithConsent)
{
    fetch(200, reply(json::array()));
    t.defaults.set(online::OrvaneUsage::kSharingKey, false);
    fetch(200, reply(json::array()));
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(json::parse(requests[0].body), json({ { "device_id", online::UsageIdentity::shared().usageDeviceID() } }));
    EXPECT_EQ(requests[1].body, R"({"device_id":null})");
}

TEST_F(MessagesTest, TheStartFetchesNowAndEveryHourOnce)
{
    backend.reply(kPath, { 200, reply({ message("a") }) });
    messages.startMessagesFetch();
    messages.startMessagesFetch();
    ASSERT_TRUE(t.loop.runUntil([&] { return posts == 1; }, 20s));
    EXPECT_EQ(backend.requests().size(), 1u);
    t.loop.advanceBy(Messages::kFetchInterval - 1s);
    EXPECT_EQ(backend.requests().size(), 1u);
    t.loop.advanceBy(1s);
    ASSERT_TRUE(t.loop.runUntil([&] { return posts == 2; }, 20s));
    EXPECT_EQ(backend.requests().size(), 2u);
}

TEST_F(MessagesTest, TheNewest100RequestsAreKeptInAPrivateFile)
{
    for (int i = 1; i <= 101; ++i)
        messages.rememberRequest("r" + std::to_string(i), "request " + std::to_string(i), "app");
    auto kept = messages.rememberedRequests();
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front().id, "r2");
    EXPECT_EQ(kept.back(), (Messages::RememberedRequest { "r101", "request 101", "app" }));
    EXPECT_FALSE(t.defaults.has("MessagesRequests"));
    struct stat info {};
    ASSERT_EQ(::stat(messages.requestsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // 5,000 characters of two code points each keep their first 4,000.
    std::string flag = "\U0001F1E9\U0001F1EA";
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += flag;
    messages.rememberRequest("long", text, "app");
    EXPECT_EQ(messages.findRememberedRequest("long")->text.size(), 4000 * flag.size());

    // A file that is not an array of objects of texts keeps nothing.
    std::ofstream(messages.requestsFile()) << R"([{"id":"x","text":"t","app":1}])";
    EXPECT_EQ(messages.findRememberedRequest("x"), std::nullopt);
    messages.rememberRequest("y", "t", "a");
    EXPECT_EQ(messages.rememberedRequests().size(), 1u);
}

} // namespace
