#include "media/MediaTestSupport.h"

#include "bridge/PermissionAnswers.h"
#include "core/Environment.h"

namespace {

using nlohmann::json;
using platform::PermissionState;

std::string refusedByComputer(const std::string& kind)
{
    return "refused: " + bridge::permissionDeniedText(core::env(), kind);
}

struct MediaFamilyTest : test::MediaTest { };

TEST_F(MediaFamilyTest, SwitchesComeBeforeTheComputerAndTheTest)
{
    struct Case {
        const char* what;
        std::vector<std::string> on;
        std::vector<std::string> offForAll;
        std::map<std::string, PermissionState> states;
        bool testing;
        json body;
        json expected;
    };
    const json events = { { "action", "calendar" }, { "op", "events" } };
    for (const auto& c : std::vector<Case> {
             { "switch off: never asked stays unasked", {}, {}, { { "calendar", PermissionState::NotAsked } }, false, events,
                 "refused: calendar is off for this app: ask with `ACCESS: calendar — why`" },
             { "switch off in a test", {}, {}, {}, true, events, "refused: calendar is off for this app: ask with `ACCESS: calendar — why`" },
             { "transcribe is the microphone's", {}, {}, {}, false, { { "action", "transcribe" }, { "id", "f_1" } },
                 "refused: microphone is off for this app: ask with `ACCESS: microphone — why`" },
             { "off for all apps", { "microphone" }, { "microphone" }, {}, false, { { "action", "listen" } },
                 "refused: microphone is off for this app: ask with `ACCESS: microphone — why`" },
             { "refused by the computer", { "calendar" }, {}, { { "calendar", PermissionState::Refused } }, false, events,
                 refusedByComputer("calendar") },
             { "allowed reaches the family (an empty calendar)", { "calendar" }, {}, {}, false, events, json::array() },
             { "op that is not text is empty", { "calendar" }, {}, {}, false, { { "action", "calendar" }, { "op", 3 } },
                 "refused: calendar: calendars(), events(from, to) or add({…})" },
             { "the microphone's switch on reaches the family", { "microphone" }, {}, {}, false, { { "action", "transcribe" } },
                 "refused: transcribe(id): an audio or video file the person gave" },
             { "location without the desktop's service", { "location" }, {}, {}, false, { { "action", "location" } },
                 "refused: location: this computer has no location service" },
             { "contacts without the desktop's store", { "contacts" }, {}, {}, false, { { "action", "contacts" }, { "text", "Ana" } },
                 "refused: this computer has no address book service" },
             { "a test gets made-up events though refused", { "calendar" }, {}, { { "calendar", PermissionState::Refused } }, true, events,
                 "made-up" },
             { "no switch for voices", {}, {}, {}, false, { { "action", "voices" } }, "voices" },
             { "an action outside the gate", { "calendar" }, {}, {}, false, { { "action", "weather" } }, "refused: unknown action: weather" },
         }) {
        host::ExperienceSettings("sample").saveAppSettings({});
        for (const auto& kind : c.on)
            allow(kind);
        for (const auto& kind : { "microphone", "calendar" })
            host::AccessSwitches::shared().setAccessOffForAll(kind, false);
        for (const auto& kind : c.offForAll)
            host::AccessSwitches::shared().setAccessOffForAll(kind, true);
        permissions().states = c.states;
        permissions().prompts.clear();
        setTesting(c.testing);
        auto answer = call(c.body);
        if (c.expected == "made-up")
            EXPECT_EQ(answer.size(), 3u) << c.what << ": " << answer;
        else if (c.expected == "voices")
            EXPECT_EQ(answer.size(), speech().installed.size()) << c.what << ": " << answer;
        else
            EXPECT_EQ(answer, c.expected) << c.what;
        EXPECT_TRUE(permissions().prompts.empty()) << c.what;
    }
}

TEST_F(MediaFamilyTest, NeverAskedPromptsOnceThenTheFamilyOrTheRefusal)
{
    allow("calendar");
    for (bool granted : { true, false }) {
        permissions().states = { { "calendar", PermissionState::NotAsked } };
        permissions().prompts.clear();
        auto reply = post({ { "action", "calendar" }, { "op", "events" } });
        env.loop.runUntilIdle();
        EXPECT_EQ(permissions().prompts, std::vector<std::string> { "calendar" });
        EXPECT_EQ(outcome(*reply), "waiting");
        permissions().answer(granted);
        env.loop.runUntilIdle();
        EXPECT_EQ(outcome(*reply), granted ? json::array() : json(refusedByComputer("calendar")));
    }
    // The person's answer counts from then on, without another prompt.
    EXPECT_EQ(call({ { "action", "calendar" }, { "op", "events" } }), refusedByComputer("calendar"));
    EXPECT_EQ(permissions().prompts.size(), 1u);
}

TEST_F(MediaFamilyTest, ATestCallWithoutMadeUpDataGoesOnToTheComputer)
{
    allow("calendar");
    setTesting(true);
    permissions().states = { { "calendar", PermissionState::NotAsked } };
    auto reply = post({ { "action", "calendar" }, { "op", "delete" } });
    env.loop.runUntilIdle();
    ASSERT_TRUE(permissions().isPrompting());
    permissions().answer(true);
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*reply), "refused: calendar: calendars(), events(from, to) or add({…})");
    // voices are the computer's own, also in a test.
    const json voices = {
        { { "id", "en-us" }, { "name", "English (America)" }, { "language", "en-US" } },
        { { "id", "es" }, { "name", "Spanish (Spain)" }, { "language", "es" } },
        { { "id", "fr-fr" }, { "name", "French (France)" }, { "language", "fr-FR" } },
    };
    EXPECT_EQ(call({ { "action", "voices" } }), voices);
    EXPECT_TRUE(controller->testLog().empty());
}

