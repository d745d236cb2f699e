#include "online/Updates.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "online/Backend.h"
#include "online/Catalog.h"
#include "online/FeedUpdater.h"
#include "online/RemoteConfig.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace online {

Updates::Updates(core::Environment& environment)
    : m_environment(environment)
    , m_maker([](core::Environment& environment, UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
        return std::make_unique<FeedUpdater>(environment, delegate);
    })
{
}

Updates::~Updates()
{
    if (m_configObserver)
        m_environment.notifications().removeObserver(m_configObserver);
}

Updates& Updates::shared()
{
    return core::env().shared<Updates>();
}

std::string Updates::updateChannel()
{
    const char* value = std::getenv(kChannelVariable);
    if (value && (std::string_view(value) == "test" || std::string_view(value) == "release"))
        return value;
    return "release";
}

std::optional<std::string> Updates::updateFeedURL()
{
    auto host = backendHost();
    if (!host)
        return std::nullopt;
    return backendURL(*host, "storage/v1/object/public/updates/" + updateChannel() + "/appcast.xml");
}

std::optional<std::string> Updates::feedURL()
{
    return updateFeedURL();
}

void Updates::startUpdater()
{
    // Without the maker's backend there is no feed to read.
    if (m_controller || !backendHost())
        return;
    m_controller = m_maker(m_environment, *this);
    m_configObserver = m_environment.notifications().addObserver(kRemoteConfigDidChange, nullptr, core::Delivery::MainQueue,
        [weak = m_weakFactory.makeWeakPtr()](const core::Notification&) {
            if (auto* self = weak.get())
                self->checkForNewerUpdate();
        });
    checkForNewerUpdate();
}

void Updates::checkForNewerUpdate()
{
    auto latest = RemoteConfig::shared().latestRelease();
    if (!latest || versionAtLeast(runningAppVersion(), latest->version))
        return;
    if (m_ready || m_found || !m_controller)
        return;
    if (m_controller->canCheckForUpdates())
        m_controller->checkForUpdatesInBackground();
}

std::optional<Updates::Offer> Updates::pendingUpdate() const
{
    std::optional<std::string> version = m_ready ? std::optional(m_ready->version) : m_found;
    if (!version)
        return std::nullopt;
    std::string failure;
    if (!m_ready && m_downloadFailure)
        failure = *m_downloadFailure == DownloadFailure::Signature
            ? "The downloaded update didn’t match its signature, so it was deleted."
            : "The update couldn’t be downloaded. Try again later.";
    // A critical release is offered while this program is older than it,
    // whatever the person closed before.
    auto latest = RemoteConfig::shared().latestRelease();
    if (latest && latest->critical && !versionAtLeast(runningAppVersion(), latest->version))
        return Offer { *version, true, m_ready.has_value(), failure };
    auto dismissed = m_environment.defaults().value(kDismissedKey);
    if (dismissed.is_string() && dismissed.get<std::string>() == *version)
        return std::nullopt;
    return Offer { *version, false, m_ready.has_value(), failure };
}

void Updates::dismissUpdate()
{
    auto offer = pendingUpdate();
    if (!offer || offer->critical)
        return;
    m_environment.defaults().set(kDismissedKey, offer->version);
    m_environment.notifications().post(kDidChange);
}

void Updates::installUpdateNow()
{
    if (m_ready) {
        // The closure may reach back into this object.
        auto install = m_ready->install;
        if (install)
            install();
    } else if (m_controller) {
        m_controller->checkForUpdates();
    }
}

std::optional<bool> Updates::autoUpdatesOn() const
{
    if (!m_controller)
        return std::nullopt;
    return m_controller->automaticallyChecksForUpdates() && m_controller->automaticallyDownloadsUpdates();
}

void Updates::setAutomaticUpdates(bool on)
{
    if (!m_controller)
        return;
    m_controller->setAutomaticallyChecksForUpdates(on);
    m_controller->setAutomaticallyDownloadsUpdates(on);
}

void Updates::requestUpdateCheck()
{
    if (m_controller)
        m_controller->checkForUpdates();
}

void Updates::willInstallUpdateOnQuit(const std::string& version, std::function<void()> install)
{
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr(), version, install = std::move(install)]() mutable {
        auto* self = weak.get();
        if (!self)
            return;
        self->m_ready = Ready { version, std::move(install) };
        self->m_found.reset();
        self->m_downloadFailure.reset();
        self->m_environment.notifications().post(kDidChange);
    });
}

void Updates::didAbort(const std::string& error)
{
    core::logLine("Orvane updates: " + error);
}

void Updates::didFailToDownload(const std::string& version, DownloadFailure failure, const std::string& error)
{
    core::logLine("Orvane updates: " + error);
    if (m_ready)
        return;
    // The card stays, saying why nothing was downloaded.
    m_found = version;
    m_downloadFailure = failure;
    m_environment.notifications().post(kDidChange);
}

void Updates::willHandleShowingUpdate(bool handleShowing, const std::string& version)
{
    if (handleShowing || m_ready)
        return;
    if (m_found != version)
        m_downloadFailure.reset();
    m_found = version;
    m_environment.notifications().post(kDidChange);
}

} // namespace online
