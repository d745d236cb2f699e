#include "host/AppScreenshots.h"

#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "host/ExperienceSettings.h"
#include "registry/ActivityJournal.h"
#include "registry/ActivityOwner.h"
#include "registry/HostSupportFolder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace host {

namespace {

constexpr const char* kCheckScreenshotName = "screenshot.png";
constexpr const char* kScreenshotsFolder = "screenshots";

// "<milliseconds since 1970>.<extension>": the source's extension lower-cased,
// "png" when it has none.
std::string screenshotCopyName(const std::filesystem::path& source, std::chrono::system_clock::time_point date)
{
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    auto extension = source.extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    if (extension.empty())
        extension = "png";
    return std::to_string(milliseconds) + "." + extension;
}

struct PixelSize {
    int width = 0;
    int height = 0;
};

// The image's size in pixels (points on X11); 0 × 0 when it does not read as an image.
PixelSize imageSize(const std::filesystem::path& path)
{
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!image) {
        g_clear_error(&error);
        return {};
    }
    PixelSize size { gdk_pixbuf_get_width(image), gdk_pixbuf_get_height(image) };
    g_object_unref(image);
    return size;
}

} // namespace

AppScreenshots::AppScreenshots(Host& host, registry::ActivityOwner& owner)
    : m_host(host)
    , m_owner(owner)
{
}

void AppScreenshots::writeCheckScreenshot(const std::optional<std::string>& png, bool loaded,
    std::vector<std::string> errors, const std::function<void(CheckResult)>& completion)
{
    std::optional<std::filesystem::path> screenshot;
    if (png) {
        auto written = registry::writeHostSupportFile(m_owner.folder(), kCheckScreenshotName, *png);
        if (written.has_value())
            screenshot = written.value();
        else
            core::logLine("ZelkAI: " + written.error().message());
    }
    completion(CheckResult { loaded, std::move(errors), std::move(screenshot) });
}

void AppScreenshots::deliverScreenshot(const std::filesystem::path& source,
    std::chrono::system_clock::time_point date)
{
    auto folder = m_owner.folder();
    ExperienceSettings settings(m_owner.appId());
    if (!settings.isAppOn() || !settings.hasAccess("screenshots"))
        return;

    // Copies go only into a support folder of the app's own.
    auto support = registry::hostSupportFolder(folder);
    if (!support)
        return;
    auto name = screenshotCopyName(source, date);
    auto copy = *support / kScreenshotsFolder / name;

    // A copy already made for this date is kept and used.
    auto made = registry::hostSupportFolderNames(folder, kScreenshotsFolder);
    if (std::find(made.begin(), made.end(), name) == made.end()) {
        auto copied = registry::copyToHostSupportFile(folder, std::filesystem::path(kScreenshotsFolder) / name, source);
        if (!copied.has_value()) {
            // The app hears of it when the screenshot itself can't be read.
            if (::access(source.c_str(), R_OK) == 0) {
                core::logLine("ZelkAI: no copy of the screenshot " + source.string() + ": " + copied.error().message());
                return;
            }
            core::logLine("ZelkAI: can't read the screenshot " + source.string() + ": " + copied.error().message());
            m_host.sendAppEvent("screenshot",
                { { "error",
                    core::Identity::shared().appDisplayName()
                        + " can't read your screenshots: make the folder they're saved in readable for your account" } });
            return;
        }
    }

    auto size = imageSize(copy);
    nlohmann::json detail = {
        { "id", name },
        { "src", std::string(registry::ActivityJournal::kSupportFolder) + "/" + kScreenshotsFolder + "/" + name },
        { "width", size.width },
        { "height", size.height },
        { "takenAt", core::formatISO8601(date) },
        { "name", source.filename().string() },
    };
    // The source file itself only for an app that may reach it through its files.
    if (settings.hasAccess("files"))
        if (auto id = m_host.reachableFileId(source))
            detail["file"] = *id;
    registry::ActivityJournal::shared().appendActivity(m_owner, "info", "Got a screenshot: " + source.filename().string(),
        "brenthaw");
    m_host.sendAppEvent("screenshot", detail);
    if (m_host.hasOverlay())
        m_host.sendOverlayEvent("screenshot", detail);
}

nlohmann::json AppScreenshots::screenshotPaths(const std::vector<std::string>& fileNames)
{
    auto list = nlohmann::json::array();
    for (const auto& name : fileNames)
        list.push_back({ { "id", name }, { "src", ".support/screenshots/" + name } });
    return list;
}

} // namespace host
