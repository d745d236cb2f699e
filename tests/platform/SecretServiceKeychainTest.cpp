#include "platform/gtk/SecretServiceKeychain.h"

#include "core/ManualEventLoop.h"
#include "support/TestKeyring.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <functional>
#include <memory>

namespace {

using platform::gtk::SecretServiceKeychain;
using test::TestKeyring;

// A private session bus for the suite and a fresh keyring daemon on it for
// each test; secret-tool, as another program, looks at the same keyring.
class SecretServiceKeychainTest : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        s_bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(s_bus);
    }

    static void TearDownTestSuite()
    {
        g_test_dbus_down(s_bus);
        g_object_unref(s_bus);
        s_bus = nullptr;
    }

protected:
    void SetUp() override
    {
        keyring = std::make_unique<TestKeyring>();
        ASSERT_TRUE(keyring->isReady()) << "gnome-keyring-daemon did not start on the test bus";
        keychain = std::make_unique<SecretServiceKeychain>(loop);
    }

    void TearDown() override
    {
        keychain.reset();
        keyring.reset();
    }

    static std::optional<std::string> lookup(const std::string& service, const std::string& account)
    {
        return TestKeyring::secretTool({ "lookup", "service", service, "account", account });
    }
    static bool store(const std::string& service, const std::string& account, const std::string& bytes)
    {
        return TestKeyring::secretTool({ "store", "--label=other program", "service", service, "account", account }, bytes).has_value();
    }

    static GTestDBus* s_bus;
    core::ManualEventLoop loop;
    std::unique_ptr<TestKeyring> keyring;
    std::unique_ptr<SecretServiceKeychain> keychain;
};

GTestDBus* SecretServiceKeychainTest::s_bus = nullptr;

TEST_F(SecretServiceKeychainTest, WhatItStoresOtherProgramsFindByServiceAndAccount)
{
    EXPECT_EQ(keychain->get("token", "app.test.secrets.notes"), std::nullopt);
    ASSERT_TRUE(keychain->set("token", "s3cret ünïcode", "app.test.secrets.notes"));
    EXPECT_EQ(lookup("app.test.secrets.notes", "token"), "s3cret ünïcode");
    EXPECT_EQ(keychain->get("token", "app.test.secrets.notes"), "s3cret ünïcode");

    ASSERT_TRUE(store("app.test.secrets.notes", "written", "by hand"));
    EXPECT_EQ(keychain->get("written", "app.test.secrets.notes"), "by hand");
    auto accounts = keychain->accounts("app.test.secrets.notes");
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, (std::vector<std::string> { "token", "written" }));

    ASSERT_TRUE(keychain->set("empty", "", "app.test.secrets.notes"));
    EXPECT_EQ(keychain->get("empty", "app.test.secrets.notes"), "");
}

// The later calls run on the keyring's own thread and answer on the main loop,
// in the order they were asked.
TEST_F(SecretServiceKeychainTest, LaterCallsAnswerOnTheMainLoopInOrder)
{
    std::vector<std::string> answers;
    bool onMainThread = true;
    auto note = [&](std::string answer) {
        onMainThread = onMainThread && loop.isMainThread();
        answers.push_back(std::move(answer));
    };
    const std::string service = "app.test.secrets.later";
    keychain->setLater("token", std::string(64 * 1024, 'k'), service, [&](bool stored) { note(stored ? "stored" : "not stored"); });
    keychain->getLater("token", service, [&](std::optional<std::string> value) { note(value ? std::to_string(value->size()) : "none"); });
    keychain->accountsLater(service, [&](std::vector<std::string> accounts) { note(std::to_string(accounts.size()) + " account"); });
    keychain->removeLater("token", service, [&](bool removed) { note(removed ? "removed" : "kept"); });
    keychain->getLater("token", service, [&](std::optional<std::string> value) { note(value ? *value : "none"); });
    EXPECT_TRUE(answers.empty()) << "nothing answers before the main loop runs";
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 5; }, std::chrono::seconds(30)));
    EXPECT_EQ(answers, (std::vector<std::string> { "stored", "65536", "1 account", "removed", "none" }));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(lookup(service, "token"), std::nullopt);
}

TEST_F(SecretServiceKeychainTest, StoringAgainReplacesTheOneItemInPlace)
{
    const std::vector<std::string> pair { "service", "svc", "account", "token" };
    ASSERT_TRUE(keychain->set("token", "first", "svc"));
    auto first = TestKeyring::itemPaths(pair);
    ASSERT_EQ(first.size(), 1u);
    // The same item takes the new secret: at no moment is there none.
    ASSERT_TRUE(keychain->set("token", "second", "svc"));
    EXPECT_EQ(TestKeyring::itemPaths(pair), first);
    EXPECT_EQ(keychain->get("token", "svc"), "second");

    // With a second item of the pair, written by another program with more
    // attributes, one of the two takes the secret and the other goes.
    ASSERT_TRUE(TestKeyring::secretTool({ "store", "--label=x", "service", "svc", "account", "token", "extra", "1" }, "third"));
    EXPECT_EQ(TestKeyring::itemPaths(pair).size(), 2u);
    ASSERT_TRUE(keychain->set("token", "fourth", "svc"));
    EXPECT_EQ(TestKeyring::itemPaths(pair).size(), 1u);
    EXPECT_EQ(lookup("svc", "token"), "fourth");
    EXPECT_EQ(keychain->get("token", "svc"), "fourth");
}

