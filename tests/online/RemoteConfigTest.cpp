#include "online/RemoteConfig.h"

#include "core/HttpEngine.h"
#include "core/NotificationCenter.h"
#include "online/PublicStorage.h"
#include "online/RemoteFlags.h"
#include "support/CatalogSigner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readAll;
using namespace std::chrono_literals;

const std::string kRefusal = "Orvane config (release): not signed by its owner, refused; keeping the one in use";

// The running version, absent when `version` is none.
std::string information(const std::string& host, const std::string& key, std::optional<std::string> version = "1.5")
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["CatalogSigningKey"] = key;
    if (version)
        info["CFBundleShortVersionString"] = *version;
    else
        info.erase("CFBundleShortVersionString");
    return info.dump();
}

struct RemoteConfigTest : testing::Test {
    test::CatalogSigner signer;
    test::PublicStorage storage;
    test::TestEnvironment t { information(storage.host(), signer.publicKey) };
    test::LogCapture log;
    fs::path data = t.paths.dataHome / "ZelkAI";
    int announcements = 0;

    RemoteConfigTest()
    {
        t.notifications.addObserver(online::kRemoteConfigDidChange, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { ++announcements; });
    }

    void download(online::RemoteConfig& configuration, const std::string& bytes, std::optional<std::string> signature)
    {
        storage.serve("config.json", bytes, std::move(signature));
        bool done = false;
        configuration.refreshRemoteConfig([&] { done = true; });
        ASSERT_TRUE(t.loop.runUntil([&] { return done; }, 20s));
    }
};

