#include "media/MediaTestSupport.h"

#include "bridge/PermissionAnswers.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppControllers.h"
#include "media/Conversation.h"
#include "media/ConversationFamily.h"
#include "media/CurrentConversation.h"
#include "media/MicWatch.h"
#include "media/Microphone.h"
#include "media/SystemAudio.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeRecordingStreams.h"
#include "support/PageEvents.h"

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using namespace std::chrono_literals;

// Two apps, "sample" and "other", both with the microphone allowed, in the
// list the watcher walks; their microphones and this computer's sound are
// silent sources in memory, and the sound server's streams are the test's.
struct ConversationFamilyTest : testing::Test {
    ConversationFamilyTest()
    {
        bridge::installBridge();
        media::installMediaFamily(bridge::BridgeDispatcher::shared());
        media::installConversationFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<test::SettingsAccess>());
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "sample", "other" });
        auto& controllers = host::AppControllers::shared();
        for (auto id : { "sample", "other" }) {
            test::writeFile(env.home.path() / "apps" / id / "index.html", "<p>app</p>");
            controllers.addController(id, std::make_unique<Controller>(env.home.path() / "apps" / id, Controller::Style::Window, kind, id));
            host::ExperienceSettings(id).setAppSetting("microphone", "on");
        }
        host::ExperienceSettings("other").setAppSetting("name", "Other Notes");
        sample = controllers.cachedController("sample");
        other = controllers.cachedController("other");
        sample->clearWebCache();
        other->clearWebCache();
        auto silence = [] { return std::make_unique<platform::fake::FakeAudioInput>(std::vector<float>(16000, 0.0f), platform::AudioFormat { 16000, 1 }); };
        media::Microphone::shared().setFactory(silence);
        media::SystemAudio::shared().setFactory(silence);
        auto owned = std::make_unique<platform::fake::FakeRecordingStreams>();
        streams = owned.get();
        media::MicWatch::shared().setStreams(std::move(owned));
        env.loop.runUntilIdle();
    }
    // A session still finishing goes before the loop does.
    ~ConversationFamilyTest() override
    {
        std::weak_ptr<media::Conversation> running = media::CurrentConversation::shared().get();
        media::CurrentConversation::shared().set(nullptr);
        env.loop.runUntil([&] {
            env.loop.advanceBy(10ms);
            return running.expired();
        }, 30s);
        host::HostServices::shared().setAccessPolicy(nullptr);
    }

    std::shared_ptr<platform::fake::RecordedReply> post(Controller& app, json body)
    {
        return test::fake(app.webView()).postMessage("zelk", test::pageMessage(std::move(body), app.webView().pageKey()));
    }
    // Starting loads the recognizers in real time; finishing waits on the loop's clock.
    json settled(const platform::fake::RecordedReply& reply)
    {
        EXPECT_TRUE(env.loop.runUntil([&] {
            env.loop.advanceBy(10ms);
            return reply.answered;
        }, 30s));
        return test::MediaTest::outcome(reply);
    }
    json call(Controller& app, json body)
    {
        auto reply = post(app, std::move(body));
        env.loop.runUntilIdle();
        return test::MediaTest::outcome(*reply);
    }
    static json conversation(const std::string& op, json more = json::object())
    {
        more["action"] = "conversation";
        more["op"] = op;
        return more;
    }
    std::vector<json> events(Controller& app, const char* name) { return test::pageEventDetails(test::fake(app.webView()).evaluatedScripts, name); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    Controller* sample = nullptr;
    Controller* other = nullptr;
    platform::fake::FakeRecordingStreams* streams = nullptr;
};

