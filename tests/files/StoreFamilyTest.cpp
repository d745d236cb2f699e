#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "files/ExperienceStore.h"
#include "files/StoreFamily.h"
#include "host/AppControllers.h"
#include "host/HTMLExperiencePanel.h"
#include "host/PageScripts.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using test::fake;

const std::string kCollectionRule = "store: the collection is lowercase letters, digits, - or _ (up to 40), e.g. \"notes\"";
const std::string kIdRule = "store: an id is letters, digits, - or _ (up to 64)";
const std::string kDataRule = "store.put(collection, data): data is text, a number, true/false, a list or an object";
const std::string kOrderRule = "store.list: order is \"newest\", \"oldest\" or \"updated\"";

// What a page's promise settled with: the value, or "refused: " and the sentence.
json settled(const platform::fake::RecordedReply& reply)
{
    if (!reply.answered)
        return "no answer";
    return reply.resolved ? json::parse(reply.value) : json("refused: " + reply.value);
}

json document(const std::string& id, json data, std::int64_t shape = 0)
{
    return { { "id", id }, { "data", std::move(data) }, { "shape", shape }, { "createdAt", "2026-01-01T00:00:00Z" },
        { "updatedAt", "2026-01-01T00:00:00Z" } };
}

std::string storeEvent(const std::string& collection, const std::string& id, const std::string& change)
{
    return host::pageEventScript("store", { { "collection", collection }, { "id", id }, { "change", change } });
}

// Apps of the "anything" kind with the store calls installed: "anything-2"
// and "anything-3" are pieces of one project (with a piece of no kind between
// them), "anything-4" is alone.
struct StoreFamilyTest : testing::Test {
    StoreFamilyTest()
    {
        env.paths.temporary = env.home.path() / "tmp";
        std::filesystem::create_directories(env.paths.temporary);
        project = registry::newProject();
        registry::addAppToProject("anything-2", "first", project, registry::FolderNaming::KeepName);
        registry::addAppToProject("mystery-1", "unknown", project, registry::FolderNaming::KeepName);
        registry::addAppToProject("anything-3", "second", project, registry::FolderNaming::KeepName);

        bridge::installBridge();
        files::installStoreFamily(bridge::BridgeDispatcher::shared());
        bridge::BridgeDispatcher::shared().usage().appError = [this](Controller&, const std::string& kind,
                                                                   const std::string& api, const std::string& message) {
            usageErrors.push_back(kind + " [" + api + "] " + message);
        };
    }

    // The app's controller, started with its pages loaded.
    Controller& startedApp(const std::string& appId)
    {
        auto* controller = host::AppControllers::shared().appController(appId);
        for (auto page : { "index.html", "preview.html", "overlay.html" })
            test::writeFile(controller->folder() / page, "<p>app</p>");
        controller->clearWebCache();
        env.loop.runUntilIdle();
        // Its page says it is ready, as a running page does: the next app's load gets its turn.
        controller->setPageReady(true);
        return *controller;
    }

    // The store answers on the main loop once its queue has done the work.
    std::shared_ptr<platform::fake::RecordedReply> post(host::ZelkWebView& view, json body)
    {
        body["action"] = "store";
        auto reply = fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&reply] { return reply->answered; });
        return reply;
    }
    json call(Controller& controller, json body)
    {
        auto reply = post(controller.webView(), std::move(body));
        test::joinAnswerParts(controller.webView(), *reply);
        return settled(*reply);
    }

    std::vector<std::string> storeEvents(host::ZelkWebView& view)
    {
        std::vector<std::string> events;
        for (const auto& script : fake(view).evaluatedScripts)
            if (script.find("zelk:store") != std::string::npos)
                events.push_back(script);
        return events;
    }

    std::filesystem::path testFolder() const { return env.paths.temporary / ("ZelkAI-store-tests-" + std::to_string(::geteuid())); }

    test::TestEnvironment env;
    test::LogCapture log;
    std::string project;
    std::vector<std::string> usageErrors;
};

