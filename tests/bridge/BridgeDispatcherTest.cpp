#include "host/HostTestSupport.h"

#include "bridge/AppSurface.h"
#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/SurfaceRegistry.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "platform/Window.h"
#include "support/LogCapture.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using bridge::DispatchStep;
using bridge::ItemId;
using bridge::OverlayUse;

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

    // A window surface of the app whose view shows one of its pages.
    host::ZelkWebView* openSurface()
    {
        auto surface = std::make_unique<bridge::AppSurface>("s", bridge::AppSurface::Kind::Window, "S", *controller, 200, 100);
        surface->setView(extraView());
        auto* view = surface->view();
        showAppPage(*view);
        bridge::SurfaceRegistry::shared().add(*controller, std::move(surface));
        return view;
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
             { "Calendar access was denied on this computer", "mac_denied" },
             { "this computer doesn't let this app record", "mac_denied" },
             { "Allow it for this computer in the desktop's settings", "mac_denied" },
             { "this computer is busy", "api_refused" },
             { "the Mac doesn't let this app record", "api_refused" },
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

TEST_F(BridgeTest, CoreActionTraitsDecideOverlayUseAndItemIds)
{
    std::vector<std::string> served;
    auto serve = [&served](const bridge::CallPointer& call) {
        served.push_back(call->action() + (call->itemId() ? " " + std::to_string(*call->itemId()) : ""));
        call->resolve(true);
    };
    ASSERT_TRUE(dispatcher().addCoreAction("copyText", { DispatchStep::CopyPasteText, OverlayUse::Allowed }, serve));
    ASSERT_TRUE(dispatcher().addCoreAction("pasteText", { DispatchStep::CopyPasteText }, serve));
    ASSERT_TRUE(dispatcher().addCoreAction("drag", { DispatchStep::Drag, OverlayUse::Refused, ItemId::Read }, serve));
    ASSERT_TRUE(dispatcher().addCoreAction("close", { DispatchStep::Close }, serve));

    struct Case {
        bool fromOverlay;
        const char* action;
        const char* answer;
        std::vector<std::string> served;
    };
    for (const auto& c : std::vector<Case> {
             { true, "copyText", "true", { "copyText" } },
             // The sample app lists pasteText among its overlay actions.
             { true, "pasteText", "true", { "pasteText" } },
             { true, "drag", "drag is not available in overlay.html", {} },
             { true, "close", "close is not available in overlay.html", {} },
             { true, "notify", "notify is not available in overlay.html", {} },
             { false, "drag", "true", { "drag 42" } },
             { false, "copyText", "true", { "copyText" } },
             { false, "close", "true", { "close" } },
             { false, "notify", "unknown action: notify", {} },
         }) {
        served.clear();
        auto& view = c.fromOverlay ? controller->overlayWebView() : controller->webView();
        auto reply = post(view, { { "action", c.action }, { "id", 42 } });
        EXPECT_EQ(reply->value, c.answer) << c.action << (c.fromOverlay ? " from the overlay" : "");
        EXPECT_EQ(served, c.served) << c.action << (c.fromOverlay ? " from the overlay" : "");
    }

    EXPECT_EQ(post(controller->overlayWebView(), { { "action", "ready" } })->value, "null");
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
    auto* surface = openSurface();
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
    EXPECT_EQ(testing["target"], nlohmann::json::parse(R"({"name":"TextEdit","bundleId":null})"));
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

TEST_F(BridgeTest, ServicesAreAskedInTheirStepsOrderWhateverTheInstallationOrder)
{
    std::vector<std::string> trail;
    auto* surface = openSurface();
    // Asked: notes the call, takes only the one action.
    auto asked = [&trail](std::string name, std::string takes) {
        return [&trail, name, takes](const bridge::CallPointer& call) {
            trail.push_back(name + " " + call->action());
            if (call->action() != takes)
                return false;
            call->resolve(name);
            return true;
        };
    };
    // Installed from the last step to the first.
    ASSERT_TRUE(dispatcher().addCoreAction("log", { DispatchStep::Log, OverlayUse::Allowed }, [&](const bridge::CallPointer& call) {
        trail.push_back("core log");
        call->resolve(true);
    }));
    ASSERT_TRUE(dispatcher().claimActions(DispatchStep::Typing, { "typing" }, asked("typing", "typing")));
    ASSERT_TRUE(dispatcher().addAskedService(DispatchStep::System, asked("system", "system")));
    ASSERT_TRUE(dispatcher().addAskedService(DispatchStep::Media, asked("media", "calendar")));
    // Takes only reads: a declined call goes on to the app object, past every later step.
    ASSERT_TRUE(dispatcher().claimActions(DispatchStep::Files, { "files", "clipboard" }, [&](const bridge::CallPointer& call) {
        trail.push_back("files " + call->action());
        if (call->body().value("op", "") != "read")
            return false;
        call->resolve(nlohmann::json { { "op", "read" } });
        return true;
    }));
    ASSERT_TRUE(dispatcher().addAskedService(DispatchStep::SurfacePages, asked("surface", "message")));

    struct Case {
        host::ZelkWebView* view;
        nlohmann::json body;
        const char* answer;
        std::vector<std::string> trail;
    };
    for (const auto& c : std::vector<Case> {
             { surface, { { "action", "message" } }, "\"surface\"", { "surface message" } },
             { surface, { { "action", "log" } }, "true", { "surface log", "media log", "system log", "core log" } },
             { &controller->webView(), { { "action", "log" } }, "true", { "media log", "system log", "core log" } },
             { &controller->webView(), { { "action", "calendar" } }, "\"media\"", { "media calendar" } },
             { &controller->webView(), { { "action", "typing" } }, "\"typing\"", { "media typing", "system typing", "typing typing" } },
             { &controller->webView(), { { "action", "files" }, { "op", "read" } }, R"({"op":"read"})", { "files files" } },
             { &controller->webView(), { { "action", "clipboard" }, { "op", "write" } }, "unknown action: clipboard", { "files clipboard" } },
             { &controller->webView(), { { "action", "sampleAction" }, { "value", 4 } }, R"({"took":4})",
                 { "media sampleAction", "system sampleAction" } },
         }) {
        trail.clear();
        EXPECT_EQ(post(*c.view, c.body)->value, c.answer) << c.body;
        EXPECT_EQ(trail, c.trail) << c.body;
    }
}

TEST_F(BridgeTest, ASecondRegistrationOfANameOrAnAskedStepIsRefusedAndLogged)
{
    test::LogCapture log;
    auto answers = [](std::string text) {
        return [text](const bridge::CallPointer& call) {
            call->resolve(text);
            return true;
        };
    };
    ASSERT_TRUE(dispatcher().claimActions(DispatchStep::Files, { "files", "clipboard" }, answers("first")));
    // All names or none: shell is not registered either.
    EXPECT_FALSE(dispatcher().claimActions(DispatchStep::Shell, { "shell", "files" }, answers("second")));
    EXPECT_FALSE(dispatcher().addCoreAction("clipboard", { DispatchStep::Store }, [](const bridge::CallPointer&) { }));
    // The channel's own actions are taken from the start.
    EXPECT_FALSE(dispatcher().claimActions(DispatchStep::Typing, { "ready" }, answers("second")));
    EXPECT_FALSE(dispatcher().claimActions(DispatchStep::Typing, { "delivered" }, answers("second")));
    ASSERT_TRUE(dispatcher().addAskedService(DispatchStep::Media, [](const bridge::CallPointer&) { return false; }));
    EXPECT_FALSE(dispatcher().addAskedService(DispatchStep::Media, answers("second")));

    EXPECT_EQ(post({ { "action", "files" } })->value, "\"first\"");
    EXPECT_EQ(post({ { "action", "clipboard" } })->value, "\"first\"");
    EXPECT_EQ(post({ { "action", "shell" } })->value, "unknown action: shell");
    EXPECT_EQ(post({ { "action", "delivered" }, { "id", "send" } })->value, "true");
    for (auto name : { "files", "clipboard", "ready", "delivered" })
        EXPECT_TRUE(log.contains("action " + std::string(name) + " is registered twice")) << name;
    EXPECT_TRUE(log.contains("a second asked service"));
}

TEST_F(BridgeTest, ACallIsAnsweredOnceEvenWhenLaterAndAfterTheAppIsGone)
{
    bridge::CallPointer kept;
    dispatcher().claimActions(DispatchStep::Notify, { "later" }, [&](const bridge::CallPointer& call) {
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
    dispatcher().addCoreAction("preview", { DispatchStep::Preview, OverlayUse::Refused, ItemId::Read }, [&](const bridge::CallPointer& call) {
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
