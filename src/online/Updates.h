#pragma once

#include "core/NotificationCenter.h"
#include "core/WeakPtr.h"
#include "online/Updater.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace online {

// The program's side of its updater: where the feed is, which update is
// found or ready, the sidebar's offer with its critical mark and dismissal,
// and a background check whenever the maker's configuration names a newer
// release. Main thread.
class Updates final : public UpdaterDelegate {
public:
    // Posted without object when `ready` or `found` is set, a download was
    // given up or an offer was dismissed.
    static constexpr const char* kDidChange = "OrvaneUpdatesDidChange";
    // The version whose card the person closed.
    static constexpr const char* kDismissedKey = "UpdateDismissed";
    // "test" or "release" chooses the feed's channel.
    static constexpr const char* kChannelVariable = "ORVANE_UPDATES";

    struct Ready {
        std::string version;
        std::function<void()> install;
    };
    // What the sidebar offers.
    struct Offer {
        std::string version;
        bool critical = false;
        bool ready = false; // downloaded and verified: its button shows the archive
        std::string failure; // why the last download was given up, for the card; "" when none
        bool operator==(const Offer&) const = default;
    };
    using UpdaterMaker = std::function<std::unique_ptr<Updater>(core::Environment&, UpdaterDelegate&)>;

    explicit Updates(core::Environment& environment);
    ~Updates() override;
    Updates(const Updates&) = delete;
    Updates& operator=(const Updates&) = delete;

    static Updates& shared();

    // How `startUpdater` makes the controller; the feed updater unless set.
    void setUpdaterMaker(UpdaterMaker maker) { m_maker = std::move(maker); }

    // Once: makes the controller (none without a backend), follows the
    // maker's configuration and checks against it now.
    void startUpdater();
    Updater* controller() const { return m_controller.get(); }
    const std::optional<Ready>& ready() const { return m_ready; }
    const std::optional<std::string>& found() const { return m_found; }

    // Starts a background check when the configuration's latest release is
    // newer than this program and no update is known yet.
    void checkForNewerUpdate();
    std::optional<Offer> pendingUpdate() const;
    void dismissUpdate();
    // Installs a ready update now, else starts a check the person sees.
    void installUpdateNow();
    // Whether both automatic checks and downloads are on; none without a controller.
    std::optional<bool> autoUpdatesOn() const;
    void setAutomaticUpdates(bool on);
    void requestUpdateCheck();

    // "test" or "release".
    static std::string updateChannel();
    // The channel's feed on the backend; none without a backend.
    static std::optional<std::string> updateFeedURL();

    std::optional<std::string> feedURL() override;
    void willInstallUpdateOnQuit(const std::string& version, std::function<void()> install) override;
    void didAbort(const std::string& error) override;
    void didFailToDownload(const std::string& version, DownloadFailure failure, const std::string& error) override;
    bool supportsGentleScheduledUpdateReminders() const override { return true; }
    bool shouldShowScheduledUpdate(const std::string&) override { return false; }
    void willHandleShowingUpdate(bool handleShowing, const std::string& version) override;

private:
    core::Environment& m_environment;
    UpdaterMaker m_maker;
    std::unique_ptr<Updater> m_controller;
    std::optional<Ready> m_ready;
    std::optional<std::string> m_found;
    std::optional<DownloadFailure> m_downloadFailure; // of the found version
    core::ObserverToken m_configObserver = 0;
    core::WeakPtrFactory<Updates> m_weakFactory { this };
};

} // namespace online
