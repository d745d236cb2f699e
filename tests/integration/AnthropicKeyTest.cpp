#include "builder/AppAIEngines.h"

#include "DesktopFixture.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>

namespace {

// The person's API key as another program leaves it in the desktop keyring.
struct AnthropicKeyTest : testing::Test, test::DesktopEnvironment {
    AnthropicKeyTest()
        : DesktopEnvironment("app.zelkai.KeyTest", R"({"CFBundleIdentifier":"app.zelkai.KeyTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }
};

TEST_F(AnthropicKeyTest, AKeyStoredBySecretToolIsRead)
{
    test::TestKeyring keyring;
    ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    auto& engines = builder::AppAIEngines::shared();
    EXPECT_EQ(engines.storedAnthropicKey(), std::nullopt);

    ASSERT_TRUE(test::TestKeyring::secretTool(
        { "store", "--label=Anthropic API key", "service", "app.zelkai.KeyTest.anthropic-api-key", "account", "default" },
        "sk-ant-from-the-keyring"));
    EXPECT_EQ(engines.storedAnthropicKey(), "sk-ant-from-the-keyring");
    auto available = engines.availableAIEngines();
    EXPECT_NE(std::find(available.begin(), available.end(), "api"), available.end());
}

} // namespace
