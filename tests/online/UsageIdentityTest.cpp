#include "online/UsageIdentity.h"

#include "core/Process.h"
#include "platform/Keychain.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string sha256sum(const std::string& text)
{
    core::ProcessOptions options;
    options.arguments = { "/usr/bin/sha256sum" };
    options.standardInput = text;
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value() && result.value().exitCode == 0);
    return result.has_value() ? result.value().standardOutput.substr(0, 64) : "";
}

TEST(UsageIdentityTest, TheDeviceIdIsTheHashOfThePrefixAndTheMachineId)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["UsageDevicePrefix"] = "test-prefix-0016";
    test::TestEnvironment t { info.dump() };
    auto machineID = online::UsageIdentity::platformUUID();
    ASSERT_TRUE(machineID) << "this computer has no machine id";
    auto& identity = online::UsageIdentity::shared();
    EXPECT_EQ(identity.usageDeviceID(), sha256sum("test-prefix-0016" + *machineID));
    EXPECT_EQ(&identity.usageDeviceID(), &identity.usageDeviceID());

    // The system's id first, then the message bus's, then the login name.
    auto system = t.home.path() / "machine-id";
    auto bus = t.home.path() / "dbus-machine-id";
    test::writeFile(bus, "bus-id\n");
    EXPECT_EQ(online::UsageIdentity::platformUUID({ system, bus }), "bus-id");
    test::writeFile(system, "system-id\n");
    EXPECT_EQ(online::UsageIdentity::platformUUID({ system, bus }), "system-id");
    EXPECT_EQ(online::UsageIdentity::platformUUID({ t.home.path() / "none" }), std::nullopt);
    EXPECT_EQ(online::UsageIdentity::deviceID("p", std::nullopt), sha256sum(std::string("punknown-") + g_get_user_name()));
}

TEST(UsageIdentityTest, TheSystemVersionHasThreeNumbers)
{
    struct Case {
        const char* osRelease;
        const char* version;
    } cases[] = {
        { "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12.0.0" },
        { "VERSION_ID=24.04\n", "24.4.0" },
        { "VERSION_ID='3.19.1'\nID=alpine", "3.19.1" },
        { "VERSION_ID=\"1.2.3.4\"", "1.2.3" },
        { "PRETTY_VERSION_ID=9\nID=debian", "0.0.0" },
        { "VERSION_ID=\"rolling\"", "0.0.0" },
        { "", "0.0.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::UsageIdentity::osVersion(c.osRelease), c.version) << c.osRelease;
}

TEST(UsageIdentityTest, TheEngineWord)
{
    test::TestEnvironment t;
    using Mode = registry::ZelkAIMode;
    EXPECT_EQ(online::usageEngineFor(Mode::Credits, false, true), "credits");
    EXPECT_EQ(online::usageEngineFor(Mode::Prebuilt, true, true), "prebuilt_only");
    EXPECT_EQ(online::usageEngineFor(Mode::SubscriptionClaude, false, true), "own_key");
    EXPECT_EQ(online::usageEngineFor(Mode::SubscriptionClaude, true, true), "subscription");
    EXPECT_EQ(online::usageEngineFor(Mode::SubscriptionClaude, false, false), "subscription");

    // No `claude` on this test's PATH: a stored key makes it the person's own key.
    t.home.setVariable("PATH", "/usr/bin:/bin");
    EXPECT_EQ(online::usageEngine(), "subscription");
    t.platform.secrets.set("default", "sk-test", "app.zelkai.ZelkAI.anthropic-api-key");
    EXPECT_EQ(online::usageEngine(), "own_key");
}

} // namespace