TEST_F(ConversationFamilyTest, Refusals)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        json body;
        json outcome;
    };
    const std::vector<Case> cases = {
        { "the microphone switch guards the conversation", [] { host::ExperienceSettings("sample").setAppSetting("microphone", "off"); },
            conversation("current"), "refused: microphone is off for this app: ask with `ACCESS: microphone — why`" },
        { "and the microphone family", [] { host::ExperienceSettings("sample").setAppSetting("microphone", "off"); },
            { { "action", "microphone" }, { "op", "users" } }, "refused: microphone is off for this app: ask with `ACCESS: microphone — why`" },
        { "an op of the microphone family other than users", [] {}, { { "action", "microphone" }, { "op", "list" } }, "refused: microphone.users()" },
        { "an unknown op", [] {}, conversation("pause"), "refused: conversation: start({microphone, system, language}), current() or stop()" },
        { "no op", [] {}, { { "action", "conversation" } }, "refused: conversation: start({microphone, system, language}), current() or stop()" },
        { "current() without a conversation", [] {}, conversation("current"), json({ { "listening", false }, { "segments", json::array() } }) },
        { "stop() without a conversation", [] {}, conversation("stop"), "refused: not listening" },
        { "both sides off", [] {}, conversation("start", { { "options", { { "microphone", false }, { "system", false } } } }),
            "refused: start({microphone, system}): at least one" },
        { "the computer refuses the microphone", [this] { env.platform.grants.states["microphone"] = platform::PermissionState::Refused; },
            conversation("start", { { "options", { { "microphone", false } } } }),
            "refused: " + bridge::permissionDeniedText(core::env(), "microphone") },
    };
    for (const auto& c : cases) {
        host::ExperienceSettings("sample").setAppSetting("microphone", "on");
        env.platform.grants.states.clear();
        c.arrange();
        EXPECT_EQ(call(*sample, c.body), c.outcome) << c.what;
    }
    EXPECT_TRUE(env.platform.grants.prompts.empty()) << "nothing was asked";
    EXPECT_TRUE(media::MicWatch::shared().isStarted()) << "microphone.list() started the watcher";
}

TEST_F(ConversationFamilyTest, TheFoundationsStartTheWatcherOnce)
{
    bridge::ZelkAIFoundations::shared().startFoundations();
    EXPECT_TRUE(media::MicWatch::shared().isStarted());
    call(*sample, { { "action", "microphone" }, { "op", "users" } });
    EXPECT_EQ(streams->watches, 1);
}

TEST_F(ConversationFamilyTest, OneConversationAtATimeInTheWholeProgram)
{
    auto started = post(*other, conversation("start", { { "options", { { "language", "en-US" } } } }));
    env.loop.runUntilIdle();
    EXPECT_EQ(call(*other, conversation("start")), "refused: already listening: stop() first");
    EXPECT_EQ(call(*sample, conversation("start")), "refused: Other Notes is listening: one conversation at a time");
    EXPECT_EQ(call(*sample, conversation("stop")), "refused: not listening");
    EXPECT_EQ(call(*sample, conversation("current")), json({ { "listening", false }, { "segments", json::array() } }));
    ASSERT_TRUE(settled(*started).contains("started")) << test::MediaTest::outcome(*started);
    EXPECT_EQ(events(*other, "conversation"), (std::vector<json> { { { "listening", true } } }));
    EXPECT_TRUE(events(*sample, "conversation").empty());

    auto current = call(*other, conversation("current"));
    EXPECT_EQ(current["listening"], true);
    EXPECT_EQ(current["app"], "Other Notes");
    EXPECT_EQ(current["segments"], json::array());

    // Each published segment reaches the app's pages as it comes.
    media::CurrentConversation::shared().get()->conversationCore().add({ "them", "see you then", env.loop.wallNow(), env.loop.wallNow() + 1s });
    ASSERT_EQ(events(*other, "heard").size(), 1u);
    EXPECT_EQ(events(*other, "heard")[0]["text"], "see you then");

    auto stopped = settled(*post(*other, conversation("stop")));
    EXPECT_EQ(stopped["text"], "Them: see you then");
    EXPECT_EQ(events(*other, "conversation").back(), json({ { "listening", false }, { "reason", "stopped" } }));
    EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
}

