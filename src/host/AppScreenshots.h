#pragma once

#include "host/CheckResult.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace registry {
class ActivityOwner;
}

namespace host {

// An app's two screenshot jobs: the picture of a page check, and the copies
// of the person's new screenshots that apps with the access receive.
class AppScreenshots {
public:
    // What the screenshots need of their app window.
    class Host {
    public:
        virtual ~Host() = default;
        // One event to the background page, the main page and each surface.
        virtual void sendAppEvent(const std::string& name, const nlohmann::json& detail) = 0;
        virtual bool hasOverlay() const = 0;
        // A page event to the overlay page.
        virtual void sendOverlayEvent(const std::string& name, const nlohmann::json& detail) = 0;
        // The file id of a file the app may reach through its files, if any.
        virtual std::optional<std::string> reachableFileId(const std::filesystem::path& file) const = 0;
    };

    // `owner` is the app: its id, its folder, and whom the journal and the
    // file access know it as.
    AppScreenshots(Host& host, registry::ActivityOwner& owner);
    AppScreenshots(const AppScreenshots&) = delete;
    AppScreenshots& operator=(const AppScreenshots&) = delete;

    // Saves a page check's picture as ".support/screenshot.png", replacing the
    // last one, and completes the check once; without a picture, or when the
    // write fails, the result carries no screenshot.
    void writeCheckScreenshot(const std::optional<std::string>& png, bool loaded, std::vector<std::string> errors,
        const std::function<void(CheckResult)>& completion);
    // One new screenshot of the desktop for an app that is on and may see
    // screenshots: its own copy in ".support/screenshots/" named by the date,
    // a journal line and the page event "screenshot".
    void deliverScreenshot(const std::filesystem::path& source, std::chrono::system_clock::time_point date);

    // The person's screenshots as a page lists them: each name with its
    // address in ".support/screenshots/".
    static nlohmann::json screenshotPaths(const std::vector<std::string>& fileNames);

private:
    Host& m_host;
    registry::ActivityOwner& m_owner;
};

} // namespace host
