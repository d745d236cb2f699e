#include "builder/Onboarding.h"

#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using builder::Onboarding::Step;
using nlohmann::json;
using Steps = std::vector<Step>;

TEST(Onboarding, StoredListsReadAsTheirSteps)
{
    test::TestEnvironment env;
    struct Case {
        const char* name;
        std::optional<json> stored;
        Steps steps;
    };
    const std::vector<Case> cases = {
        { "missing", std::nullopt, {} },
        { "in stored order, unknown texts skipped", json::array({ "build", "later", "pickFirst" }), { Step::Build, Step::PickFirst } },
        { "empty", json::array(), {} },
        { "not all texts", json::array({ "build", 3 }), {} },
        { "not a list", "build", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            env.defaults.set("ZelkAIOnboardingSteps", *c.stored);
        else
            env.defaults.remove("ZelkAIOnboardingSteps");
        EXPECT_EQ(builder::Onboarding::onboardingSteps(), c.steps);
    }
}

TEST(Onboarding, TheGuideOutlastsARestart)
{
    test::TestEnvironment env;
    builder::Onboarding::setOnboardingEntry("catalog", { Step::PickFirst, Step::Build });
    builder::Onboarding::markOnboardingStep({ Step::Build });
    env.loop.runUntilIdle();

    // The next start reads the file afresh.
    core::UserDefaults restarted(env.loop, env.defaults.file());
    EXPECT_EQ(restarted.value("ZelkAIOnboardingSteps"), json::array({ "build" }));
    EXPECT_EQ(restarted.value("ZelkAIOnboardingEntry"), "catalog");
    env.defaults.reload();
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), Steps { Step::Build });

    // An empty list ends the guide; a new first run may store both again.
    builder::Onboarding::markOnboardingStep({});
    EXPECT_EQ(env.defaults.value("ZelkAIOnboardingSteps"), json::array());
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), Steps {});
}

TEST(Onboarding, ATrialRunKeepsToTheTrialKeys)
{
    test::TestEnvironment env;
    env.defaults.set("ZelkAIOnboardingSteps", json::array({ "pickFirst" }));
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), Steps {});
    builder::Onboarding::setOnboardingEntry("trial", { Step::Build });
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), Steps { Step::Build });
    EXPECT_EQ(env.defaults.value("ZelkAIOnboardingSteps.trial"), json::array({ "build" }));
    EXPECT_EQ(env.defaults.value("ZelkAIOnboardingEntry.trial"), "trial");
    EXPECT_EQ(env.defaults.value("ZelkAIOnboardingSteps"), json::array({ "pickFirst" }));
    EXPECT_FALSE(env.defaults.has("ZelkAIOnboardingEntry"));
}

} // namespace
