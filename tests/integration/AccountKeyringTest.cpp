#include "core/UserDefaults.h"
#include "integration/DesktopFixture.h"
#include "online/OrvaneAccount.h"
#include "support/BackendStub.h"
#include "support/LogCapture.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;

const std::string kService = "app.zelkai.AccountTest.account";

std::string information(const std::string& host)
{
    return json { { "CFBundleIdentifier", "app.zelkai.AccountTest" }, { "CFBundleDisplayName", "ZelkAI" }, { "BackendHost", host },
        { "BackendPublishableKey", "sb_publishable_test" } }
        .dump();
}

std::string signUpReply(const std::string& access)
{
    return json { { "access_token", access }, { "refresh_token", "refresh-" + access }, { "user", { { "id", "user-" + access } } },
        { "expires_at", 4102444800 } }
        .dump();
}

// The account session in the desktop keyring, as another program sees it.
struct AccountKeyringTest : testing::Test {
    test::BackendStub backend;
    test::DesktopEnvironment desktop { "app.zelkai.AccountTest", information(backend.host()) };
    test::TestKeyring keyring;

    void SetUp() override { ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus"; }

    std::optional<std::string> ask(bool create = true)
    {
        std::optional<std::optional<std::string>> answer;
        online::OrvaneAccount::shared().requestSession(create, [&](std::optional<std::string> token) { answer = std::move(token); });
        if (!test::runMainLoopUntil([&] { return answer.has_value(); }, 30s))
            ADD_FAILURE() << "no answer";
        return answer.value_or(std::nullopt);
    }
    static std::optional<json> lookup(const std::string& service)
    {
        auto text = test::TestKeyring::secretTool({ "lookup", "service", service, "account", "session" });
        return text ? std::optional(json::parse(*text)) : std::nullopt;
    }
    size_t signUps() const
    {
        size_t count = 0;
        for (const auto& request : backend.requests())
            count += request.path == "/auth/v1/signup";
        return count;
    }
};

TEST_F(AccountKeyringTest, TheSessionIsAKeyringItemOtherProgramsCanRead)
{
    backend.reply("/auth/v1/signup", { 200, signUpReply("one") });
    EXPECT_EQ(ask(), "one");
    EXPECT_EQ(lookup(kService),
        (json { { "access", "one" }, { "refresh", "refresh-one" }, { "user", "user-one" }, { "expires", 4102444800.0 } }));
    EXPECT_EQ(ask(false), "one");
    EXPECT_EQ(signUps(), 1u);
}

TEST_F(AccountKeyringTest, ATrialRunKeepsASessionOfItsOwn)
{
    ASSERT_TRUE(test::TestKeyring::secretTool({ "store", "--label=session", "service", kService, "account", "session" },
        R"({"access":"normal","refresh":"r","user":"u","expires":4102444800})"));
    backend.reply("/auth/v1/signup", { 200, signUpReply("trial") });

    desktop.defaults.set(core::UserDefaults::kTrialRunKey, true);
    EXPECT_EQ(online::OrvaneAccount::shared().accountKeychainService(), kService + ".trial");
    EXPECT_EQ(ask(false), std::nullopt);
    EXPECT_EQ(ask(), "trial");
    EXPECT_EQ(lookup(kService + ".trial").value_or(json()).value("access", ""), "trial");

    desktop.defaults.set(core::UserDefaults::kTrialRunKey, false);
    EXPECT_EQ(ask(), "normal");
    EXPECT_EQ(lookup(kService).value_or(json()).value("access", ""), "normal");
    EXPECT_EQ(signUps(), 1u);
}

TEST_F(AccountKeyringTest, AKeyringLeftLockedStillGetsATokenAndNoSecondSignUp)
{
    test::LogCapture log;
    ASSERT_TRUE(keyring.lock());
    backend.reply("/auth/v1/signup", { 200, signUpReply("one") });
    {
        test::TestKeyring::PromptAnswerer person(std::nullopt);
        EXPECT_EQ(ask(), "one");
        EXPECT_EQ(ask(), "one");
        EXPECT_EQ(person.answered(), 1);
    }
    EXPECT_EQ(signUps(), 1u);
    EXPECT_EQ(log.lines(), std::vector<std::string> { "Orvane account: the keyring did not take the session; it is kept for this run only" });

    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(lookup(kService), std::nullopt);
}

TEST_F(AccountKeyringTest, AKeyringThePersonUnlocksKeepsTheSession)
{
    ASSERT_TRUE(keyring.lock());
    backend.reply("/auth/v1/signup", { 200, signUpReply("one") });
    test::TestKeyring::PromptAnswerer person("test");
    EXPECT_EQ(ask(), "one");
    EXPECT_EQ(person.answered(), 1);
    EXPECT_EQ(lookup(kService).value_or(json()).value("access", ""), "one");
}

} // namespace