TEST_F(RemoteConfigTest, DownloadsAreInstalledAnnouncedAndCachedOnlyWhenSignedObjectsOfThisFormat)
{
    const std::string before = R"({"flags":{"credits":true}})";
    struct Case {
        const char* name;
        std::string served;
        bool signedByOwner;
        std::optional<std::string> line; // the one log line of the download
        bool installed;
    } cases[] = {
        { "flags", R"({"flags":{"credits":false, "hidden_examples":["notes"]}})", true,
            R"(Orvane config (release): in use, flags {"credits":false,"hidden_examples":["notes"]})", true },
        { "no flags", R"({"latest":{"version":"2.0"}})", true, "Orvane config (release): in use, flags {}", true },
        { "not signed", R"({"flags":{}})", false, kRefusal, false },
        { "an array", R"([{"flags":{}}])", true, kRefusal, false },
        { "not JSON", "flags", true, kRefusal, false },
        { "a newer format", R"({"flags":{"credits":false},"schema":2})", true, std::nullopt, false },
        { "equal but reordered", "{ \"flags\" : { \"credits\" : true } }", true, std::nullopt, false },
        // Dropped as it comes in, before its signature would be checked.
        { "larger than any configuration", R"({"flags":{},"pad":")" + std::string(5 << 20, 'x') + R"("})", true, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A launch of its own for each case, with a configuration in use.
        fs::remove_all(data);
        announcements = 0;
        online::RemoteConfig configuration(t.environment);
        download(configuration, before, signer.sign(before));
        ASSERT_EQ(announcements, 1);
        announcements = 0;
        auto linesBefore = log.lines().size();

        download(configuration, c.served, c.signedByOwner ? std::optional(signer.sign(c.served)) : std::nullopt);

        auto lines = log.lines();
        std::vector<std::string> added(lines.begin() + static_cast<long>(linesBefore), lines.end());
        EXPECT_EQ(added, c.line ? std::vector<std::string> { *c.line } : std::vector<std::string> {});
        EXPECT_EQ(announcements, c.installed ? 1 : 0);
        EXPECT_EQ(*configuration.currentRemoteConfig(), json::parse(c.installed ? c.served : before));
        EXPECT_EQ(readAll(data / "config-release.json"), c.installed ? c.served : before);
    }
}

TEST_F(RemoteConfigTest, AtLaunchAVerifiedCacheIsUsedWhateverItsSchemaElseTheConfigurationIsEmpty)
{
    struct Case {
        const char* name;
        std::optional<std::string> cached;
        bool editedAfterSigning;
        json inUse;
    } cases[] = {
        { "none", std::nullopt, false, json::object() },
        { "a newer program's", R"({"flags":{"credits":true},"schema":2})", false, { { "flags", { { "credits", true } } }, { "schema", 2 } } },
        { "edited by hand", R"({"flags":{"credits":true}})", true, json::object() },
        { "an array", R"([1])", false, json::object() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data);
        if (c.cached) {
            signer.writeCache(data, *c.cached, "config-release.json");
            if (c.editedAfterSigning)
                test::writeAll(data / "config-release.json", R"({"flags":{"credits":1}})");
        }
        auto linesBefore = log.lines().size();
        online::RemoteConfig configuration(t.environment);
        EXPECT_EQ(*configuration.currentRemoteConfig(), c.inUse);
        EXPECT_EQ(log.lines().size(), linesBefore);
    }
    EXPECT_EQ(storage.requests, 0);
}

// Before any transfer has loaded the module that checks signatures, the
// configuration is empty at first; the verified cache follows from a worker
// and is announced.
TEST_F(RemoteConfigTest, BeforeTheModuleIsLoadedTheCacheFollowsFromAWorkerAndIsAnnounced)
{
    ASSERT_FALSE(core::httpEngineLoaded());
    const std::string cached = R"({"flags":{"credits":true}})";
    fs::create_directories(data);
    test::writeAll(data / "config-release.json", cached);
    test::writeAll(data / "config-release.json.sig", signer.sign(cached));
    online::RemoteConfig configuration(t.environment);
    EXPECT_EQ(*configuration.currentRemoteConfig(), json::object()) << "the first access waited for the module";
    EXPECT_EQ(announcements, 0);
    ASSERT_TRUE(t.loop.runUntil([&] { return announcements == 1; }, 20s));
    EXPECT_EQ(*configuration.currentRemoteConfig(), json::parse(cached));
    EXPECT_EQ(configuration.remoteFlag("credits"), json(true));
}

TEST_F(RemoteConfigTest, EveryFlagIsReadThroughTheConfigurationAndAbsentWithoutOne)
{
    online::installRemoteConfig(t.environment);
    auto& flags = online::RemoteFlags::shared();
    for (const char* name : { "credits", "plan_diagram", "plan_draft", "hidden_examples", "credits_per_app", "usage" })
        EXPECT_EQ(flags.remoteFlag(name), std::nullopt) << name;

    const std::string served = R"({"flags":{"credits":1,"usage":{"value":false,"min_app_version":"9.0"}}})";
    download(online::RemoteConfig::shared(), served, signer.sign(served));
    EXPECT_EQ(flags.booleanFlag("credits"), true);
    EXPECT_EQ(flags.remoteFlag("usage"), std::nullopt);
}

TEST(RemoteConfigFlags, AGatedEntryAppliesOnlyWithinItsInclusiveVersionRange)
{
    test::CatalogSigner signer;
    struct Case {
        const char* name;
        std::optional<std::string> running;
        json entry;
        std::optional<json> flag;
    } cases[] = {
        { "a bare value", "1.5", false, false },
        { "a bare text", "1.5", "yes", "yes" },
        { "null", "1.5", nullptr, json(nullptr) },
        { "an array", "1.5", { 1, "a" }, json { 1, "a" } },
        { "an object without value", "1.5", { { "min_app_version", "2.0" } }, json { { "min_app_version", "2.0" } } },
        { "the empty object", "1.5", json::object(), json::object() },
        { "value null", "1.5", { { "value", nullptr } }, json(nullptr) },
        { "below the lowest", "1.5", { { "value", false }, { "min_app_version", "9.0" } }, std::nullopt },
        { "at the lowest", "1.5", { { "value", 3 }, { "min_app_version", "1.5" } }, 3 },
        { "at the lowest written longer", "1.5", { { "value", 3 }, { "min_app_version", "1.5.0" } }, 3 },
        { "at the highest", "1.5", { { "value", 3 }, { "max_app_version", "1.5" } }, 3 },
        { "above the highest", "1.10", { { "value", 3 }, { "max_app_version", "1.9" } }, std::nullopt },
        { "inside both", "1.5", { { "value", 3 }, { "min_app_version", "1.0" }, { "max_app_version", "2" } }, 3 },
        { "a bound that is a number", "1.5", { { "value", 3 }, { "min_app_version", 9 } }, 3 },
        { "no running version, lowest 0.1", std::nullopt, { { "value", 3 }, { "min_app_version", "0.1" } }, std::nullopt },
        { "no running version, lowest 0", std::nullopt, { { "value", 3 }, { "min_app_version", "0" } }, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment t { information("", signer.publicKey, c.running) };
        json configuration = { { "flags", { { "f", c.entry } } } };
        signer.writeCache(t.paths.dataHome / "ZelkAI", configuration.dump(), "config-release.json");
        online::RemoteConfig remote(t.environment);
        EXPECT_EQ(remote.remoteFlag("f"), c.flag);
        EXPECT_EQ(remote.remoteFlag("g"), std::nullopt);
    }
}

TEST(RemoteConfigFlags, FlagsAndTheLatestReleaseNeedTheirObjects)
{
    test::CatalogSigner signer;
    struct Case {
        const char* name;
        json configuration;
        std::optional<online::LatestRelease> latest;
        bool flagFound;
    } cases[] = {
        { "empty", json::object(), std::nullopt, false },
        { "flags an array", { { "flags", { 1 } }, { "latest", "2.1" } }, std::nullopt, false },
        { "no version", { { "flags", { { "f", 1 } } }, { "latest", { { "critical", true } } } }, std::nullopt, true },
        { "a version number", { { "latest", { { "version", 2.1 } } } }, std::nullopt, false },
        { "not critical", { { "latest", { { "version", "2.1" } } } }, online::LatestRelease { "2.1", false }, false },
        { "critical", { { "latest", { { "version", "2.1" }, { "critical", true } } } }, online::LatestRelease { "2.1", true }, false },
        { "critical as text", { { "latest", { { "version", "2.1" }, { "critical", "yes" } } } }, online::LatestRelease { "2.1", false },
            false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment t { information("", signer.publicKey) };
        signer.writeCache(t.paths.dataHome / "ZelkAI", c.configuration.dump(), "config-release.json");
        online::RemoteConfig remote(t.environment);
        EXPECT_EQ(remote.latestRelease(), c.latest);
        EXPECT_EQ(remote.remoteFlag("f").has_value(), c.flagFound);
    }
}

} // namespace
