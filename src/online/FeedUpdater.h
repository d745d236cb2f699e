#pragma once

#include "core/Result.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "online/Updater.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
struct HttpResponse;
}

namespace online {

struct UpdateDownloadOutcome;

// The updater of a program built from source: it reads the feed once a day
// while automatic checks are on and when asked, and hands a newer version to
// the program. With automatic downloads on, or when the person asks in the
// dialog of a check they started, it downloads the release's archive into the
// data folder and keeps it only when its signature verifies; the update then
// is ready, and installing it means showing the archive in the file manager.
// It replaces nothing itself: building and installing stays the person's step.
class FeedUpdater final : public Updater {
public:
    static constexpr const char* kAutomaticChecksKey = "UpdateAutomaticChecks";
    static constexpr const char* kAutomaticDownloadsKey = "UpdateAutomaticDownloads";
    // In the data folder: where verified archives are kept.
    static constexpr const char* kArchiveFolderName = "updates";
    static constexpr std::chrono::hours kCheckInterval { 24 };
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr size_t kMaxFeedBytes = 4 * 1024 * 1024;

    // One release of the feed.
    struct Item {
        std::string version;
        std::string page; // the release's download page
        // The archive's Ed25519 signature (base64), checked with the
        // program's key before the archive is kept.
        std::optional<std::string> archiveSignature;
        std::string archive; // the enclosure's address
        bool operator==(const Item&) const = default;
    };

    FeedUpdater(core::Environment& environment, UpdaterDelegate& delegate);
    ~FeedUpdater() override;

    // False while a check or a download is under way.
    bool canCheckForUpdates() const override { return !m_checking && !m_downloading; }
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;

    // The feed's releases in their order; an error when it is not a feed.
    static core::Result<std::vector<Item>> parseFeed(const std::string& xml);
    // The newest release above `running` whose page is https.
    static std::optional<Item> newestOffer(const std::vector<Item>& items, const std::string& running);

private:
    // Whether the release's archive can be fetched over https and checked
    // with `publicKey` (base64 of a 32-byte Ed25519 key).
    static bool canDownload(const Item& item, const std::string& publicKey);
    std::filesystem::path archiveFolder() const;

    enum class Asked {
        No,
        Yes,
    };
    void check(Asked asked);
    void checked(Asked asked, const core::HttpResponse& response);
    void failed(Asked asked, const std::string& error);
    void showUpdate(const Item& item);
    void showUpToDate();
    void download(const Item& item);
    void downloaded(const std::string& version, const UpdateDownloadOutcome& outcome);

    core::Environment& m_environment;
    UpdaterDelegate& m_delegate;
    core::Timer m_scheduleTimer;
    bool m_checking = false;
    bool m_downloading = false;
    core::WeakPtrFactory<FeedUpdater> m_weakFactory { this };
};

} // namespace online
