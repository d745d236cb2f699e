#pragma once

#include <functional>
#include <optional>
#include <string>

namespace online {

// What an updater asks of the program and tells it. Main thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // The feed's address, asked before each check; none: nothing is checked.
    virtual std::optional<std::string> feedURL() = 0;
    // An update will install when the program quits; `install` installs it now.
    virtual void willInstallUpdateOnQuit(const std::string& version, std::function<void()> install) = 0;
    // A check or an installation ended with an error.
    virtual void didAbort(const std::string& error) = 0;
    enum class DownloadFailure {
        Transfer, // it couldn't be fetched or saved
        Signature, // it didn't match its signature
    };
    // The download of `version` was given up and nothing of it is kept;
    // `error` is for the log.
    virtual void didFailToDownload(const std::string& version, DownloadFailure failure, const std::string& error) = 0;
    // Whether the program shows the updates that scheduled checks find.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // Whether the updater's own interface shows an update a scheduled check found.
    virtual bool shouldShowScheduledUpdate(const std::string& version) = 0;
    // Whether the updater's own interface shows the update; when it does not,
    // the program shows it.
    virtual void willHandleShowingUpdate(bool handleShowing, const std::string& version) = 0;
};

// The program's updater: checks a feed for newer versions on its own
// schedule and on request. Main thread.
class Updater {
public:
    virtual ~Updater() = default;

    // False while a check is under way.
    virtual bool canCheckForUpdates() const = 0;
    // A check without any interface.
    virtual void checkForUpdatesInBackground() = 0;
    // A check whose progress and result the updater's own interface shows.
    virtual void checkForUpdates() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
};

} // namespace online
