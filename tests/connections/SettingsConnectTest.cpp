#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/KnownServices.h"
#include "connections/SettingsConnect.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::Known;
using nlohmann::json;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";

struct SettingsConnectTest : testing::Test {
    test::TestEnvironment env;

    // What the flow showed and reported when the person answers the key dialog so.
    struct Run {
        std::vector<connections::KeyDialogText> dialogs;
        bool reported = false;
        std::optional<std::string> failure;
    };
    Run connect(const Known& known, bool pressConnect, const std::string& typed)
    {
        Run run;
        connections::connectKnownService(known,
            [&](const connections::KeyDialogText& text, std::function<void(bool, const std::string&)> answered) {
                run.dialogs.push_back(text);
                answered(pressConnect, typed);
            },
            [&](std::optional<std::string> failure) {
                EXPECT_FALSE(run.reported) << "reported twice";
                run.reported = true;
                run.failure = std::move(failure);
            });
        env.loop.runUntilIdle();
        return run;
    }
    std::optional<std::string> storedToken(const std::string& account)
    {
        auto text = env.platform.secrets.get(account, kService);
        return text ? std::optional(json::parse(*text).value("token", "")) : std::nullopt;
    }
};

Known keyService(const std::string& id, std::optional<std::string> mcp = std::nullopt)
{
    return { id, id, std::move(mcp), "", "", std::nullopt, 0, std::nullopt };
}

TEST_F(SettingsConnectTest, APastedKeyIsStoredTrimmedAndACancelledOrEmptyDialogStoresNothing)
{
    struct Case {
        const char* what;
        bool pressConnect;
        std::string typed;
        std::optional<std::string> stored;
    } cases[] = {
        { "cancelled", false, "ghp_1", std::nullopt },
        { "empty", true, " \n", std::nullopt },
        { "spaces and a line break around it", true, "  ghp_1\n", "ghp_1" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = connect(keyService("github"), c.pressConnect, c.typed);
        ASSERT_EQ(run.dialogs.size(), 1u);
        EXPECT_TRUE(run.reported);
        EXPECT_EQ(run.failure, std::nullopt);
        EXPECT_EQ(storedToken("github"), c.stored);
    }
    const auto& github = connections::builtInProviders().at("github");
    auto text = connections::keyDialogText(github);
    EXPECT_EQ(text.message, "Connect GitHub");
    EXPECT_EQ(text.informative,
        *github.tokenHelp + "\n\nIt's kept in this computer's keyring. Your apps never see it: only api.github.com receives it. The service's own answers can still show it to an app.");
    EXPECT_TRUE(connections::keyDialogText(connections::builtInProviders().at("google")).informative.starts_with("\n\nIt's kept"));
}

TEST_F(SettingsConnectTest, AnAddressThatIsNoURLIsAKeyServiceAndAnIdOfNoProviderIsUnknown)
{
    auto notAnAddress = connect(keyService("notion", "not an address"), true, "secret_1");
    EXPECT_EQ(notAnAddress.dialogs.size(), 1u);
    EXPECT_EQ(storedToken("notion"), "secret_1");

    for (const auto& known : { keyService("weather"), keyService("weather", "not an address") }) {
        auto run = connect(known, true, "k");
        EXPECT_TRUE(run.dialogs.empty());
        EXPECT_EQ(run.failure, "unknown");
    }
}

} // namespace
