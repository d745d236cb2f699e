#include "online/RemoteFlags.h"

#include "online/FixedRemoteFlags.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

struct RemoteFlagsTest : testing::Test {
    test::TestEnvironment env;
    online::RemoteFlags& flags = online::RemoteFlags::shared();
};

TEST_F(RemoteFlagsTest, EveryFlagIsAbsentUntilASourceIsSet)
{
    for (const char* name : { "plan_diagram", "plan_draft", "credits", "" }) {
        EXPECT_EQ(flags.remoteFlag(name), std::nullopt) << name;
        EXPECT_EQ(flags.booleanFlag(name), std::nullopt) << name;
    }
}

TEST_F(RemoteFlagsTest, OnlyABooleanOrZeroOrOneReadsAsABoolean)
{
    struct Case {
        const char* name;
        nlohmann::json value;
        std::optional<bool> boolean;
    };
    const Case cases[] = {
        { "true", true, true },
        { "false", false, false },
        { "zero", 0, false },
        { "one", 1, true },
        { "one as a fraction", 1.0, true },
        { "two", 2, std::nullopt },
        { "minus one", -1, std::nullopt },
        { "a half", 0.5, std::nullopt },
        { "text false", "false", std::nullopt },
        { "null", nullptr, std::nullopt },
        { "object", nlohmann::json::object({ { "on", false } }), std::nullopt },
        { "list", nlohmann::json::array({ false }), std::nullopt },
    };
    nlohmann::json configuration = nlohmann::json::object();
    for (const auto& c : cases)
        configuration[c.name] = c.value;
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(configuration));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flags.remoteFlag(c.name), c.value);
        EXPECT_EQ(flags.booleanFlag(c.name), c.boolean);
    }
    EXPECT_EQ(flags.remoteFlag("missing"), std::nullopt);
}

TEST_F(RemoteFlagsTest, ANewSourceReplacesTheOldOneAndNoneMakesFlagsAbsentAgain)
{
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", true } }));
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", false } }));
    EXPECT_EQ(flags.booleanFlag("credits"), false);
    flags.setSource(nullptr);
    EXPECT_EQ(flags.remoteFlag("credits"), std::nullopt);
}

TEST_F(RemoteFlagsTest, EachEnvironmentStartsWithoutASource)
{
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(nlohmann::json { { "credits", true } }));
    test::TestEnvironment other;
    EXPECT_EQ(online::RemoteFlags::shared().remoteFlag("credits"), std::nullopt);
}

} // namespace
