#include "online/FeedUpdater.h"

#include "core/Base64.h"
#include "core/HttpClient.h"
#include "online/UpdateDownload.h"
#include "online/Updates.h"
#include "support/BackendStub.h"
#include "support/CatalogSigner.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using online::FeedUpdater;
using online::Updates;
using Item = online::FeedUpdater::Item;

const std::string kFeedPath = "updates/release/appcast.xml";
const std::string kSignature = core::encodeBase64(std::string(64, 's'));

std::string archiveAddress(const std::string& version) { return "https://downloads.example.com/ZelkAI-" + version + ".tar.gz"; }

std::string item(const std::string& version, const std::string& page, const std::string& signature = kSignature,
    const std::string& archive = "")
{
    return "<item><title>ZelkAI " + version + "</title><version>" + version + "</version><link>" + page + "</link><enclosure url=\""
        + (archive.empty() ? archiveAddress(version) : archive) + "\" type=\"application/gzip\" signature=\"" + signature + "\"/></item>";
}

std::string feed(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>ZelkAI</title>" + items + "</channel></rss>";
}

std::string page(const std::string& version) { return "https://zelkai.example.com/releases/" + version; }

struct FeedUpdaterTest : testing::Test {
    std::optional<test::BackendStub> backend;
    std::optional<test::TestEnvironment> t;
    int posts = 0;

    FeedUpdaterTest() { launch(); }

    // A fresh program at 1.5 whose updater has started, and a backend serving nothing yet.
    void launch(const std::string& updateSigningKey = "")
    {
        posts = 0;
        t.reset();
        backend.reset();
        backend.emplace();
        auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
        info["BackendHost"] = backend->host();
        info["CFBundleShortVersionString"] = "1.5";
        if (!updateSigningKey.empty())
            info["UpdateSigningKey"] = updateSigningKey;
        t.emplace(info.dump());
        t->notifications.addObserver(Updates::kDidChange, nullptr, core::Delivery::PostingThread, [this](const core::Notification&) { ++posts; });
        Updates::shared().startUpdater();
    }
    online::Updater& updater() { return *Updates::shared().controller(); }
    // Runs one check until its answer has been dealt with.
    void check(bool asked)
    {
        if (asked)
            updater().checkForUpdates();
        else
            updater().checkForUpdatesInBackground();
        ASSERT_FALSE(updater().canCheckForUpdates());
        ASSERT_TRUE(t->loop.runUntil([&] { return updater().canCheckForUpdates(); }, 20s));
    }
    std::vector<std::string> alerts() const
    {
        std::vector<std::string> shown;
        for (const auto& alert : t->platform.alerts.shown)
            shown.push_back(alert.message + " | " + alert.informative);
        return shown;
    }
};

