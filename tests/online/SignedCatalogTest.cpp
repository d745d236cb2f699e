#include "online/Catalog.h"

#include "core/HttpEngine.h"

#include "online/PublicStorage.h"
#include "support/CatalogSigner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::writeAll;
using nlohmann::json;
using namespace std::chrono_literals;

// The catalog's files in the backend's public storage.
struct Storage : test::PublicStorage {
    void serve(std::string catalog, std::optional<std::string> signature)
    {
        PublicStorage::serve("catalog.json", std::move(catalog), std::move(signature));
    }
};

std::string information(const std::string& host, const std::string& key)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["CatalogSigningKey"] = key;
    return info.dump();
}

struct SignedCatalogTest : testing::Test {
    test::CatalogSigner signer;
    Storage storage;
    test::TestEnvironment t { information(storage.host(), signer.publicKey) };
    test::LogCapture log;
    fs::path data = t.paths.dataHome / "ZelkAI";

    void download(online::Catalog& catalog, const std::string& bytes, std::optional<std::string> signature)
    {
        storage.serve(bytes, std::move(signature));
        bool done = false;
        catalog.refreshCatalog([&] { done = true; });
        ASSERT_TRUE(t.loop.runUntil([&] { return done; }, 20s));
    }
    void signedDownload(online::Catalog& catalog, const std::string& bytes) { download(catalog, bytes, signer.sign(bytes)); }
};

const std::string kCatalog = R"({"examples":{"notes":{"name":"Notes"}},"serial":5})";
const std::string kRefusal = "Orvane catalog (release): not signed by its owner, refused; keeping the one in use";