TEST_F(MediaFamilyTest, AnAppGoneBeforeTheGrantIsLeftUnanswered)
{
    allow("microphone");
    permissions().states = { { "microphone", PermissionState::NotAsked } };
    auto reply = post({ { "action", "listen" } });
    env.loop.runUntilIdle();
    controller.reset();
    permissions().answer(true);
    env.loop.runUntilIdle();
    // The family never ran; the dropped call only rejects the page's promise.
    EXPECT_FALSE(reply->resolved);
}

TEST_F(MediaFamilyTest, MediaCheckNamesTheFirstSwitchOffAndNeverAsks)
{
    struct Case {
        const char* what;
        std::vector<std::string> on;
        std::map<std::string, PermissionState> states;
        bool testing;
        json body;
        json expected;
        std::vector<std::string> log;
    };
    const json both = { { "action", "mediaCheck" }, { "audio", true }, { "video", true } };
    const std::string inTest = "refused: no microphone or camera in a test: the person tries it for real";
    for (const auto& c : std::vector<Case> {
             { "both off names the camera", {}, {}, false, both, "refused: camera is off for this app: ask with `ACCESS: camera — why`", {} },
             { "camera on, microphone off", { "camera" }, {}, false, both,
                 "refused: microphone is off for this app: ask with `ACCESS: microphone — why`", {} },
             { "only true counts", {}, {}, false, { { "action", "mediaCheck" }, { "audio", "yes" }, { "video", 1 } }, true, {} },
             { "nothing asked for", {}, {}, false, { { "action", "mediaCheck" } }, true, {} },
             { "never asked passes", { "microphone" }, { { "microphone", PermissionState::NotAsked } }, false,
                 { { "action", "mediaCheck" }, { "audio", true } }, true, {} },
             { "refused by the computer", { "camera", "microphone" }, { { "microphone", PermissionState::Refused } }, false, both,
                 refusedByComputer("microphone"), {} },
             { "a test with nothing asked", {}, {}, true, { { "action", "mediaCheck" } }, inTest,
                 { "getUserMedia : refused in a test (no microphone or camera in tests)" } },
             { "a test with both", { "camera", "microphone" }, {}, true, both, inTest,
                 { "getUserMedia camera + microphone: refused in a test (no microphone or camera in tests)" } },
             { "a test with a switch off", {}, {}, true, both, "refused: camera is off for this app: ask with `ACCESS: camera — why`", {} },
         }) {
        host::ExperienceSettings("sample").saveAppSettings({});
        for (const auto& kind : c.on)
            allow(kind);
        permissions().states = c.states;
        setTesting(false);
        controller->testRunPart().drive().clearLog();
        setTesting(c.testing);
        EXPECT_EQ(call(c.body), c.expected) << c.what;
        EXPECT_EQ(controller->testLog(), c.log) << c.what;
        EXPECT_TRUE(permissions().prompts.empty()) << c.what;
    }
}

TEST_F(MediaFamilyTest, MediaCheckLooksForTheCameraItIsAskedFor)
{
    using platform::DeviceAccess;
    struct Case {
        const char* what;
        DeviceAccess camera;
        json body;
        json expected;
    };
    const json video = { { "action", "mediaCheck" }, { "video", true } };
    for (const auto& c : std::vector<Case> {
             { "a camera to use", DeviceAccess::Usable, video, true },
             { "no camera at all", DeviceAccess::Missing, video, { { "missing", "this computer has no camera" } } },
             { "cameras this user may not open", DeviceAccess::Refused, video, refusedByComputer("camera") },
             { "only the microphone asked for", DeviceAccess::Missing, { { "action", "mediaCheck" }, { "audio", true } }, true },
         }) {
        host::ExperienceSettings("sample").saveAppSettings({});
        allow("camera");
        allow("microphone");
        permissions().devices = { { "camera", c.camera } };
        EXPECT_EQ(call(c.body), c.expected) << c.what;
        EXPECT_TRUE(permissions().prompts.empty()) << c.what;
    }
}

} // namespace
