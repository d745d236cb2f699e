#include "media/MediaTestSupport.h"

#include "media/Conversation.h"
#include "media/ConversationLane.h"
#include "media/CurrentConversation.h"
#include "media/Microphone.h"
#include "media/SystemAudio.h"
#include "support/PageEvents.h"

namespace {

using media::Conversation;
using media::ConversationSegment;
using nlohmann::json;
using namespace std::chrono_literals;

// What the session did with one kind of source.
struct Source {
    int opened = 0;
    int running = 0;
    std::optional<std::string> failure;
};

// A source that tells its Source what happens to it; it stops when it goes.
class CountedInput final : public platform::AudioInput {
public:
    explicit CountedInput(Source& source) : m_source(source) { ++m_source.opened; }
    ~CountedInput() override { stop(); }
    std::optional<std::string> start(BufferHandler) override
    {
        if (m_source.failure)
            return m_source.failure;
        m_running = true;
        ++m_source.running;
        return std::nullopt;
    }
    void stop() override
    {
        if (m_running)
            --m_source.running;
        m_running = false;
    }

private:
    Source& m_source;
    bool m_running = false;
};

struct ConversationTest : test::MediaTest {
    ConversationTest()
    {
        media::Microphone::shared().setFactory([this] { return std::make_unique<CountedInput>(microphone); });
        media::SystemAudio::shared().setFactory([this] { return std::make_unique<CountedInput>(tap); });
    }
    // The sessions' sources go while the counts they report to are still
    // there, and a session still finishing goes before the loop does.
    ~ConversationTest() override
    {
        media::CurrentConversation::shared().set(nullptr);
        settle([&] { return session.use_count() == 1; });
        session.reset();
    }

    // A new session, once the one before has let go of itself.
    void freshSession()
    {
        settle([&] { return session.use_count() == 1; });
        session = std::make_shared<Conversation>(env.loop, "sample", "Sample");
    }

    using Answer = std::shared_ptr<std::optional<json>>;
    static host::BridgeReply into(const Answer& answer)
    {
        return [answer](const json* result, const std::string* error) {
            *answer = error ? json("refused: " + *error) : (result ? *result : json());
        };
    }
    Answer start(bool withMicrophone, bool withSystem, const std::string& language = "en-US")
    {
        media::CurrentConversation::shared().set(session);
        auto answer = std::make_shared<std::optional<json>>();
        session->start(withMicrophone, withSystem, language, *controller, into(answer));
        return answer;
    }
    Answer stop(const std::string& reason = "stopped")
    {
        auto answer = std::make_shared<std::optional<json>>();
        session->stop(reason, controller.get(), into(answer));
        return answer;
    }
    // Loading the recognizers takes real time; finishing waits 0.3 s of the loop's.
    bool settle(const std::function<bool()>& done)
    {
        return env.loop.runUntil([&] {
            env.loop.advanceBy(10ms);
            return done();
        }, 30s);
    }
    json answered(const Answer& answer)
    {
        EXPECT_TRUE(settle([&] { return answer->has_value(); }));
        return answer->value_or(json("no answer"));
    }
    std::vector<json> conversationEvents() { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "conversation"); }
    ConversationSegment segment(const char* who, const char* text, core::Duration from, core::Duration to)
    {
        auto now = env.loop.wallNow();
        return { who, text, now + std::chrono::duration_cast<core::WallTime::duration>(from),
            now + std::chrono::duration_cast<core::WallTime::duration>(to) };
    }

    Source microphone;
    Source tap;
    std::shared_ptr<Conversation> session = std::make_shared<Conversation>(env.loop, "sample", "Sample");
};

TEST_F(ConversationTest, TranscriptText)
{
    auto at = std::chrono::system_clock::now();
    auto said = [at](std::vector<std::pair<const char*, const char*>> lines) {
        std::vector<ConversationSegment> segments;
        for (auto [who, text] : lines)
            segments.push_back({ who, text, at, at });
        return segments;
    };
    struct Case {
        const char* what;
        std::vector<ConversationSegment> segments;
        const char* text;
    };
    for (const auto& c : std::vector<Case> {
             { "a speaker's segments in a row share a line", said({ { "me", "A" }, { "me", "B" }, { "them", "C" }, { "me", "D" } }), "Me: A B\nThem: C\nMe: D" },
             { "the other side first", said({ { "them", "A" }, { "them", "B" }, { "me", "C" } }), "Them: A B\nMe: C" },
             { "anyone but me is labelled them; only the same speaker shares a line", said({ { "guest", "A" }, { "them", "B" } }), "Them: A\nThem: B" },
             { "nothing said", {}, "" },
         })
        EXPECT_EQ(Conversation::transcriptText(c.segments), c.text) << c.what;
}

