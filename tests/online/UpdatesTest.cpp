#include "online/Updates.h"

#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "online/FakeUpdater.h"
#include "online/RemoteConfig.h"
#include "support/BackendStub.h"
#include "support/CatalogSigner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
using online::Updates;
using Offer = online::Updates::Offer;

// Sets an environment variable, or removes it, for its lifetime.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* before = std::getenv(name))
            m_before = before;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_before)
            ::setenv(m_name, m_before->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

json configuration(const std::string& latest, bool critical = false)
{
    return { { "latest", { { "version", latest }, { "critical", critical } } } };
}

struct UpdatesTest : testing::Test {
    static void SetUpTestSuite() { signer = std::make_unique<test::CatalogSigner>(); }
    static void TearDownTestSuite() { signer.reset(); }
    static inline std::unique_ptr<test::CatalogSigner> signer;

    test::BackendStub backend;
    std::optional<test::TestEnvironment> t;
    test::FakeUpdater* updater = nullptr;
    int posts = 0;

    UpdatesTest() { launch(); }

    // A fresh program running `running`, with a configuration naming `latest`
    // already cached when there is one.
    void launch(const std::string& running = "1.5", std::optional<json> cached = std::nullopt, bool withBackend = true)
    {
        updater = nullptr;
        posts = 0;
        t.reset();
        auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
        if (withBackend)
            info["BackendHost"] = backend.host();
        info["CatalogSigningKey"] = signer->publicKey;
        info["CFBundleShortVersionString"] = running;
        t.emplace(info.dump());
        if (cached)
            signer->writeCache(t->paths.dataHome / "ZelkAI", cached->dump(), "config-release.json");
        makeFakeUpdater(Updates::shared());
        t->notifications.addObserver(Updates::kDidChange, nullptr, core::Delivery::PostingThread, [this](const core::Notification&) { ++posts; });
    }
    void makeFakeUpdater(Updates& updates)
    {
        updates.setUpdaterMaker([this](core::Environment&, online::UpdaterDelegate& delegate) -> std::unique_ptr<online::Updater> {
            auto made = std::make_unique<test::FakeUpdater>(delegate);
            updater = made.get();
            return made;
        });
    }
    // The maker publishes a new configuration and the program downloads it.
    void publish(const json& configuration)
    {
        auto bytes = configuration.dump();
        backend.serveFile("catalog/release/config.json", bytes);
        backend.serveFile("catalog/release/config.json.sig", signer->sign(bytes));
        bool done = false;
        online::RemoteConfig::shared().refreshRemoteConfig([&] { done = true; });
        ASSERT_TRUE(t->loop.runUntil([&] { return done; }, 20s));
        t->loop.runUntilIdle();
    }
    Updates& updates() { return Updates::shared(); }
};

TEST_F(UpdatesTest, TheFeedIsTheChannelsAppcastOnTheBackend)
{
    struct Case {
        const char* variable;
        const char* channel;
    } cases[] = {
        { nullptr, "release" },
        { "test", "test" },
        { "release", "release" },
        { "Test", "release" },
        { "beta", "release" },
        { "", "release" },
        { " test", "release" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        ScopedVariable variable(Updates::kChannelVariable, c.variable);
        EXPECT_EQ(Updates::updateChannel(), c.channel);
        EXPECT_EQ(updates().feedURL(), backend.host() + "/storage/v1/object/public/updates/" + c.channel + "/appcast.xml");
    }
}

TEST_F(UpdatesTest, WithoutABackendThereIsNoControllerAndNothingToSwitchOrCheck)
{
    launch("1.5", configuration("2.0"), false);
    updates().startUpdater();
    EXPECT_EQ(updates().controller(), nullptr);
    EXPECT_EQ(updater, nullptr);
    EXPECT_EQ(updates().feedURL(), std::nullopt);
    EXPECT_EQ(updates().autoUpdatesOn(), std::nullopt);
    updates().setAutomaticUpdates(true);
    updates().requestUpdateCheck();
    updates().installUpdateNow();
    EXPECT_EQ(updates().pendingUpdate(), std::nullopt);
}

TEST_F(UpdatesTest, OnlyANewerReleaseInTheConfigurationStartsABackgroundCheck)
{
    struct Case {
        const char* name;
        std::string running;
        std::optional<json> atStart; // the cached configuration
        std::optional<json> published; // one downloaded after the start
        std::function<void(test::FakeUpdater&)> before; // the updater's state before the download
        int checks;
    } cases[] = {
        { "no configuration", "1.5", std::nullopt, std::nullopt, nullptr, 0 },
        { "newer at start", "1.5", configuration("1.6"), std::nullopt, nullptr, 1 },
        { "equal at start", "1.5", configuration("1.5"), std::nullopt, nullptr, 0 },
        { "1.10 against 1.9", "1.10", configuration("1.9"), std::nullopt, nullptr, 0 },
        { "1.9 against 1.10", "1.9", configuration("1.10"), std::nullopt, nullptr, 1 },
        { "no version", "1.5", json { { "latest", { { "critical", true } } } }, std::nullopt, nullptr, 0 },
        { "a newer one published", "1.5", std::nullopt, configuration("2.0"), nullptr, 1 },
        { "an equal one published", "1.5", std::nullopt, configuration("1.5"), nullptr, 0 },
        { "published while one is found", "1.5", std::nullopt, configuration("2.0"), [](test::FakeUpdater& u) { u.find("1.9"); }, 0 },
        { "published while one is ready", "1.5", std::nullopt, configuration("2.0"), [](test::FakeUpdater& u) { u.downloaded("1.9", [] { }); }, 0 },
        { "published while a check runs", "1.5", std::nullopt, configuration("2.0"), [](test::FakeUpdater& u) { u.canCheck = false; }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch(c.running, c.atStart);
        updates().startUpdater();
        ASSERT_NE(updater, nullptr);
        if (c.before) {
            c.before(*updater);
            t->loop.runUntilIdle();
        }
        if (c.published)
            publish(*c.published);
        EXPECT_EQ(updater->backgroundChecks, c.checks);
        EXPECT_EQ(updater->userChecks, 0);
    }
}

TEST_F(UpdatesTest, AFoundUpdateIsOfferedUntilItIsReadyAndReadyReplacesIt)
{
    updates().startUpdater();
    EXPECT_EQ(updates().pendingUpdate(), std::nullopt);

    updater->findAsked("1.6"); // the updater's own dialog shows it
    EXPECT_EQ(updates().pendingUpdate(), std::nullopt);
    EXPECT_EQ(posts, 0);

    updater->find("1.6");
    EXPECT_EQ(updates().found(), "1.6");
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.6", false }));
    EXPECT_EQ(posts, 1);

    int installs = 0;
    updater->downloaded("1.7", [&] { ++installs; });
    EXPECT_FALSE(updates().ready()); // on the main queue, after the updater's call
    t->loop.runUntilIdle();
    EXPECT_EQ(updates().found(), std::nullopt);
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.7", false, true }));
    EXPECT_EQ(posts, 2);

    // Nothing found replaces what is ready.
    updater->find("1.8");
    EXPECT_EQ(updates().found(), std::nullopt);
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.7", false, true }));
    EXPECT_EQ(posts, 2);

    updates().installUpdateNow();
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(updater->userChecks, 0);
}

TEST_F(UpdatesTest, AGivenUpDownloadIsLoggedAndTheCardSaysWhyUntilAnUpdateIsReady)
{
    using Failure = online::UpdaterDelegate::DownloadFailure;
    const std::string kDidNotMatch = "The downloaded update didn’t match its signature, so it was deleted.";
    updates().startUpdater();
    test::LogCapture log;

    // A download the person started from the updater's dialog: nothing was found before.
    updater->failDownload("1.6", Failure::Signature, "the signature didn't match");
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.6", false, false, kDidNotMatch }));
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(log.contains("Orvane updates: the signature didn't match"));

    updater->failDownload("1.6", Failure::Transfer, "no connection");
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.6", false, false, "The update couldn’t be downloaded. Try again later." }));
    // Found again, the same version keeps its sentence; a newer one starts afresh.
    updater->find("1.6");
    EXPECT_EQ(updates().pendingUpdate()->failure, "The update couldn’t be downloaded. Try again later.");
    updater->find("1.7");
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.7", false }));

    updater->failDownload("1.7", Failure::Signature, "the signature didn't match");
    updater->downloaded("1.7", [] { });
    t->loop.runUntilIdle();
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.7", false, true }));
    // What is ready stays ready and its card unchanged.
    int before = posts;
    updater->failDownload("1.8", Failure::Transfer, "no connection");
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.7", false, true }));
    EXPECT_EQ(posts, before);
    EXPECT_TRUE(log.contains("Orvane updates: no connection"));
}

TEST_F(UpdatesTest, TheButtonInstallsWhatIsReadyElseStartsACheckThePersonSees)
{
    updates().installUpdateNow(); // no controller yet
    updates().startUpdater();
    updates().installUpdateNow();
    EXPECT_EQ(updater->userChecks, 1);
    updater->find("1.6");
    updates().installUpdateNow();
    EXPECT_EQ(updater->userChecks, 2);
    updates().requestUpdateCheck();
    EXPECT_EQ(updater->userChecks, 3);
    EXPECT_EQ(updater->backgroundChecks, 0);
}

TEST_F(UpdatesTest, ADismissedVersionStaysHiddenAfterARestartAndANewerOneShowsAgain)
{
    updates().startUpdater();
    updater->find("1.6");
    updates().dismissUpdate();
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(updates().pendingUpdate(), std::nullopt);
    updates().dismissUpdate(); // nothing offered: nothing stored, nothing posted
    EXPECT_EQ(posts, 2);

    // The next run reads the settings file again.
    t->defaults.flush();
    core::UserDefaults reread(t->loop, core::UserDefaults::fileFor(t->paths.configHome, "app.zelkai.ZelkAI"));
    core::Environment next(t->loop, t->paths, t->info, reread, t->notifications, t->platform);
    core::ScopedEnvironment installed(next);
    auto& again = Updates::shared();
    ASSERT_NE(&again, &t->environment.shared<Updates>());
    makeFakeUpdater(again);
    again.startUpdater();
    updater->downloaded("1.6", [] { });
    t->loop.runUntilIdle();
    EXPECT_EQ(again.pendingUpdate(), std::nullopt);

    // A newer version than the one dismissed.
    core::Environment third(t->loop, t->paths, t->info, reread, t->notifications, t->platform);
    core::ScopedEnvironment installedThird(third);
    auto& later = Updates::shared();
    makeFakeUpdater(later);
    later.startUpdater();
    updater->find("1.7");
    EXPECT_EQ(later.pendingUpdate(), (Offer { "1.7", false }));
}

TEST_F(UpdatesTest, ACriticalReleaseOverridesADismissalAndCannotBeDismissed)
{
    struct Case {
        const char* name;
        json configuration;
        std::optional<Offer> offer; // of a found 1.6 that the person dismissed before
    } cases[] = {
        { "not critical", configuration("1.6"), std::nullopt },
        { "critical and newer", configuration("1.6", true), Offer { "1.6", true } },
        // The configuration's version decides, not the offered one.
        { "critical, names another newer version", configuration("2.0", true), Offer { "1.6", true } },
        { "critical but not newer", configuration("1.5", true), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch("1.5", c.configuration);
        t->defaults.set(Updates::kDismissedKey, "1.6");
        updates().startUpdater();
        updater->find("1.6");
        EXPECT_EQ(updates().pendingUpdate(), c.offer);
        int before = posts;
        updates().dismissUpdate();
        EXPECT_EQ(updates().pendingUpdate(), c.offer);
        EXPECT_EQ(posts, before);
    }
}

TEST_F(UpdatesTest, NothingFoundOffersNothingEvenWhenTheConfigurationNamesANewerRelease)
{
    launch("1.5", configuration("2.0", true));
    updates().startUpdater();
    EXPECT_EQ(updater->backgroundChecks, 1);
    EXPECT_EQ(updates().pendingUpdate(), std::nullopt);
}

TEST_F(UpdatesTest, AnAbortedRunIsLoggedAndChangesNothing)
{
    test::LogCapture log;
    updates().startUpdater();
    updater->find("1.6");
    updater->abort("the feed is unreachable");
    EXPECT_TRUE(log.contains("Orvane updates: the feed is unreachable"));
    EXPECT_EQ(updates().pendingUpdate(), (Offer { "1.6", false }));
    EXPECT_EQ(posts, 1);
}

TEST_F(UpdatesTest, AutomaticUpdatesAreOnOnlyWithBothSwitchesOn)
{
    EXPECT_EQ(updates().autoUpdatesOn(), std::nullopt);
    updates().startUpdater();
    struct Case {
        bool checks;
        bool downloads;
        bool on;
    } cases[] = { { true, true, true }, { true, false, false }, { false, true, false }, { false, false, false } };
    for (const auto& c : cases) {
        updater->checks = c.checks;
        updater->downloads = c.downloads;
        EXPECT_EQ(updates().autoUpdatesOn(), c.on) << c.checks << c.downloads;
    }
    updates().setAutomaticUpdates(true);
    EXPECT_TRUE(updater->checks && updater->downloads);
    updates().setAutomaticUpdates(false);
    EXPECT_FALSE(updater->checks || updater->downloads);
}

} // namespace