TEST_F(ConversationFamilyTest, TheMicrophonePermissionIsAskedForEveryStartThatRecords)
{
    struct Case {
        json options;
        bool asks;
    };
    for (const auto& c : std::vector<Case> {
             { json::object(), true },
             { { { "microphone", "no" } }, true },
             { { { "microphone", false } }, true },
             { { { "microphone", false }, { "system", false } }, false },
         }) {
        env.platform.grants.states["microphone"] = platform::PermissionState::NotAsked;
        env.platform.grants.prompts.clear();
        auto reply = post(*sample, conversation("start", { { "options", c.options } }));
        env.loop.runUntilIdle();
        EXPECT_EQ(env.platform.grants.prompts.size(), c.asks ? 1u : 0u) << c.options;
        if (!c.asks)
            continue;
        // A no answers the computer's sentence and starts nothing.
        env.platform.grants.answer(false);
        EXPECT_EQ(settled(*reply), "refused: " + bridge::permissionDeniedText(core::env(), "microphone"))
            << c.options;
        EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
    }
}

TEST_F(ConversationFamilyTest, SwitchingTheAppOffEndsItsConversationWithoutAnAnswer)
{
    auto started = post(*sample, conversation("start"));
    ASSERT_TRUE(settled(*started).contains("started"));
    sample->applyAppOnOff(false);
    ASSERT_TRUE(env.loop.runUntil([&] {
        env.loop.advanceBy(10ms);
        return events(*sample, "conversation").size() == 2;
    }, 30s));
    EXPECT_EQ(events(*sample, "conversation").back(), json({ { "listening", false }, { "reason", "off" } }));
    EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
    // Another app switched off leaves a running conversation alone.
    host::ExperienceSettings("sample").setAppSetting("on", "on");
    started = post(*sample, conversation("start"));
    ASSERT_TRUE(settled(*started).contains("started"));
    other->applyAppOnOff(false);
    env.loop.runUntilIdle();
    EXPECT_FALSE(media::CurrentConversation::shared().get()->isStopped());
}

TEST_F(ConversationFamilyTest, ABuildersTestGetsMadeUpAnswersAndTheirLogLines)
{
    host::ExperienceSettings("sample").setAppSetting("name", "Planner");
    sample->setTesting(true);
    auto now = env.loop.wallNow();
    auto stamp = [now](int secondsBefore) { return media::localStamp(now - std::chrono::seconds(secondsBefore)); };
    json segments = json::array({
        { { "who", "them" }, { "text", "Then we agree: the proposal on Friday the 31st." }, { "start", stamp(40) }, { "end", stamp(36) } },
        { { "who", "me" }, { "text", "Yes, I'll send it Friday and we meet next week." }, { "start", stamp(35) }, { "end", stamp(31) } },
    });
    struct Case {
        json body;
        json answer;
        const char* logLine;
    };
    for (const auto& c : std::vector<Case> {
             { { { "action", "microphone" }, { "op", "whatever" } }, json::array({ { { "app", "Zoom" }, { "bundleId", "us.zoom.xos" } } }),
                 "microphone.users(): a test gets one made-up call (Zoom)" },
             { conversation("start"), { { "started", stamp(60) } },
                 "conversation.start: a test hears nothing (current() and stop() give made-up segments; no `heard` events)" },
             { conversation("stop"),
                 { { "started", stamp(60) }, { "ended", stamp(0) }, { "segments", segments },
                     { "text", "Them: Then we agree: the proposal on Friday the 31st.\nMe: Yes, I'll send it Friday and we meet next week." } },
                 "conversation.stop: made-up segments" },
             { conversation("whatever"), { { "listening", true }, { "app", "Planner" }, { "started", stamp(60) }, { "segments", segments } }, nullptr },
         }) {
        auto lines = sample->testLog().size();
        EXPECT_EQ(call(*sample, c.body), c.answer) << c.body;
        if (c.logLine) {
            ASSERT_EQ(sample->testLog().size(), lines + 1) << c.body;
            EXPECT_EQ(sample->testLog().back(), c.logLine);
        } else {
            EXPECT_EQ(sample->testLog().size(), lines) << c.body;
        }
    }
    EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
    EXPECT_FALSE(media::MicWatch::shared().isStarted());
}

} // namespace
