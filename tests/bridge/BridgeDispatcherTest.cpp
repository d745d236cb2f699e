#include "host/HostTestSupport.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "platform/Window.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

using test::fake;

struct BridgeTest : testing::Test {
    BridgeTest()
    {
        for (auto page : { "index.html", "preview.html", "overlay.html" })
            test::writeFile(env.home.path() / "apps" / "sample" / page, "<p>app</p>");
        bridge::installBridge();
        auto& usage = dispatcher().usage();
        usage.appError = [this](Controller&, const std::string& kind, const std::string& api, const std::string& message) {
            errors.push_back(kind + " " + api + ": " + message);
        };
        usage.appValue = [this](Controller&, const std::string& action, bool byPerson) {
            values.push_back(action + (byPerson ? " by the person" : " on its own"));
        };
        controller = std::make_unique<Controller>(env.home.path() / "apps" / "sample", Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    bridge::BridgeDispatcher& dispatcher() { return bridge::BridgeDispatcher::shared(); }

    std::shared_ptr<platform::fake::RecordedReply> post(host::ZelkWebView& view, nlohmann::json body)
    {
        return fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
    }
    std::shared_ptr<platform::fake::RecordedReply> post(nlohmann::json body) { return post(controller->webView(), std::move(body)); }

    std::unique_ptr<host::ZelkWebView> extraView()
    {
        return controller->makeWebView(controller->backgroundPanel().window(), Controller::BecomesKey::No,
            Controller::Bridge::Yes, Controller::Throttling::Normal);
    }

    // A view showing one of the app's pages, as a background runner or surface would load it.
    void showAppPage(host::ZelkWebView& view)
    {
        controller->installPageScripts(view);
        view.view().loadAppPage(controller->folder(), "page.html");
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    std::vector<std::string> errors;
    std::vector<std::string> values;
};

TEST_F(BridgeTest, MalformedMessagesAreInvalidAndRecordNothing)
{
    for (auto body : { nlohmann::json({ { "action", 5 } }), nlohmann::json({ { "op", "get" } }) }) {
        auto reply = post(body);
        EXPECT_FALSE(reply->resolved) << body;
        EXPECT_EQ(reply->value, "invalid message") << body;
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(BridgeTest, AnUnknownActionIsRefusedAndRecordedOutsideTests)
{
    auto reply = post({ { "action", "nope" } });
    EXPECT_FALSE(reply->resolved);
    EXPECT_EQ(reply->value, "unknown action: nope");
    auto withOp = post({ { "action", "files" }, { "op", "read" } });
    EXPECT_EQ(withOp->value, "unknown action: files");
    EXPECT_EQ(errors, (std::vector<std::string> { "api_refused nope: unknown action: nope", "api_refused files.read: unknown action: files" }));

    controller->setTesting(true);
    EXPECT_EQ(post({ { "action", "nope" } })->value, "unknown action: nope");
    EXPECT_EQ(errors.size(), 2u);
}

TEST(BridgeUsageKindTest, MacRefusalsAreToldApart)
{
    struct Case {
        const char* sentence;
        const char* kind;
    };
    for (auto c : std::vector<Case> {
             { "Calendar access was denied on the Mac", "mac_denied" },
             { "the Mac doesn't let this app record", "mac_denied" },
             { "Allow it for the Mac in System Settings", "mac_denied" },
             { "the Mac is busy", "api_refused" },
             { "access denied", "api_refused" },
             { "unknown action: x", "api_refused" },
         })
        EXPECT_EQ(bridge::usageErrorKind(c.sentence), c.kind) << c.sentence;
}

TEST_F(BridgeTest, DeliveredChecksTheActionIdAndRecordsWhoDeliveredIt)
{
    const std::string sentence = "delivered(action): its main action's id, as in app.json \"primary\" (letters, digits, - or _)";
    for (auto id : { nlohmann::json(""), nlohmann::json(std::string(65, 'a')), nlohmann::json("two words"), nlohmann::json(7) }) {
        auto reply = post({ { "action", "delivered" }, { "id", id } });
        EXPECT_FALSE(reply->resolved) << id;
        EXPECT_EQ(reply->value, sentence) << id;
    }
    EXPECT_EQ(post({ { "action", "delivered" }, { "id", std::string(64, 'x') }, { "by", "auto" } })->value, "true");
    EXPECT_EQ(post({ { "action", "delivered" }, { "id", "send-mail_2" }, { "by", "someone" } })->value, "true");
    EXPECT_EQ(post({ { "action", "delivered" }, { "id", "send" } })->value, "true");
    EXPECT_EQ(values, (std::vector<std::string> { std::string(64, 'x') + " on its own", "send-mail_2 by the person", "send by the person" }));

    controller->setTesting(true);
    EXPECT_EQ(post({ { "action", "delivered" }, { "id", "send" }, { "by", "auto" } })->value, "true");
    EXPECT_EQ(values.size(), 3u);
    ASSERT_EQ(controller->testLog().size(), 1u);
    EXPECT_NE(controller->testLog()[0].find("send"), std::string::npos);
}

TEST_F(BridgeTest, TheOverlayPageUsesOnlyItsAllowedActions)
{
    std::vector<std::string> served;
    for (auto name : { "copyText", "pasteText" })
        dispatcher().setCoreAction(name, [&served](const bridge::CallPointer& call) {
            served.push_back(call->action());
            call->resolve(true);
        });
    auto& overlay = controller->overlayWebView();
    EXPECT_EQ(post(overlay, { { "action", "copyText" } })->value, "true");
    // The sample app lists pasteText among its overlay actions.
    EXPECT_EQ(post(overlay, { { "action", "pasteText" } })->value, "true");
    auto refused = post(overlay, { { "action", "notify" } });
    EXPECT_FALSE(refused->resolved);
    EXPECT_EQ(refused->value, "notify is not available in overlay.html");
    EXPECT_EQ(served, (std::vector<std::string> { "copyText", "pasteText" }));

    EXPECT_EQ(post(overlay, { { "action", "ready" } })->value, "null");
    EXPECT_FALSE(controller->pageReady());
}

TEST_F(BridgeTest, ReadyMarksOnlyThePageThatSentIt)
{
    bool previewWaited = false, pageWaited = false;
    controller->addPreviewWaiter([&] { previewWaited = true; });
    controller->addReadyWaiter([&] { pageWaited = true; });

    controller->window().show();
    EXPECT_EQ(post(controller->previewWebView(), { { "action", "ready" } })->value, "null");
    EXPECT_TRUE(controller->previewReady());
    EXPECT_TRUE(previewWaited);
    EXPECT_FALSE(controller->pageReady());

    // A background page or a surface never stands in for index.html.
    controller->setBackgroundWebView(extraView());
    showAppPage(*controller->backgroundWebView());
    auto surface = extraView();
    showAppPage(*surface);
    controller->surfaceWebViews = [&] { return std::vector<host::ZelkWebView*> { surface.get() }; };
    EXPECT_EQ(post(*controller->backgroundWebView(), { { "action", "ready" } })->value, "null");
    EXPECT_EQ(post(*surface, { { "action", "ready" } })->value, "null");
    EXPECT_FALSE(controller->pageReady());
    EXPECT_FALSE(pageWaited);

    env.loop.advanceBy(3100ms);
    EXPECT_TRUE(controller->isShowingFallback()) << "the broken main page still falls back";
}

TEST_F(BridgeTest, ReadyOfAVisibleMainPageAnswersItsStartState)
{
    auto hidden = post({ { "action", "ready" } });
    EXPECT_EQ(hidden->value, "null");
    EXPECT_TRUE(controller->pageReady());

    controller->window().show();
    controller->noteModifierKeys(true, false);
    auto visible = post({ { "action", "ready" } });
    EXPECT_EQ(nlohmann::json::parse(visible->value),
        nlohmann::json::parse(R"({"view":"list","modifiers":{"cmd":true,"shift":false},"testing":false,"target":null})"));

    controller->setTesting(true);
    auto testing = nlohmann::json::parse(post({ { "action", "ready" } })->value);
    EXPECT_EQ(testing["testing"], true);
    EXPECT_EQ(testing["target"], "TextEdit");
}

struct ReadyCase {
    std::chrono::milliseconds after;
    bool keepsItsPage;
};

struct ReadyTimeTest : BridgeTest, testing::WithParamInterface<ReadyCase> { };

TEST_P(ReadyTimeTest, ALateReadyDoesNotSaveThePage)
{
    post(controller->previewWebView(), { { "action", "ready" } });
    env.loop.advanceBy(GetParam().after);
    post({ { "action", "ready" } });
    env.loop.advanceBy(3s);
    EXPECT_EQ(controller->isShowingFallback(), !GetParam().keepsItsPage);
    EXPECT_EQ(fake(controller->webView()).loadedPage, GetParam().keepsItsPage ? "index.html" : "");
    EXPECT_EQ(controller->jsErrors().size(), GetParam().keepsItsPage ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Times, ReadyTimeTest, testing::Values(ReadyCase { 2900ms, true }, ReadyCase { 3100ms, false }));

TEST_F(BridgeTest, DispatchOrderSurfaceFamiliesCoreThenTheAppObject)
{
    std::vector<std::string> trail;
    auto surface = extraView();
    showAppPage(*surface);
    controller->surfaceWebViews = [&] { return std::vector<host::ZelkWebView*> { surface.get() }; };
    dispatcher().setSurfaceHandler([&](const bridge::CallPointer& call) {
        trail.push_back("surface " + call->action());
        if (call->action() != "message")
            return false;
        call->resolve("to surface");
        return true;
    });
    dispatcher().addFamilyService("declines", [&](const bridge::CallPointer& call) {
        trail.push_back("declines " + call->action());
        return false;
    });
    dispatcher().addFamilyService("files", [&](const bridge::CallPointer& call) {
        trail.push_back("files " + call->action());
        if (call->action() != "files")
            return false;
        call->resolve(nlohmann::json { { "op", call->body().value("op", "") } });
        return true;
    });
    EXPECT_FALSE(dispatcher().setCoreAction("files", [](const bridge::CallPointer&) { }));
    EXPECT_FALSE(dispatcher().setCoreAction("ready", [](const bridge::CallPointer&) { }));
    EXPECT_TRUE(dispatcher().setCoreAction("log", [&](const bridge::CallPointer& call) {
        trail.push_back("core log");
        call->resolve(true);
    }));

    EXPECT_EQ(post(*surface, { { "action", "message" } })->value, "\"to surface\"");
    EXPECT_EQ(post(*surface, { { "action", "log" } })->value, "true");
    EXPECT_EQ(post({ { "action", "files" }, { "op", "read" } })->value, R"({"op":"read"})");
    EXPECT_EQ(post({ { "action", "sampleAction" }, { "value", 4 } })->value, R"({"took":4})");
    EXPECT_EQ(trail, (std::vector<std::string> {
                         "surface message",
                         "surface log", "declines log", "files log", "core log",
                         "declines files", "files files",
                         "declines sampleAction", "files sampleAction" }));
}

TEST_F(BridgeTest, ACallIsAnsweredOnceEvenWhenLaterAndAfterTheAppIsGone)
{
    bridge::CallPointer kept;
    dispatcher().addFamilyService("later", [&](const bridge::CallPointer& call) {
        if (call->action() != "later")
            return false;
        kept = call;
        return true;
    });
    auto reply = post({ { "action", "later" } });
    EXPECT_FALSE(reply->answered);
    EXPECT_EQ(kept->sender(), &controller->webView());
    controller.reset();
    EXPECT_EQ(kept->sender(), nullptr) << "the page's web view went with the app";
    kept->refuse("too late");
    kept->resolve(true);
    EXPECT_TRUE(reply->answered);
    EXPECT_FALSE(reply->resolved);
    EXPECT_EQ(reply->value, "too late");
    EXPECT_TRUE(errors.empty()) << "no usage event without the app";
}

TEST_F(BridgeTest, ItemIdsAreReadSafely)
{
    std::vector<std::optional<std::int64_t>> ids;
    dispatcher().setCoreAction("preview", [&](const bridge::CallPointer& call) {
        ids.push_back(call->itemId());
        call->resolve(true);
    });
    std::string huge = R"({"action":"preview","id":1e300})";
    for (auto body : { nlohmann::json({ { "action", "preview" }, { "id", 42 } }), nlohmann::json({ { "action", "preview" }, { "id", -7.9 } }),
             nlohmann::json({ { "action", "preview" }, { "id", "42" } }), nlohmann::json({ { "action", "preview" } }),
             nlohmann::json::parse(huge), nlohmann::json({ { "action", "preview" }, { "id", 18446744073709551615ull } }) })
        post(body);
    EXPECT_EQ(ids, (std::vector<std::optional<std::int64_t>> { 42, -7, std::nullopt, std::nullopt, std::nullopt, std::nullopt }));
}

TEST(BridgeArgumentsTest, NumbersOutsideTheIntegerRangeCountAsMissingOrAreClamped)
{
    nlohmann::json body = {
        { "int", 5 }, { "fraction", 2.75 }, { "max", 9.3e18 }, { "min", -9.2233720368547758e18 },
        { "infinite", std::numeric_limits<double>::infinity() }, { "nan", std::nan("") }, { "flag", true }, { "text", "x" },
    };
    EXPECT_EQ(bridge::integerArgument(body, "int"), 5);
    EXPECT_EQ(bridge::integerArgument(body, "fraction"), 2);
    EXPECT_EQ(bridge::integerArgument(body, "max"), std::nullopt);
    EXPECT_EQ(bridge::integerArgument(body, "min"), INT64_MIN);
    EXPECT_EQ(bridge::integerArgument(body, "infinite"), std::nullopt);
    EXPECT_EQ(bridge::integerArgument(body, "nan"), std::nullopt);
    EXPECT_EQ(bridge::integerArgument(body, "flag"), std::nullopt);
    EXPECT_EQ(bridge::integerArgument(body, "missing"), std::nullopt);
    EXPECT_EQ(bridge::numberArgument(body, "infinite"), std::nullopt);
    EXPECT_EQ(bridge::numberArgument(body, "fraction"), 2.75);
    EXPECT_EQ(bridge::stringArgument(body, "int"), std::nullopt);
    EXPECT_EQ(bridge::booleanArgument(body, "flag"), true);
    EXPECT_EQ(bridge::booleanArgument(body, "int"), std::nullopt);

    EXPECT_EQ(bridge::clampedInteger(1e300, 0, 5000), 5000);
    EXPECT_EQ(bridge::clampedInteger(-1e300, 0, 5000), 0);
    EXPECT_EQ(bridge::clampedInteger(std::nan(""), 8, 5000), 8);
    EXPECT_EQ(bridge::clampedInteger(std::numeric_limits<double>::infinity(), INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(bridge::clampedInteger(320.9, 0, 5000), 320);
}

} // namespace