// A reply that notes its answer in a shared list of happenings.
class OrderedReply final : public platform::ScriptReply {
public:
    explicit OrderedReply(std::vector<std::string>& order) : m_order(order) { }
    void resolve(const std::string& valueJSON) override { m_order.push_back("reply " + valueJSON); }
    void resolveText(std::string text) override { m_order.push_back("reply " + text); }
    void reject(const std::string& message) override { m_order.push_back("refusal " + message); }

private:
    std::vector<std::string>& m_order;
};

struct CallCase {
    const char* name;
    json body;
    json expected;
};

void runCalls(StoreFamilyTest& t, Controller& controller, const std::vector<CallCase>& cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(t.call(controller, c.body), c.expected) << c.name;
}

TEST_F(StoreFamilyTest, TheCollectionAndTheIdAreCheckedFirstForEveryOp)
{
    auto& app = startedApp("anything-4");
    const std::string longId(65, 'a');
    runCalls(*this, app,
        {
            { "count without a collection", { { "op", "count" } }, "refused: " + kCollectionRule },
            { "unknown op, bad collection", { { "op", "nope" }, { "collection", "Notes" } }, "refused: " + kCollectionRule },
            { "collection not text", { { "op", "count" }, { "collection", 5 } }, "refused: " + kCollectionRule },
            { "empty collection", { { "op", "count" }, { "collection", "" } }, "refused: " + kCollectionRule },
            { "digit first", { { "op", "count" }, { "collection", "1notes" } }, "refused: " + kCollectionRule },
            { "dash first", { { "op", "count" }, { "collection", "-notes" } }, "refused: " + kCollectionRule },
            { "a point", { { "op", "count" }, { "collection", "my.notes" } }, "refused: " + kCollectionRule },
            { "41 characters", { { "op", "count" }, { "collection", "n" + std::string(40, 'x') } }, "refused: " + kCollectionRule },
            { "40 characters", { { "op", "count" }, { "collection", "n" + std::string(39, 'x') } }, 0 },
            { "one letter, digits, - and _", { { "op", "count" }, { "collection", "a" } }, 0 },
            { "digits, - and _", { { "op", "count" }, { "collection", "a1_b-2" } }, 0 },
            { "bad id before the data", { { "op", "put" }, { "collection", "notes" }, { "id", "a b" } }, "refused: " + kIdRule },
            { "65 characters, list", { { "op", "list" }, { "collection", "notes" }, { "id", longId } }, "refused: " + kIdRule },
            { "a point, count", { { "op", "count" }, { "collection", "notes" }, { "id", "a.b" } }, "refused: " + kIdRule },
            { "a slash, get", { { "op", "get" }, { "collection", "notes" }, { "id", "../x" } }, "refused: " + kIdRule },
            { "a quote, remove", { { "op", "remove" }, { "collection", "notes" }, { "id", "a'" } }, "refused: " + kIdRule },
            { "bad id, unknown op", { { "op", "nope" }, { "collection", "notes" }, { "id", "a b" } }, "refused: " + kIdRule },
            { "64 characters", { { "op", "get" }, { "collection", "notes" }, { "id", std::string(64, 'Z') } }, nullptr },
            { "unknown op", { { "op", "nope" }, { "collection", "notes" } }, "refused: unknown store call: nope" },
            { "ops are case-sensitive", { { "op", "Put" }, { "collection", "notes" }, { "data", 1 } }, "refused: unknown store call: Put" },
            { "no op", { { "collection", "notes" } }, "refused: unknown store call: " },
            { "op not text", { { "op", 1 }, { "collection", "notes" } }, "refused: unknown store call: " },
        });
}