TEST_F(FeedUpdaterTest, AScheduledCheckHandsOnlyANewerReleaseWithASecurePageToTheSidebar)
{
    struct Case {
        const char* name;
        std::optional<std::string> served; // none: the feed answers 404
        std::optional<std::string> found;
        std::optional<std::string> logged;
    } cases[] = {
        { "newer", feed(item("1.6", page("1.6"))), "1.6", std::nullopt },
        { "the newest of several", feed(item("1.6", page("1.6")) + item("1.10", page("1.10")) + item("1.9", page("1.9"))), "1.10",
            std::nullopt },
        { "equal", feed(item("1.5", page("1.5"))), std::nullopt, std::nullopt },
        { "older", feed(item("1.4.9", page("1.4.9"))), std::nullopt, std::nullopt },
        { "an http page", feed(item("1.6", "http://zelkai.example.com/releases/1.6")), std::nullopt, std::nullopt },
        { "no page", feed("<item><version>1.6</version></item>"), std::nullopt, std::nullopt },
        { "no version", feed("<item><link>" + page("1.6") + "</link></item>"), std::nullopt, std::nullopt },
        { "an http page beside a secure one", feed(item("1.7", "http://zelkai.example.com/1.7") + item("1.6", page("1.6"))), "1.6",
            std::nullopt },
        { "malformed XML", "<rss><channel><item><version>1.6</version></item>", std::nullopt,
            "Orvane updates: the update feed is not well-formed XML: " },
        { "not a feed", "<html><body>1.6</body></html>", std::nullopt, "Orvane updates: the update feed has no rss channel" },
        { "not found", std::nullopt, std::nullopt, "Orvane updates: the update feed answered 404" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        test::LogCapture log;
        if (c.served)
            backend->serveFile(kFeedPath, *c.served);
        check(false);
        EXPECT_EQ(Updates::shared().found(), c.found);
        EXPECT_EQ(posts, c.found ? 1 : 0);
        if (c.found)
            EXPECT_EQ(Updates::shared().pendingUpdate(), (Updates::Offer { *c.found, false }));
        else
            EXPECT_EQ(Updates::shared().pendingUpdate(), std::nullopt);
        if (c.logged)
            EXPECT_TRUE(log.contains(*c.logged)) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
        EXPECT_TRUE(t->platform.alerts.shown.empty());
        EXPECT_TRUE(t->platform.apps.opened.empty());
    }
}

TEST_F(FeedUpdaterTest, ACheckThePersonAskedForAnswersInADialogWhoseButtonOpensTheSecurePage)
{
    struct Case {
        const char* name;
        std::optional<std::string> served;
        int response; // the button the person presses
        std::string alert;
        std::vector<std::string> opened;
    } cases[] = {
        { "newer, opened", feed(item("1.6", page("1.6"))), platform::kAlertFirstButton,
            "ZelkAI 1.6 is available | You have 1.5. Its download page opens in your browser.", { page("1.6") } },
        { "newer, not now", feed(item("1.6", page("1.6"))), platform::kAlertFirstButton + 1,
            "ZelkAI 1.6 is available | You have 1.5. Its download page opens in your browser.", {} },
        { "only an http page", feed(item("1.6", "http://zelkai.example.com/releases/1.6")), platform::kAlertFirstButton,
            "You’re up to date | ZelkAI 1.5 is the newest version.", {} },
        { "equal", feed(item("1.5", page("1.5"))), platform::kAlertFirstButton, "You’re up to date | ZelkAI 1.5 is the newest version.", {} },
        { "malformed", "<rss>", platform::kAlertFirstButton, "Couldn’t check for updates | the update feed is not well-formed XML: ", {} },
        { "not found", std::nullopt, platform::kAlertFirstButton, "Couldn’t check for updates | the update feed answered 404", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        test::LogCapture log;
        if (c.served)
            backend->serveFile(kFeedPath, *c.served);
        t->platform.alerts.script.push_back(c.response);
        check(true);
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_TRUE(alerts()[0].starts_with(c.alert)) << alerts()[0];
        std::vector<std::string> opened;
        for (const auto& open : t->platform.apps.opened)
            opened.push_back(open.link);
        EXPECT_EQ(opened, c.opened);
        // The dialog showed it: the sidebar offers nothing.
        EXPECT_EQ(Updates::shared().found(), std::nullopt);
        EXPECT_EQ(posts, 0);
    }
}

TEST_F(FeedUpdaterTest, ChecksRunDailyOnlyWhileAutomaticChecksAreOn)
{
    backend->serveFile(kFeedPath, feed(item("1.6", page("1.6"))));
    auto& updates = Updates::shared();
    EXPECT_EQ(updates.autoUpdatesOn(), true); // on until the person turns them off

    updates.setAutomaticUpdates(false);
    EXPECT_EQ(updates.autoUpdatesOn(), false);
    EXPECT_EQ(t->defaults.value(FeedUpdater::kAutomaticChecksKey), false);
    t->loop.advanceBy(FeedUpdater::kCheckInterval);
    EXPECT_TRUE(updater().canCheckForUpdates()); // no check under way

    updates.setAutomaticUpdates(true);
    EXPECT_EQ(updates.autoUpdatesOn(), true);
    t->loop.advanceBy(FeedUpdater::kCheckInterval - 1s);
    EXPECT_TRUE(updater().canCheckForUpdates());
    t->loop.advanceBy(1s);
    EXPECT_FALSE(updater().canCheckForUpdates());
    ASSERT_TRUE(t->loop.runUntil([&] { return updater().canCheckForUpdates(); }, 20s));
    EXPECT_EQ(updates.pendingUpdate(), (Updates::Offer { "1.6", false }));
}

// A release's archive on an https server of the test's own, signed with a
// key pair the test made, and a program that trusts both.
struct FeedUpdaterDownloadTest : FeedUpdaterTest {
    FeedUpdaterDownloadTest()
    {
        downloads.server().Get("/(.*)", [this](const httplib::Request& request, httplib::Response& response) {
            ++archiveRequests;
            if (request.matches[1].str() == "ZelkAI-1.6.tar.gz")
                response.set_content(kArchive, "application/gzip");
            else
                response.status = 404;
        });
        downloads.start();
        relaunch(signer.publicKey);
    }
    void relaunch(const std::string& updateSigningKey)
    {
        launch(updateSigningKey);
        t->home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
    }
    std::string archive(const std::string& name = "ZelkAI-1.6.tar.gz") const { return downloads.address() + "/" + name; }
    std::filesystem::path archiveFolder() const { return t->paths.dataHome / "ZelkAI" / FeedUpdater::kArchiveFolderName; }
    std::vector<std::string> keptFiles() const
    {
        std::vector<std::string> names;
        if (std::filesystem::exists(archiveFolder()))
            for (const auto& entry : std::filesystem::directory_iterator(archiveFolder()))
                names.push_back(entry.path().filename().string());
        return names;
    }

    inline static const std::string kArchive = "a release archive's bytes\n";
    test::CatalogSigner signer;
    // The signer's text without its line break, as the feed's attribute holds it.
    static std::string signature(const test::CatalogSigner& by, const std::string& bytes)
    {
        auto text = by.sign(bytes);
        return text.substr(0, text.find('\n'));
    }
    std::string goodSignature = signature(signer, kArchive);
    struct Folder {
        Folder()
        {
            char pattern[] = "/tmp/zelkai-tls-XXXXXX";
            path = ::mkdtemp(pattern);
        }
        ~Folder() { std::filesystem::remove_all(path); }
        std::filesystem::path path;
    } tls;
    test::TestCertificates certificates { tls.path };
    std::atomic<int> archiveRequests { 0 };
    test::TlsLoopbackServer downloads { certificates }; // last: stops first
};

TEST_F(FeedUpdaterDownloadTest, AnAutomaticDownloadIsKeptAndReadyOnlyWhenItsSignatureVerifies)
{
    const std::string kDidNotMatch = "The downloaded update didn’t match its signature, so it was deleted.";
    const std::string kNotDownloaded = "The update couldn’t be downloaded. Try again later.";
    struct Case {
        const char* name;
        std::string signature;
        std::string archiveName;
        std::optional<Updates::Offer> offer;
        std::vector<std::string> kept;
        std::optional<std::string> logged;
    } cases[] = {
        { "good signature", goodSignature, "ZelkAI-1.6.tar.gz", Updates::Offer { "1.6", false, true, "" }, { "ZelkAI-1.6.tar.gz" },
            std::nullopt },
        { "signature of other bytes", signature(signer, "other bytes"), "ZelkAI-1.6.tar.gz", Updates::Offer { "1.6", false, false, kDidNotMatch },
            {}, "Orvane updates: the downloaded update didn't match its signature and was deleted: " },
        { "signature by another key", signature(test::CatalogSigner(), kArchive), "ZelkAI-1.6.tar.gz",
            Updates::Offer { "1.6", false, false, kDidNotMatch }, {}, "Orvane updates: the downloaded update didn't match its signature" },
        { "archive missing", goodSignature, "ZelkAI-1.7.tar.gz", Updates::Offer { "1.6", false, false, kNotDownloaded }, {},
            "Orvane updates: the update's download answered 404: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch(signer.publicKey);
        test::LogCapture log;
        backend->serveFile(kFeedPath, feed(item("1.6", page("1.6"), c.signature, archive(c.archiveName))));
        check(false);
        auto& updates = Updates::shared();
        EXPECT_EQ(updates.pendingUpdate(), c.offer);
        EXPECT_EQ(updates.ready().has_value(), c.offer->ready);
        EXPECT_EQ(keptFiles(), c.kept);
        if (c.logged)
            EXPECT_TRUE(log.contains(*c.logged)) << testing::PrintToString(log.lines());
        else
            EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
        EXPECT_GE(posts, 1);

        // The card's button shows a verified archive in the file manager; otherwise it asks for a check.
        updates.installUpdateNow();
        if (c.offer->ready) {
            EXPECT_EQ(t->platform.desktop.revealed, std::vector { archiveFolder() / "ZelkAI-1.6.tar.gz" });
            EXPECT_EQ(test::readAll(archiveFolder() / "ZelkAI-1.6.tar.gz"), kArchive);
        } else {
            EXPECT_TRUE(t->platform.desktop.revealed.empty());
            EXPECT_FALSE(updater().canCheckForUpdates());
            ASSERT_TRUE(t->loop.runUntil([&] { return updater().canCheckForUpdates(); }, 20s));
        }
    }
}

TEST_F(FeedUpdaterDownloadTest, NothingIsFetchedWithoutAutomaticDownloadsAnHttpsArchiveOrAKey)
{
    struct Case {
        const char* name;
        bool downloads;
        std::string archiveAddress;
        std::string key;
    } cases[] = {
        { "automatic downloads off", false, archive(), signer.publicKey },
        { "an http archive", true, "http" + archive().substr(5), signer.publicKey },
        { "no signing key", true, archive(), "" },
        { "a key of the wrong size", true, archive(), core::encodeBase64("short") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch(c.key);
        archiveRequests = 0;
        Updates::shared().controller()->setAutomaticallyDownloadsUpdates(c.downloads);
        backend->serveFile(kFeedPath, feed(item("1.6", page("1.6"), goodSignature, c.archiveAddress)));
        check(false);
        EXPECT_EQ(Updates::shared().pendingUpdate(), (Updates::Offer { "1.6", false }));
        EXPECT_EQ(archiveRequests, 0);
        EXPECT_TRUE(keptFiles().empty());
    }
    EXPECT_EQ(Updates::shared().autoUpdatesOn(), true);
    Updates::shared().controller()->setAutomaticallyDownloadsUpdates(false);
    EXPECT_EQ(Updates::shared().autoUpdatesOn(), false);
}

TEST_F(FeedUpdaterDownloadTest, ACheckThePersonAskedForOffersTheDownloadInItsDialog)
{
    Updates::shared().setAutomaticUpdates(false);
    backend->serveFile(kFeedPath, feed(item("1.6", page("1.6"), goodSignature, archive())));
    t->platform.alerts.script.push_back(platform::kAlertFirstButton);
    check(true);

    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0],
        "ZelkAI 1.6 is available | You have 1.5. Its archive downloads into ZelkAI’s data folder and is kept only when its signature checks out.");
    EXPECT_EQ(t->platform.alerts.shown[0].buttons, (std::vector<std::string> { "Download", "Open Download Page", "Not Now" }));
    EXPECT_EQ(Updates::shared().pendingUpdate(), (Updates::Offer { "1.6", false, true, "" }));
    EXPECT_EQ(keptFiles(), std::vector<std::string> { "ZelkAI-1.6.tar.gz" });
    EXPECT_EQ(archiveRequests, 1);
}

TEST(FeedUpdater, AnArchiveKeepsAPlainNameFromItsAddress)
{
    std::pair<const char*, const char*> cases[] = {
        { "https://downloads.example.com/releases/ZelkAI-1.6.tar.gz?x=1", "ZelkAI-1.6.tar.gz" },
        { "https://downloads.example.com/releases/..%2F..%2Fbashrc", "update-archive" },
        { "https://downloads.example.com/.hidden", "update-archive" },
        { "https://downloads.example.com/", "update-archive" },
        { "not an address", "update-archive" },
    };
    for (const auto& [address, name] : cases)
        EXPECT_EQ(online::updateArchiveName(address), name) << address;
}

TEST(FeedUpdater, ReadsEachReleasesVersionPageAndArchiveSignature)
{
    auto items = FeedUpdater::parseFeed(feed(item("1.6", page("1.6")) + item(" 1.7 ", page("1.7"), "not base64")
        + item("1.8", page("1.8"), core::encodeBase64("short")) + "<item><version>1.9</version></item><item><title>no version</title></item>"));
    ASSERT_TRUE(items.has_value()) << items.error().message();
    std::vector<Item> expected = {
        { "1.6", page("1.6"), kSignature, archiveAddress("1.6") },
        { "1.7", page("1.7"), std::nullopt, archiveAddress(" 1.7 ") },
        { "1.8", page("1.8"), std::nullopt, archiveAddress("1.8") },
        { "1.9", "", std::nullopt, "" },
    };
    EXPECT_EQ(items.value(), expected);

    // An entity that would read a local file stays unexpanded.
    auto outside = FeedUpdater::parseFeed("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                                          "<rss><channel><item><version>1.6</version><link>&x;</link></item></channel></rss>");
    ASSERT_TRUE(outside.has_value());
    ASSERT_EQ(outside.value().size(), 1u);
    EXPECT_EQ(outside.value()[0].page, "");
}

} // namespace
