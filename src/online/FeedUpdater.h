#pragma once

#include "core/Result.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "online/Updater.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
struct HttpResponse;
}

namespace online {

// The updater of a program built from source: it has no install location of
// its own, so it never downloads or replaces anything. It reads the feed
// once a day while automatic checks are on and when asked, hands a newer
// version to the program, and in a check the person asked for says what it
// found in a small dialog whose button opens the version's download page.
class FeedUpdater final : public Updater {
public:
    static constexpr const char* kAutomaticChecksKey = "UpdateAutomaticChecks";
    static constexpr std::chrono::hours kCheckInterval { 24 };
    static constexpr std::chrono::seconds kRequestTimeout { 30 };
    static constexpr size_t kMaxFeedBytes = 4 * 1024 * 1024;

    // One release of the feed.
    struct Item {
        std::string version;
        std::string page; // the release's download page
        // The archive's Ed25519 signature (base64), to be checked with the
        // program's key before anything is ever installed from it.
        std::optional<std::string> archiveSignature;
        bool operator==(const Item&) const = default;
    };

    FeedUpdater(core::Environment& environment, UpdaterDelegate& delegate);
    ~FeedUpdater() override;

    bool canCheckForUpdates() const override { return !m_checking; }
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    // Nothing is downloaded: this follows the automatic checks.
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;

    // The feed's releases in their order; an error when it is not a feed.
    static core::Result<std::vector<Item>> parseFeed(const std::string& xml);
    // The newest release above `running` whose page is https.
    static std::optional<Item> newestOffer(const std::vector<Item>& items, const std::string& running);

private:
    enum class Asked {
        No,
        Yes,
    };
    void check(Asked asked);
    void checked(Asked asked, const core::HttpResponse& response);
    void failed(Asked asked, const std::string& error);
    void showUpdate(const Item& item);
    void showUpToDate();

    core::Environment& m_environment;
    UpdaterDelegate& m_delegate;
    core::Timer m_scheduleTimer;
    bool m_checking = false;
    core::WeakPtrFactory<FeedUpdater> m_weakFactory { this };
};

} // namespace online