TEST_F(SecretServiceKeychainTest, ServicesAreApartAndDeletingAllSparesTheOthers)
{
    ASSERT_TRUE(keychain->set("token", "normal", "app.test.secrets.notes"));
    ASSERT_TRUE(keychain->set("token", "trial", "app.test.secrets.notes.trial"));
    ASSERT_TRUE(keychain->set("other", "x", "app.test.secrets.notes"));
    ASSERT_TRUE(keychain->set("token", "y", "app.test.secrets.mail"));
    EXPECT_EQ(keychain->get("token", "app.test.secrets.notes"), "normal");
    EXPECT_EQ(keychain->get("token", "app.test.secrets.notes.trial"), "trial");

    keychain->removeAll("app.test.secrets.notes");
    EXPECT_TRUE(keychain->accounts("app.test.secrets.notes").empty());
    EXPECT_EQ(lookup("app.test.secrets.notes", "token"), std::nullopt);
    EXPECT_EQ(keychain->get("token", "app.test.secrets.notes.trial"), "trial");
    EXPECT_EQ(keychain->get("token", "app.test.secrets.mail"), "y");
    keychain->removeAll("app.test.secrets.none");
    EXPECT_EQ(keychain->accounts("app.test.secrets.mail"), (std::vector<std::string> { "token" }));
}

TEST_F(SecretServiceKeychainTest, DeletingAnswersWhetherTheItemIsGone)
{
    EXPECT_TRUE(keychain->remove("never", "svc"));
    ASSERT_TRUE(keychain->set("token", "abc", "svc"));
    EXPECT_TRUE(keychain->remove("token", "svc"));
    EXPECT_EQ(lookup("svc", "token"), std::nullopt);
    EXPECT_EQ(keychain->get("token", "svc"), std::nullopt);
}

TEST_F(SecretServiceKeychainTest, AnItemThatIsNotUTF8ReadsAsNoneButIsListed)
{
    ASSERT_TRUE(store("svc", "binary", "\xff\xfe\x01"));
    EXPECT_EQ(keychain->get("binary", "svc"), std::nullopt);
    EXPECT_EQ(keychain->accounts("svc"), (std::vector<std::string> { "binary" }));
}

TEST_F(SecretServiceKeychainTest, ALockedKeyringIsOpenedThroughThePromptAndStaysShutWhenThePersonDeclines)
{
    // The daemon's prompts go to a prompter that answers as the person would.
    keychain.reset();
    keyring.reset();
    std::string prompter = gcr_mock_prompter_start();
    keyring = std::make_unique<TestKeyring>(prompter);
    ASSERT_TRUE(keyring->isReady());
    keychain = std::make_unique<SecretServiceKeychain>(loop);
    ASSERT_TRUE(keychain->set("token", "old", "svc"));

    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    const Case cases[] = {
        { "get", [&] { return keychain->get("token", "svc") == "old"; } },
        { "set a new item", [&] { return keychain->set("other", "new", "svc") && lookup("svc", "other") == "new"; } },
        { "set over an item", [&] { return keychain->set("other", "newer", "svc") && lookup("svc", "other") == "newer"; } },
        { "remove", [&] { return keychain->remove("other", "svc") && !lookup("svc", "other"); } },
        { "accounts", [&] { return keychain->accounts("svc") == std::vector<std::string> { "token" }; } },
        { "get on the keyring's thread", [&] {
             std::optional<std::optional<std::string>> answer;
             keychain->getLater("token", "svc", [&](std::optional<std::string> text) { answer = std::move(text); });
             return loop.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)) && *answer == "old";
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(keyring->lock());
        gcr_mock_prompter_expect_password_ok("test", nullptr);
        EXPECT_TRUE(c.call());
        EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "the person was never asked";
    }

    // Declined: nothing is read or changed, and the next calls don't ask again at once.
    ASSERT_TRUE(keyring->lock());
    gcr_mock_prompter_expect_password_cancel();
    EXPECT_EQ(keychain->get("token", "svc"), std::nullopt);
    EXPECT_FALSE(gcr_mock_prompter_is_expecting()) << "the person was never asked";
    EXPECT_FALSE(keychain->set("token", "new", "svc"));
    EXPECT_TRUE(keychain->accounts("svc").empty());
    ASSERT_TRUE(keyring->unlock());
    EXPECT_EQ(keychain->get("token", "svc"), "old");

    keychain.reset();
    keyring.reset();
    gcr_mock_prompter_stop();
}

TEST_F(SecretServiceKeychainTest, ALockedKeyringNoPromptCanOpenOrAMissingOneFailsAndKeepsTheOldSecret)
{
    ASSERT_TRUE(keychain->set("token", "old", "svc"));
    ASSERT_TRUE(keyring->lock());
    EXPECT_EQ(keychain->get("token", "svc"), std::nullopt);
    EXPECT_FALSE(keychain->set("token", "new", "svc"));
    EXPECT_FALSE(keychain->set("other", "new", "svc"));
    EXPECT_FALSE(keychain->remove("token", "svc"));
    EXPECT_TRUE(keychain->accounts("svc").empty());

    ASSERT_TRUE(keyring->unlock());
    EXPECT_EQ(keychain->get("token", "svc"), "old") << "the failed store lost the old secret";
    EXPECT_EQ(keychain->accounts("svc"), (std::vector<std::string> { "token" }));

    // No daemon on the bus at all, and the bus starts none.
    keyring.reset();
    EXPECT_EQ(keychain->get("token", "svc"), std::nullopt);
    EXPECT_FALSE(keychain->set("token", "abc", "svc"));
    EXPECT_FALSE(keychain->remove("token", "svc"));
    EXPECT_TRUE(keychain->accounts("svc").empty());
}

} // namespace
