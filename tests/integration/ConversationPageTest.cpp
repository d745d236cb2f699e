#include "app/ServiceWiring.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "media/Conversation.h"
#include "media/ConversationCore.h"
#include "media/CurrentConversation.h"
#include "media/Microphone.h"
#include "media/SpeechDecoder.h"
#include "platform/WebView.h"
#include "platform/fake/FakeAudioInput.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A real page follows a conversation: it starts one, hears its segments as
// they are published and gets the transcript when it stops.
struct ConversationPageTest : testing::Test, test::DesktopEnvironment {
    ConversationPageTest()
        : DesktopEnvironment("app.zelkai.ConversationPageTest", R"({"CFBundleIdentifier":"app.zelkai.ConversationPageTest","CFBundleDisplayName":"ZelkAI"})")
    {
        // A quiet microphone: the segments are published by the test.
        media::Microphone::shared().setFactory(
            [] { return std::make_unique<platform::fake::FakeAudioInput>(std::vector<float>(16000, 0.0f), platform::AudioFormat { 16000, 1 }); });
    }
    ~ConversationPageTest() override
    {
        // A session still finishing holds itself; it goes before the loop does.
        media::CurrentConversation::shared().set(nullptr);
        test::runMainLoopUntil([&] { return session.expired(); }, 30s);
        media::Microphone::shared().setFactory(nullptr);
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(media::SpeechDecoder::isInstalled()) << "the speech model files are missing";
    }

    std::weak_ptr<media::Conversation> session;
};

TEST_F(ConversationPageTest, APageHearsTheSegmentsInTheirOrderAndGetsTheTranscript)
{
    app::installServices(environment);
    auto appId = *host::newAppOfKind("anything");
    host::ExperienceSettings(appId).setAppSetting("microphone", "on");
    auto* controller = host::AppControllers::shared().cachedController(appId);
    ASSERT_TRUE(controller && test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << "the page never became ready";
    auto& page = controller->webView().view();

    test::evaluateInPage(page, "window.heard = []; window.told = [];"
                               "zelk.on('heard', (segment) => window.heard.push([segment.who, segment.text]));"
                               "zelk.on('conversation', (detail) => window.told.push(detail)); true");
    auto started = test::awaitedValueInPage(page, "zelk.conversation.start({microphone: true, system: false, language: 'en-US'})");
    ASSERT_TRUE(started.is_object() && started.contains("started")) << started;
    ASSERT_TRUE(media::CurrentConversation::shared().get());
    session = media::CurrentConversation::shared().get();

    // Two segments of the microphone, published one after the other.
    auto now = loop.wallNow();
    auto& core = media::CurrentConversation::shared().get()->conversationCore();
    core.add({ "me", "see you at noon then", now, now + 1s });
    core.add({ "me", "bring the notes", now + 2s, now + 3s });
    auto heard = [&] { return test::awaitedValueInPage(page, "window.heard"); };
    ASSERT_TRUE(test::runMainLoopUntil([&] { return heard().size() == 2; }, 20s)) << heard();
    EXPECT_EQ(heard(), json::parse(R"([["me","see you at noon then"],["me","bring the notes"]])"));

    auto stopped = test::awaitedValueInPage(page, "zelk.conversation.stop()");
    EXPECT_EQ(stopped["text"], "Me: see you at noon then bring the notes") << stopped;
    EXPECT_EQ(stopped["segments"].size(), 2u) << stopped;
    EXPECT_EQ(test::awaitedValueInPage(page, "window.told"), json::parse(R"([{"listening":true},{"listening":false,"reason":"stopped"}])"));
    EXPECT_EQ(test::awaitedValueInPage(page, "zelk.conversation.stop().catch((error) => error.message)"), "not listening");
}

} // namespace
