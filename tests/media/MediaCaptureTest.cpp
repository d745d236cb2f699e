#include "media/MediaTestSupport.h"

#include "media/MediaCapture.h"
#include "support/LogCapture.h"

namespace {

using platform::CaptureRequest;
using platform::PermissionState;

struct MediaCaptureTest : test::MediaTest {
    MediaCaptureTest() { media::installCaptureDecisions(); }

    // What the app's main view decided: "waiting", "grant" or "deny".
    std::shared_ptr<std::string> capture(CaptureRequest request)
    {
        auto decided = std::make_shared<std::string>("waiting");
        auto& view = controller->webView().view();
        view.decideCapture(request, [decided](bool grant) {
            EXPECT_EQ(*decided, "waiting") << "answered twice";
            *decided = grant ? "grant" : "deny";
        });
        env.loop.runUntilIdle();
        return decided;
    }

    test::LogCapture log;
};

constexpr CaptureRequest kCamera { true, false };
constexpr CaptureRequest kMicrophone { false, true };
constexpr CaptureRequest kBoth { true, true };

TEST_F(MediaCaptureTest, KindsOfARequest)
{
    EXPECT_EQ(media::captureKinds(kCamera), std::vector<std::string> { "camera" });
    EXPECT_EQ(media::captureKinds(kMicrophone), std::vector<std::string> { "microphone" });
    EXPECT_EQ(media::captureKinds(kBoth), (std::vector<std::string> { "camera", "microphone" }));
    EXPECT_EQ(media::captureKinds({}), (std::vector<std::string> { "camera", "microphone" }));
}

TEST_F(MediaCaptureTest, SwitchesAndTheComputerDecide)
{
    struct Case {
        const char* what;
        std::vector<std::string> on;
        std::map<std::string, PermissionState> states;
        CaptureRequest request;
        std::string decision;
        std::string logged;
    };
    for (const auto& c : std::vector<Case> {
             { "switch on, allowed", { "microphone" }, {}, kMicrophone, "grant", "" },
             { "both on and allowed", { "camera", "microphone" }, {}, kBoth, "grant", "" },
             { "switch off", {}, {}, kMicrophone, "deny", "Brenthaw: sample asked for the microphone without Access › microphone" },
             { "the camera's switch is checked first", {}, {}, kBoth, "deny", "Brenthaw: sample asked for the camera without Access › camera" },
             { "refused by the computer", { "camera" }, { { "camera", PermissionState::Refused } }, kCamera, "deny", "" },
         }) {
        host::ExperienceSettings("sample").saveAppSettings({});
        for (const auto& kind : c.on)
            allow(kind);
        permissions().states = c.states;
        test::LogCapture lines;
        EXPECT_EQ(*capture(c.request), c.decision) << c.what;
        if (!c.logged.empty()) {
            EXPECT_TRUE(lines.contains(c.logged)) << c.what;
        }
        EXPECT_TRUE(permissions().prompts.empty()) << c.what;
    }
}

TEST_F(MediaCaptureTest, KindsAreAskedInTurnAndTheFirstRefusalEndsIt)
{
    allow("camera");
    allow("microphone");
    permissions().states = { { "camera", PermissionState::NotAsked }, { "microphone", PermissionState::NotAsked } };
    auto decided = capture(kBoth);
    EXPECT_EQ(permissions().prompts, std::vector<std::string> { "camera" });
    permissions().answer(false);
    env.loop.runUntilIdle();
    EXPECT_EQ(*decided, "deny");
    EXPECT_EQ(permissions().prompts, std::vector<std::string> { "camera" });

    permissions().states = { { "camera", PermissionState::NotAsked }, { "microphone", PermissionState::NotAsked } };
    decided = capture(kBoth);
    permissions().answer(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(*decided, "waiting");
    permissions().answer(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(*decided, "grant");
    EXPECT_EQ(permissions().prompts, (std::vector<std::string> { "camera", "camera", "microphone" }));
}

TEST_F(MediaCaptureTest, OnlyTheAppsOwnPageMayCapture)
{
    allow("microphone");
    auto& view = test::fake(controller->webView());
    view.loadHTMLString("<p>elsewhere</p>");
    EXPECT_EQ(*capture(kMicrophone), "deny");
    EXPECT_TRUE(log.contains("Brenthaw: sample denied the microphone to a page that is not the app's own"));

    // The page moves on while the person answers.
    controller->clearWebCache();
    env.loop.runUntilIdle();
    permissions().states = { { "microphone", PermissionState::NotAsked } };
    auto decided = capture(kMicrophone);
    view.loadHTMLString("<p>elsewhere</p>");
    permissions().answer(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(*decided, "deny");
}

TEST_F(MediaCaptureTest, ATestNeverCaptures)
{
    allow("camera");
    allow("microphone");
    setTesting(true);
    permissions().states = { { "microphone", PermissionState::NotAsked } };
    EXPECT_EQ(*capture(kBoth), "deny");
    EXPECT_EQ(controller->testLog(),
        std::vector<std::string> { "getUserMedia camera + microphone: refused in a test (no microphone or camera in tests)" });
    EXPECT_TRUE(permissions().prompts.empty());
}

TEST_F(MediaCaptureTest, WithoutTheDecisionEveryRequestIsDenied)
{
    allow("microphone");
    host::HostServices::shared().decideCapture = nullptr;
    EXPECT_EQ(*capture(kMicrophone), "deny");
}

} // namespace
