#pragma once

#include "online/Updater.h"

#include <functional>
#include <string>

namespace test {

// An updater driven by the test: it counts the checks it is asked for, keeps
// its two switches, and tells its delegate what a real one would.
class FakeUpdater final : public online::Updater {
public:
    explicit FakeUpdater(online::UpdaterDelegate& delegate) : m_delegate(delegate) { }

    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdatesInBackground() override { ++backgroundChecks; }
    void checkForUpdates() override { ++userChecks; }
    bool automaticallyChecksForUpdates() const override { return checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on; }
    bool automaticallyDownloadsUpdates() const override { return downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }

    // A scheduled check found `version`: shown by the program unless it asks otherwise.
    void find(const std::string& version)
    {
        bool own = !m_delegate.supportsGentleScheduledUpdateReminders() || m_delegate.shouldShowScheduledUpdate(version);
        m_delegate.willHandleShowingUpdate(own, version);
    }
    // A check the person asked for found `version`: the updater shows it itself.
    void findAsked(const std::string& version) { m_delegate.willHandleShowingUpdate(true, version); }
    // `version` was downloaded and will install when the program quits.
    void downloaded(const std::string& version, std::function<void()> install) { m_delegate.willInstallUpdateOnQuit(version, std::move(install)); }
    void abort(const std::string& error) { m_delegate.didAbort(error); }
    // The download of `version` was given up.
    void failDownload(const std::string& version, online::UpdaterDelegate::DownloadFailure failure, const std::string& error)
    {
        m_delegate.didFailToDownload(version, failure, error);
    }
    online::UpdaterDelegate& delegate() const { return m_delegate; }

    bool canCheck = true;
    bool checks = true;
    bool downloads = true;
    int backgroundChecks = 0;
    int userChecks = 0;

private:
    online::UpdaterDelegate& m_delegate;
};

} // namespace test