TEST_F(ConversationTest, OnlyTheWantedSidesGetALaneAndASource)
{
    struct Case {
        bool withMicrophone, withSystem;
    };
    for (const auto& c : std::vector<Case> { { true, true }, { true, false }, { false, true } }) {
        SCOPED_TRACE(testing::Message() << "microphone " << c.withMicrophone << ", system " << c.withSystem);
        microphone = {};
        tap = {};
        freshSession();
        auto answer = start(c.withMicrophone, c.withSystem);
        EXPECT_EQ(answered(answer), json({ { "started", media::localStamp(session->conversationCore().started()) } }));
        EXPECT_EQ(session->conversationCore().lane("me") != nullptr, c.withMicrophone);
        EXPECT_EQ(session->conversationCore().lane("them") != nullptr, c.withSystem);
        EXPECT_EQ(microphone.running, c.withMicrophone ? 1 : 0);
        EXPECT_EQ(tap.running, c.withSystem ? 1 : 0);
        EXPECT_EQ(microphone.opened + tap.opened, c.withMicrophone + c.withSystem);
        ASSERT_FALSE(conversationEvents().empty());
        EXPECT_EQ(conversationEvents().back(), json({ { "listening", true } }));
        EXPECT_TRUE(session->snapshot()["listening"].get<bool>());

        auto stopped = stop();
        EXPECT_EQ(microphone.running + tap.running, 0);
        answered(stopped);
    }
    EXPECT_EQ(conversationEvents().size(), 6u);
}

TEST_F(ConversationTest, FourHoursEndTheConversationWithoutAReply)
{
    // The loop's clock stands still until the limit is armed.
    auto started = start(true, true);
    ASSERT_TRUE(env.loop.runUntil([&] { return started->has_value(); }, 30s));
    env.loop.advanceBy(Conversation::kTimeLimit - 1ms);
    EXPECT_FALSE(session->isStopped());
    EXPECT_EQ(microphone.running + tap.running, 2);
    env.loop.advanceBy(1ms);
    EXPECT_TRUE(session->isStopped());
    EXPECT_EQ(microphone.running + tap.running, 0);
    ASSERT_TRUE(settle([&] { return conversationEvents().size() == 2; }));
    EXPECT_EQ(conversationEvents().back(), json({ { "listening", false }, { "reason", "4 hours" } }));
    EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
    // A stop after that has nothing left to stop.
    EXPECT_EQ(answered(stop()), "refused: not listening");
}

TEST_F(ConversationTest, AStopAnswersTheTranscriptOnceAndCancelsTheLimit)
{
    answered(start(true, true));
    auto& core = session->conversationCore();
    core.add(segment("them", "shall we meet on monday", -4s, -3s));
    core.add(segment("me", "monday works for me", -2s, -1s));
    auto snapshot = session->snapshot();
    EXPECT_EQ(snapshot["app"], "Sample");
    EXPECT_EQ(snapshot["started"], media::localStamp(core.started()));
    ASSERT_FALSE(core.segments().empty());
    EXPECT_EQ(snapshot["segments"].size(), core.segments().size());
    EXPECT_EQ(snapshot["segments"][0], core.segments()[0].json());

    auto answer = stop();
    EXPECT_FALSE(session->snapshot()["listening"].get<bool>());
    EXPECT_EQ(answered(stop()), "refused: not listening");
    auto result = answered(answer);
    EXPECT_EQ(result["started"], media::localStamp(core.started()));
    EXPECT_EQ(result["ended"], media::localStamp(env.loop.wallNow()));
    ASSERT_EQ(result["segments"].size(), 2u);
    EXPECT_EQ(result["segments"][1], core.segments()[1].json());
    EXPECT_EQ(result["text"], "Them: shall we meet on monday\nMe: monday works for me");
    EXPECT_EQ(conversationEvents(), (std::vector<json> { { { "listening", true } }, { { "listening", false }, { "reason", "stopped" } } }));
    EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);

    env.loop.advanceBy(Conversation::kTimeLimit);
    env.loop.runUntilIdle();
    EXPECT_EQ(conversationEvents().size(), 2u);
}

