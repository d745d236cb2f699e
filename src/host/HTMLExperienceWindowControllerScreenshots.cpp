// The controller's two screenshot jobs: the picture of a page check, and the
// copies of the person's new screenshots that apps with the access receive.

#include "host/HTMLExperienceWindowController.h"

#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "host/AppFileAccess.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "registry/ActivityJournal.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <system_error>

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

void HTMLExperienceWindowController::writeCheckScreenshot(const std::optional<std::string>& png, bool loaded,
    std::vector<std::string> errors, const std::function<void(CheckResult)>& completion)
{
    std::optional<std::filesystem::path> screenshot;
    if (png) {
        auto support = m_folder / registry::ActivityJournal::kSupportFolder;
        std::error_code ignored;
        std::filesystem::create_directories(support, ignored);
        auto path = support / kCheckScreenshotName;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(png->data(), static_cast<std::streamsize>(png->size()));
        file.close();
        if (file)
            screenshot = path;
    }
    completion(CheckResult { loaded, std::move(errors), std::move(screenshot) });
}

void HTMLExperienceWindowController::deliverScreenshot(const std::filesystem::path& source,
    std::chrono::system_clock::time_point date)
{
    ExperienceSettings settings(m_appId);
    if (!settings.isAppOn() || !settings.hasAccess("screenshots"))
        return;

    auto folder = m_folder / registry::ActivityJournal::kSupportFolder / kScreenshotsFolder;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    auto name = screenshotCopyName(source, date);
    auto copy = folder / name;

    // A copy already made for this date is kept and used.
    if (!std::filesystem::exists(copy, ignored)) {
        std::error_code error;
        std::filesystem::copy_file(source, copy, error);
        if (error) {
            core::logLine("ZelkAI: can't read the screenshot " + source.string() + ": " + error.message());
            sendAppEvent("screenshot",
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
    const auto& files = HostServices::shared().fileAccess();
    if (settings.hasAccess("files") && files.isReachablePath(*this, source))
        if (auto id = files.fileIdForURL(*this, source))
            detail["file"] = *id;
    registry::ActivityJournal::shared().appendActivity(*this, "info", "Got a screenshot: " + source.filename().string(),
        "brenthaw");
    sendAppEvent("screenshot", detail);
    if (hasOverlay())
        sendPageEvent("screenshot", detail, m_overlayWebView.get());
}

} // namespace host
