#include "bridge/PermissionAnswers.h"
#include "core/Environment.h"
#include "media/LocationAsk.h"
#include "media/MediaTestSupport.h"

namespace {

using nlohmann::json;
using platform::LocationFix;
using platform::PermissionState;

// A location service that counts the requests and reports what the test says.
class ScriptedLocationService final : public platform::LocationService {
public:
    void requestLocation() override { ++requests; }
    void update(const std::vector<LocationFix>& fixes) { delegate()->didUpdateLocations(fixes); }
    void fail(const std::string& description) { delegate()->didFail(description); }
    int requests = 0;
};

struct LocationTest : test::MediaTest {
    LocationTest()
    {
        auto made = std::make_unique<ScriptedLocationService>();
        service = made.get();
        media::LocationAsk::shared().setService(std::move(made));
        allow("location");
    }
    ScriptedLocationService* service = nullptr;
};

TEST_F(LocationTest, EveryCallAsksAndOneUpdateAnswersTheLastFixsCoordinates)
{
    auto first = post({ { "action", "location" } });
    auto second = post({ { "action", "location" } });
    env.loop.runUntilIdle();
    EXPECT_EQ(service->requests, 2);
    EXPECT_EQ(outcome(*first), "waiting");
    service->update({ { 1, 2, 3000 }, { 40.4168, -3.7038, 95 } });
    env.loop.runUntilIdle();
    const json expected = { { "latitude", 40.4168 }, { "longitude", -3.7038 }, { "accuracy", 95.0 } };
    EXPECT_EQ(outcome(*first), expected);
    EXPECT_EQ(outcome(*second), expected);
}

TEST_F(LocationTest, CallsWaitingForThePersonShareOnePromptAndItsAnswer)
{
    for (bool granted : { true, false }) {
        SCOPED_TRACE(granted);
        permissions().states = { { "location", PermissionState::NotAsked } };
        permissions().prompts.clear();
        service->requests = 0;
        auto first = post({ { "action", "location" } });
        auto second = post({ { "action", "location" } });
        env.loop.runUntilIdle();
        EXPECT_EQ(permissions().prompts, std::vector<std::string> { "location" });
        permissions().answer(granted);
        env.loop.runUntilIdle();
        if (!granted) {
            const json refused = "refused: " + bridge::permissionDeniedText(core::env(), "location");
            EXPECT_EQ(outcome(*first), refused);
            EXPECT_EQ(outcome(*second), refused);
            EXPECT_EQ(service->requests, 0);
            continue;
        }
        EXPECT_EQ(service->requests, 2);
        service->update({ { 1, 2, 3 } });
        env.loop.runUntilIdle();
        EXPECT_EQ(outcome(*first), outcome(*second));
        EXPECT_EQ(outcome(*first)["accuracy"], 3.0);
    }
}

TEST_F(LocationTest, AFailureIsTheServicesWordsUnlessTheDesktopNowRefusesTheLocation)
{
    // The desktop's refusal is known by the time the service fails (its agent said no).
    struct Case {
        PermissionState state;
        std::string answer;
    };
    for (const auto& c : { Case { PermissionState::Allowed, "refused: location: the service is down" },
             Case { PermissionState::Refused, "refused: " + bridge::permissionDeniedText(core::env(), "location") } }) {
        permissions().states["location"] = PermissionState::Allowed;
        auto call = post({ { "action", "location" } });
        env.loop.runUntilIdle();
        permissions().states["location"] = c.state;
        service->fail("the service is down");
        env.loop.runUntilIdle();
        EXPECT_EQ(outcome(*call), c.answer);
    }
}

} // namespace