TEST_F(ConversationTest, WithoutSegmentsTheResultIsEmpty)
{
    answered(start(false, true));
    auto result = answered(stop());
    EXPECT_EQ(result["segments"], json::array());
    EXPECT_EQ(result["text"], "");
}

TEST_F(ConversationTest, AStopWhileTheLanesLoadLeavesNoCaptureRunning)
{
    struct Case {
        const char* reason;
        bool withReply;
    };
    for (const auto& c : std::vector<Case> { { "stopped", true }, { "off", false } }) {
        SCOPED_TRACE(c.reason);
        freshSession();
        auto events = conversationEvents().size();
        auto started = start(true, true);
        auto stopped = std::make_shared<std::optional<json>>();
        session->stop(c.reason, controller.get(), c.withReply ? into(stopped) : host::BridgeReply());
        EXPECT_EQ(answered(started), "refused: listening: stopped before it started");
        ASSERT_TRUE(settle([&] { return conversationEvents().size() == events + 1; }));
        EXPECT_EQ(conversationEvents().back(), json({ { "listening", false }, { "reason", c.reason } }));
        EXPECT_EQ(microphone.opened + tap.opened, 0);
        if (c.withReply)
            EXPECT_EQ(answered(stopped)["segments"], json::array());
        else
            EXPECT_FALSE(stopped->has_value());
        EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
    }
}

TEST_F(ConversationTest, AFailedStartStopsWhatStartedAndFinishesTheCore)
{
    struct Case {
        const char* what;
        std::optional<std::string> tapFailure, microphoneFailure;
        bool noTap;
        std::string language;
        const char* answer;
        int tapsOpened, microphonesOpened;
    };
    const std::string refused = "this computer's sound (listening): error Connection refused";
    for (const auto& c : std::vector<Case> {
             { "the tap fails", refused, std::nullopt, false, "en-US", "refused: listening: this computer's sound (listening): error Connection refused", 1, 0 },
             { "no sound output", std::nullopt, std::nullopt, true, "en-US", "refused: listening: no sound output", 0, 0 },
             { "the microphone fails", std::nullopt, "Connection refused", false, "en-US", "refused: listening: Connection refused", 1, 1 },
             { "a language it can't hear", std::nullopt, std::nullopt, false, "xx-YY", "refused: listening: listening doesn't support xx-YY on this computer", 0, 0 },
         }) {
        SCOPED_TRACE(c.what);
        microphone = {};
        tap = {};
        tap.failure = c.tapFailure;
        microphone.failure = c.microphoneFailure;
        if (c.noTap)
            media::SystemAudio::shared().setFactory(nullptr);
        freshSession();
        auto events = conversationEvents().size();
        EXPECT_EQ(answered(start(true, true, c.language)), c.answer);
        EXPECT_EQ(tap.opened, c.tapsOpened);
        EXPECT_EQ(microphone.opened, c.microphonesOpened);
        EXPECT_EQ(tap.running + microphone.running, 0);
        EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
        EXPECT_TRUE(session->isStopped());
        // The lanes were closed: what still arrives is dropped.
        if (auto* lane = session->conversationCore().lane("me")) {
            ASSERT_TRUE(settle([&] { return session->conversationCore().waitingCount() == 0 && session.use_count() == 1; }));
            float loud = 0.5f;
            lane->feed(&loud, 1, { 16000, 1 });
            EXPECT_EQ(lane->loudnessCount(), 0u);
        }
        env.loop.advanceBy(1s);
        env.loop.runUntilIdle();
        EXPECT_EQ(conversationEvents().size(), events) << "no event for a start that failed";
        media::SystemAudio::shared().setFactory([this] { return std::make_unique<CountedInput>(tap); });
    }
}

} // namespace