TEST_F(SignedCatalogTest, DownloadsAreInstalledOnlyWhenSignedNewAndAccepted)
{
    enum class Signature { Good, Missing, ChangedByte };
    struct Case {
        const char* name;
        std::optional<std::string> before; // installed first
        std::string served;
        Signature signature;
        std::optional<std::string> line; // the one log line of the download
        bool installed;
    } cases[] = {
        { "signed", std::nullopt, kCatalog, Signature::Good, "Orvane catalog (release): 1 apps in use", true },
        { "no signature file", std::nullopt, kCatalog, Signature::Missing, kRefusal, false },
        { "a changed byte", std::nullopt, kCatalog, Signature::ChangedByte, kRefusal, false },
        { "a newer format", std::nullopt, R"({"examples":{},"schema":2})", Signature::Good, std::nullopt, false },
        { "a schema that is text", std::nullopt, R"({"examples":{},"schema":"2"})", Signature::Good,
            "Orvane catalog (release): 0 apps in use", true },
        { "examples as an array", std::nullopt, R"({"examples":[]})", Signature::Good, std::nullopt, false },
        { "equal but reordered", kCatalog, "{ \"serial\": 5,\n  \"examples\": { \"notes\": { \"name\": \"Notes\" } } }", Signature::Good,
            std::nullopt, false },
        { "an older serial", kCatalog, R"({"examples":{},"serial":4})", Signature::Good, kRefusal, false },
        { "a newer serial", kCatalog, R"({"examples":{},"serial":6})", Signature::Good, "Orvane catalog (release): 0 apps in use", true },
        { "no serial after one", kCatalog, R"({"examples":{}})", Signature::Good, "Orvane catalog (release): 0 apps in use", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A launch of its own for each case.
        fs::remove_all(data);
        online::Catalog shared(t.environment);
        std::int64_t generation = 0;
        std::string cachedBefore;
        if (c.before) {
            signedDownload(shared, *c.before);
            generation = shared.catalogGeneration();
            cachedBefore = readAll(data / "catalog-release.json");
        }
        auto linesBefore = log.lines().size();
        std::optional<std::string> signature = signer.sign(c.served);
        std::string served = c.served;
        if (c.signature == Signature::Missing)
            signature.reset();
        if (c.signature == Signature::ChangedByte)
            served[served.find("Notes")] = 'n';
        download(shared, served, signature);

        auto lines = log.lines();
        std::vector<std::string> added(lines.begin() + static_cast<long>(linesBefore), lines.end());
        EXPECT_EQ(added, c.line ? std::vector<std::string> { *c.line } : std::vector<std::string> {});
        EXPECT_EQ(shared.catalogGeneration(), generation + (c.installed ? 1 : 0));
        if (c.installed) {
            EXPECT_EQ(shared.currentCatalog(), json::parse(served));
            EXPECT_EQ(readAll(data / "catalog-release.json"), served);
            EXPECT_EQ(readAll(data / "catalog-release.json.sig"), *signature) << "kept as downloaded, line break and all";
        } else if (c.before) {
            EXPECT_EQ(readAll(data / "catalog-release.json"), cachedBefore);
        } else {
            EXPECT_FALSE(fs::exists(data / "catalog-release.json"));
        }
    }
}

TEST_F(SignedCatalogTest, TheNextLaunchUsesTheCacheOnlyWhileItVerifies)
{
    auto& catalog = online::Catalog::shared();
    signedDownload(catalog, kCatalog);
    ASSERT_EQ(catalog.catalogGeneration(), 1);

    online::Catalog relaunched(t.environment);
    EXPECT_EQ(relaunched.currentCatalog(), json::parse(kCatalog));
    EXPECT_EQ(relaunched.catalogGeneration(), 0);

    auto edited = kCatalog;
    edited.replace(edited.find("Notes"), 5, "Mine!");
    writeAll(data / "catalog-release.json", edited);
    online::Catalog handEdited(t.environment);
    EXPECT_EQ(handEdited.currentCatalog(), handEdited.resourceCatalog());
    EXPECT_FALSE(handEdited.resourceCatalog().at("examples").empty());
}

// Before any transfer has loaded the module that checks signatures, the
// first access answers the bundled catalog at once and a worker checks the
// cache, which then takes its place.
TEST_F(SignedCatalogTest, BeforeTheModuleIsLoadedTheCacheFollowsFromAWorker)
{
    ASSERT_FALSE(core::httpEngineLoaded());
    std::filesystem::create_directories(data);
    writeAll(data / "catalog-release.json", kCatalog);
    writeAll(data / "catalog-release.json.sig", signer.sign(kCatalog));
    online::Catalog catalog(t.environment);
    EXPECT_EQ(catalog.currentCatalog(), catalog.resourceCatalog()) << "the first access waited for the module";
    ASSERT_TRUE(t.loop.runUntil([&] { return catalog.catalogGeneration() == 1; }, 20s));
    EXPECT_EQ(catalog.currentCatalog(), json::parse(kCatalog));
}

TEST_F(SignedCatalogTest, TheRefreshStartsOnceAndRunsHourly)
{
    storage.serve(kCatalog, signer.sign(kCatalog));
    auto& catalog = online::Catalog::shared();
    catalog.startCatalogRefresh();
    catalog.startCatalogRefresh();
    ASSERT_TRUE(t.loop.runUntil([&] { return catalog.catalogGeneration() == 1; }, 20s));
    EXPECT_EQ(storage.requests, 2) << "one download and its signature";

    auto newer = R"({"examples":{},"serial":6})";
    storage.serve(newer, signer.sign(newer));
    t.loop.advanceBy(std::chrono::seconds(3600));
    ASSERT_TRUE(t.loop.runUntil([&] { return catalog.catalogGeneration() == 2; }, 20s));
    EXPECT_EQ(storage.requests, 4);
}

TEST(SignedCatalog, WithoutABackendNothingIsRequestedAndTheBundledCatalogServes)
{
    Storage storage;
    test::TestEnvironment t;
    auto& catalog = online::Catalog::shared();
    bool done = false;
    catalog.refreshCatalog([&] { done = true; });
    ASSERT_TRUE(t.loop.runUntil([&] { return done; }, 5s));
    EXPECT_EQ(storage.requests, 0);
    EXPECT_EQ(catalog.catalogGeneration(), 0);
    EXPECT_EQ(catalog.currentCatalog(), catalog.resourceCatalog());
    EXPECT_EQ(catalog.catalogConnectors(), catalog.resourceCatalog());
}

TEST(VersionAtLeast, ComparesPartsAsIntegers)
{
    struct Case {
        const char* a;
        const char* b;
        bool atLeast;
    } cases[] = {
        { "1.10", "1.9", true },
        { "1.2", "1.2.0", true },
        { "1.2.0", "1.2", true },
        { "2", "1.9.9", true },
        { "1..2", "1.2", true },
        { "", "0", true },
        { "1.2", "1.10", false },
        { "1.2a", "1.2", false },
        { "1.4.2", "1.4", true },
        { "1.4.2", "1.10", false },
        { "+2", "2", true },
        { "-1", "0", false },
        { "99999999999999999999", "1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::versionAtLeast(c.a, c.b), c.atLeast) << c.a << " vs " << c.b;
}

} // namespace