TEST_F(StoreFamilyTest, PutGetListCountAndRemove)
{
    auto& app = startedApp("anything-4");
    runCalls(*this, app,
        {
            { "null data", { { "op", "put" }, { "collection", "notes" }, { "id", "n" }, { "data", nullptr } }, "refused: " + kDataRule },
            { "no data", { { "op", "put" }, { "collection", "notes" }, { "id", "n" } }, "refused: " + kDataRule },
            { "zero", { { "op", "put" }, { "collection", "notes" }, { "id", "zero" }, { "data", 0 } }, document("zero", 0) },
            { "false", { { "op", "put" }, { "collection", "notes" }, { "id", "no" }, { "data", false } }, document("no", false) },
            { "empty text", { { "op", "put" }, { "collection", "notes" }, { "id", "empty" }, { "data", "" } }, document("empty", "") },
            { "an object with a shape cut towards zero",
                { { "op", "put" }, { "collection", "tasks" }, { "id", "t1" }, { "data", { { "done", true } } }, { "shape", -2.9 } },
                document("t1", { { "done", true } }, -2) },
            { "a shape that isn't a number",
                { { "op", "put" }, { "collection", "tasks" }, { "id", "t2" }, { "data", { { "done", false } } }, { "shape", "3" } },
                document("t2", { { "done", false } }) },
            { "a shape out of range",
                { { "op", "put" }, { "collection", "tasks" }, { "id", "t3" }, { "data", json::array({ 1, "x" }) }, { "shape", 1e300 } },
                document("t3", json::array({ 1, "x" })) },
            { "get", { { "op", "get" }, { "collection", "notes" }, { "id", "zero" } }, document("zero", 0) },
            { "get of another collection", { { "op", "get" }, { "collection", "tasks" }, { "id", "zero" } }, nullptr },
            { "get with an empty id", { { "op", "get" }, { "collection", "notes" }, { "id", "" } },
                "refused: store.get(collection, id) needs an id" },
            { "get with an id that isn't text", { { "op", "get" }, { "collection", "notes" }, { "id", 7 } },
                "refused: store.get(collection, id) needs an id" },
            { "count", { { "op", "count" }, { "collection", "notes" } }, 3 },
            { "list, oldest first", { { "op", "list" }, { "collection", "tasks" }, { "options", { { "order", "oldest" } } } },
                { document("t1", { { "done", true } }, -2), document("t2", { { "done", false } }), document("t3", json::array({ 1, "x" })) } },
            { "list with a filter", { { "op", "list" }, { "collection", "tasks" }, { "options", { { "where", { { "done", true } } } } } },
                { document("t1", { { "done", true } }, -2) } },
            { "order is exact", { { "op", "list" }, { "collection", "tasks" }, { "options", { { "order", "Newest" } } } },
                "refused: " + kOrderRule },
            { "limit 0", { { "op", "list" }, { "collection", "tasks" }, { "options", { { "limit", 0 } } } }, json::array() },
            { "limit -5", { { "op", "list" }, { "collection", "tasks" }, { "options", { { "limit", -5 } } } }, json::array() },
            { "limit 1.9, offset -3",
                { { "op", "list" }, { "collection", "tasks" }, { "options", { { "order", "oldest" }, { "limit", 1.9 }, { "offset", -3 } } } },
                { document("t1", { { "done", true } }, -2) } },
            { "limit as text is none",
                { { "op", "list" }, { "collection", "tasks" }, { "options", { { "order", "oldest" }, { "limit", "1" }, { "offset", 2 } } } },
                { document("t3", json::array({ 1, "x" })) } },
            { "a bad filter", { { "op", "list" }, { "collection", "tasks" }, { "options", { { "where", { { "a.b", 1 } } } } } },
                "refused: store.list: where: a.b is not a field name (letters, digits and _)" },
            { "remove without an id", { { "op", "remove" }, { "collection", "notes" } }, "refused: store.remove(collection, id) needs an id" },
            { "remove", { { "op", "remove" }, { "collection", "notes" }, { "id", "zero" } }, true },
            { "remove again", { { "op", "remove" }, { "collection", "notes" }, { "id", "zero" } }, false },
            { "count after", { { "op", "count" }, { "collection", "notes" } }, 2 },
        });

    // A put without an id, or with an empty one, gets a new lower-case UUID.
    for (const json& body : { json { { "op", "put" }, { "collection", "notes" }, { "data", "x" } },
             json { { "op", "put" }, { "collection", "notes" }, { "data", "x" }, { "id", "" } } }) {
        auto answer = call(app, body);
        ASSERT_TRUE(answer.is_object()) << answer;
        EXPECT_TRUE(std::regex_match(answer["id"].get<std::string>(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
            << answer;
    }
    EXPECT_EQ(call(app, { { "op", "count" }, { "collection", "notes" } }), 4);

    // Refusals outside a test are usage events under "store." and the op.
    EXPECT_EQ(std::count(usageErrors.begin(), usageErrors.end(), "api_refused [store.put] " + kDataRule), 2);
    EXPECT_EQ(std::count(usageErrors.begin(), usageErrors.end(), "api_refused [store.list] " + kOrderRule), 1);
}

// Answers reach the page as their JSON text for the page API to parse,
// whether the store wrote it or the bridge did; refusals are sentences.
TEST_F(StoreFamilyTest, AnswersGoAsText)
{
    auto& app = startedApp("anything-4");
    const struct {
        const char* name;
        json body;
        bool asText;
    } cases[] = {
        { "put", { { "op", "put" }, { "collection", "notes" }, { "id", "n" }, { "data", 1 } }, true },
        { "get", { { "op", "get" }, { "collection", "notes" }, { "id", "n" } }, true },
        { "get of nothing", { { "op", "get" }, { "collection", "notes" }, { "id", "m" } }, true },
        { "list", { { "op", "list" }, { "collection", "notes" } }, true },
        { "count", { { "op", "count" }, { "collection", "notes" } }, true },
        { "remove", { { "op", "remove" }, { "collection", "notes" }, { "id", "n" } }, true },
        { "refused list", { { "op", "list" }, { "collection", "notes" }, { "options", { { "order", "x" } } } }, false },
    };
    for (const auto& c : cases) {
        auto reply = post(app.webView(), c.body);
        EXPECT_EQ(reply->asText, c.asText) << c.name;
    }
}

TEST_F(StoreFamilyTest, DocumentsListsAndAnswersHaveCaps)
{
    auto& app = startedApp("anything-4");
    // A text's JSON is the text and its two quotes.
    const std::size_t largest = files::ExperienceStore::kLargestDocument;
    EXPECT_EQ(call(app, { { "op", "put" }, { "collection", "big" }, { "id", "fits" }, { "data", std::string(largest - 2, 'a') } })["id"],
        "fits");
    EXPECT_EQ(call(app, { { "op", "put" }, { "collection", "big" }, { "id", "over" }, { "data", std::string(largest - 1, 'a') } }),
        "refused: store.put: a document holds at most 1.0 MB of JSON and this one has 1.0 MB: keep large things in files, or split "
        "them over several documents");
    EXPECT_EQ(call(app, { { "op", "put" }, { "collection", "big" }, { "id", "huge" }, { "data", std::string(50 * largest, 'a') } }),
        "refused: store.put: a document holds at most 1.0 MB of JSON and this one has 50.0 MB: keep large things in files, or split "
        "them over several documents");
    EXPECT_EQ(call(app, { { "op", "count" }, { "collection", "big" } }), 1);

    const std::string limitRule = "refused: store.list: limit is at most 1000 (page through with offset)";
    for (const json& limit : { json(1001), json(1e9), json(1e300) })
        EXPECT_EQ(call(app, { { "op", "list" }, { "collection", "big" }, { "options", { { "limit", limit } } } }), limitRule) << limit;
    EXPECT_EQ(call(app, { { "op", "list" }, { "collection", "big" }, { "options", { { "limit", 1000 } } } }).size(), 1u);

    // Sixteen documents of nearly 1 MB fit an answer; seventeen don't.
    for (int i = 1; i < 17; ++i)
        call(app, { { "op", "put" }, { "collection", "big" }, { "id", "n" + std::to_string(i) }, { "data", std::string(largest - 200, 'b') } });
    EXPECT_EQ(call(app, { { "op", "list" }, { "collection", "big" }, { "options", { { "limit", 16 } } } }).size(), 16u);
    EXPECT_EQ(call(app, { { "op", "list" }, { "collection", "big" } }),
        "refused: store.list: the documents come to more than 16.0 MB: ask for fewer with limit and offset");
}

TEST_F(StoreFamilyTest, ThePiecesOfAProjectShareCollectionsAndHearEveryChange)
{
    auto& first = startedApp("anything-2");
    auto& alone = startedApp("anything-4");
    ASSERT_EQ(host::AppControllers::shared().cachedController("anything-3"), nullptr);

    // The other piece's controller is made for the event and kept, not started.
    EXPECT_EQ(call(first, { { "op", "put" }, { "collection", "notes" }, { "id", "n1" }, { "data", "shared" } }), document("n1", "shared"));
    auto* second = host::AppControllers::shared().cachedController("anything-3");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(fake(second->webView()).loadCount, 0);
    EXPECT_EQ(host::AppControllers::shared().cachedController("mystery-1"), nullptr);
    for (auto* view : { &first.webView(), &first.previewWebView(), &first.overlayWebView() })
        EXPECT_EQ(storeEvents(*view), std::vector<std::string> { storeEvent("notes", "n1", "put") });
    for (auto* view : { &second->webView(), &second->previewWebView(), &second->overlayWebView(), &alone.webView() })
        EXPECT_TRUE(storeEvents(*view).empty());

    // Started, with a background page and a surface, it lists the document
    // and hears the next change in each page, after the writer's reply.
    startedApp("anything-3");
    second->setBackgroundWebView(second->makeWebView(second->backgroundPanel().window(), Controller::BecomesKey::No,
        Controller::Bridge::Yes, Controller::Throttling::Unthrottled));
    auto surface = second->makeWebView(second->backgroundPanel().window(), Controller::BecomesKey::No, Controller::Bridge::Yes,
        Controller::Throttling::Normal);
    test::listSurfaces({ surface.get() });
    for (auto* view : { second->backgroundWebView(), surface.get() }) {
        second->installPageScripts(*view);
        fake(*view).loadAppPage(second->folder(), ".support/page.html");
    }
    EXPECT_EQ(call(*second, { { "op", "list" }, { "collection", "notes" } }), json::array({ document("n1", "shared") }));
    EXPECT_EQ(call(alone, { { "op", "list" }, { "collection", "notes" } }), json::array());

    std::vector<std::string> order;
    fake(first.webView()).onEvaluate = [&order](const std::string&) { order.push_back("event"); };
    first.handleScriptMessage(first.webView(),
        { "zelk", test::pageMessage({ { "action", "store" }, { "op", "remove" }, { "collection", "notes" }, { "id", "n1" } },
                      first.webView().pageKey()) },
        std::make_unique<OrderedReply>(order));
    // A short call to an idle store may have its reply before it returns; the event follows the reply either way.
    ASSERT_TRUE(env.loop.runUntil([&order] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string> { "reply true", "event" }));
    for (auto* view : { &second->webView(), &second->previewWebView(), &second->overlayWebView(), second->backgroundWebView(),
             surface.get() }) {
        auto events = storeEvents(*view);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), storeEvent("notes", "n1", "remove"));
    }
    EXPECT_EQ(storeEvents(first.webView()).size(), 2u);

    // Nothing removed: no event. An app outside the project hears only itself.
    EXPECT_EQ(call(first, { { "op", "remove" }, { "collection", "notes" }, { "id", "n1" } }), false);
    EXPECT_EQ(call(alone, { { "op", "put" }, { "collection", "notes" }, { "id", "mine" }, { "data", 1 } }), document("mine", 1));
    EXPECT_EQ(storeEvents(first.webView()).size(), 2u);
    EXPECT_EQ(storeEvents(second->webView()).size(), 1u);
    EXPECT_EQ(storeEvents(alone.overlayWebView()), std::vector<std::string> { storeEvent("notes", "mine", "put") });
    EXPECT_EQ(call(first, { { "op", "get" }, { "collection", "notes" }, { "id", "mine" } }), nullptr);

    // The overlay page may use the store.
    EXPECT_EQ(settled(*post(second->overlayWebView(), { { "op", "count" }, { "collection", "notes" } })), 0);
}

TEST_F(StoreFamilyTest, APageThatRaisesItsOwnWritesEventGetsNoScriptForThem)
{
    auto& first = startedApp("anything-2");
    auto& second = startedApp("anything-3");
    struct Case {
        const char* name;
        json says;
        bool senderHearsHost;
    };
    const std::vector<Case> cases = {
        { "the page API's writes", true, false },
        { "a message that doesn't say so", nullptr, true },
        { "a field that isn't true/false", "yes", true },
        { "false", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto* view : { &first.webView(), &first.previewWebView(), &second.webView() })
            fake(*view).evaluatedScripts.clear();
        json put = { { "op", "put" }, { "collection", "notes" }, { "id", "n1" }, { "data", 1 } };
        json remove = { { "op", "remove" }, { "collection", "notes" }, { "id", "n1" } };
        if (!c.says.is_null()) {
            put["__zelkOwnEvent"] = c.says;
            remove["__zelkOwnEvent"] = c.says;
        }
        EXPECT_EQ(call(first, put), document("n1", 1));
        EXPECT_EQ(call(first, remove), true);
        const std::vector<std::string> both = { storeEvent("notes", "n1", "put"), storeEvent("notes", "n1", "remove") };
        EXPECT_EQ(storeEvents(first.webView()), c.senderHearsHost ? both : std::vector<std::string> {});
        // The app's other pages and the other piece hear the host either way.
        EXPECT_EQ(storeEvents(first.previewWebView()), both);
        EXPECT_EQ(storeEvents(second.webView()), both);
    }
}

TEST_F(StoreFamilyTest, AViewThatLeftTheAppsPagesHearsNoChange)
{
    auto& first = startedApp("anything-2");
    auto& second = startedApp("anything-3");
    fake(second.webView()).commit("http://127.0.0.1:8080/elsewhere");
    fake(first.overlayWebView()).loadHTMLString("<p>elsewhere</p>");

    EXPECT_EQ(call(first, { { "op", "put" }, { "collection", "notes" }, { "id", "n1" }, { "data", 1 } }), document("n1", 1));
    for (auto* view : { &first.webView(), &first.previewWebView(), &second.previewWebView(), &second.overlayWebView() })
        EXPECT_EQ(storeEvents(*view), std::vector<std::string> { storeEvent("notes", "n1", "put") });
    for (auto* view : { &second.webView(), &first.overlayWebView() })
        EXPECT_TRUE(storeEvents(*view).empty());
}

TEST_F(StoreFamilyTest, AnAppUnderTestWorksOnTheTestCopy)
{
    auto& first = startedApp("anything-2");
    auto& second = startedApp("anything-3");
    EXPECT_EQ(call(first, { { "op", "put" }, { "collection", "notes" }, { "id", "real" }, { "data", 1 } }), document("real", 1));

    // Both pieces under test share one copy that starts as the person's store.
    first.setTesting(true);
    second.setTesting(true);
    EXPECT_EQ(call(first, { { "op", "put" }, { "collection", "notes" }, { "id", "trial" }, { "data", 2 } }), document("trial", 2));
    EXPECT_EQ(call(second, { { "op", "remove" }, { "collection", "notes" }, { "id", "real" } }), true);
    EXPECT_EQ(call(second, { { "op", "put" }, { "collection", "bad-" }, { "data", nullptr } }), "refused: " + kDataRule);
    EXPECT_EQ(first.testLog(), std::vector<std::string> { "store put notes/trial" });
    EXPECT_EQ(second.testLog(), std::vector<std::string> { "store remove notes/real" });
    EXPECT_TRUE(usageErrors.empty());
    auto secondEvents = storeEvents(second.webView());
    ASSERT_FALSE(secondEvents.empty());
    EXPECT_EQ(secondEvents.back(), storeEvent("notes", "real", "remove"));

    // The first test to end leaves the copy to the other.
    auto& store = files::ExperienceStore::shared();
    store.dropStoreTestCopy("anything-2");
    store.waitUntilIdle();
    first.setTesting(false);
    EXPECT_EQ(call(second, { { "op", "list" }, { "collection", "notes" } }), json::array({ document("trial", 2) }));
    EXPECT_EQ(call(first, { { "op", "list" }, { "collection", "notes" } }), json::array({ document("real", 1) }));
    EXPECT_EQ(store.storeCollectionCounts(project), (files::ExperienceStore::CollectionCounts { { "notes", 1 } }));

    // With the last one the copy goes, files and all; nothing reached the person's store.
    store.dropStoreTestCopy("anything-3");
    store.waitUntilIdle();
    second.setTesting(false);
    EXPECT_TRUE(std::filesystem::is_empty(testFolder()));
    EXPECT_EQ(call(second, { { "op", "list" }, { "collection", "notes" } }), json::array({ document("real", 1) }));
}

} // namespace
