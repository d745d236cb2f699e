#include "host/StateReports.h"

#include "core/Environment.h"
#include "host/AppFeatures.h"
#include "host/AppPreview.h"
#include "host/IconSet.h"
#include "host/PageLoader.h"
#include "host/PageReports.h"
#include "host/TestDrive.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace host {

namespace {

constexpr const char* kPreviewPrefix = "[preview] ";
constexpr const char* kMainCaption = "Main window:";
constexpr const char* kPreviewCaption = "Preview window:";
constexpr const char* kOverlayCaption = "Overlay (400\u00D7300 around the cursor, transparent areas show as empty):";

// The path an address names, its query and fragment left out and its escapes undone.
std::optional<std::filesystem::path> unescapedPath(std::string path)
{
    auto end = path.find_first_of("?#");
    if (end != std::string::npos)
        path.erase(end);
    char* unescaped = g_uri_unescape_string(path.c_str(), nullptr);
    if (!unescaped)
        return std::nullopt;
    std::filesystem::path result(unescaped);
    g_free(unescaped);
    return result;
}

// The report of a window that went away: what was gathered, with no pictures.
nlohmann::json textOnlyReport(bool loaded, std::vector<std::string> errors, std::vector<std::string> design)
{
    StateReport report { loaded, std::move(errors) };
    report.design = std::move(design);
    return nlohmann::json::array({ textContent(stateReportText(report)) });
}

} // namespace

StateReports::StateReports(Host& host, std::filesystem::path folder, PageLoader& pages, TestDrive& drive,
    const AppPreview& preview, ZelkWebView& mainView, ZelkWebView& previewView, ZelkWebView& overlayView,
    platform::Window& previewWindow, platform::Window& overlayWindow)
    : m_host(host)
    , m_folder(std::move(folder))
    , m_pages(pages)
    , m_drive(drive)
    , m_preview(preview)
    , m_mainView(mainView)
    , m_previewView(previewView)
    , m_overlayView(overlayView)
    , m_previewWindow(previewWindow)
    , m_overlayWindow(overlayWindow)
{
}

void StateReports::probePage(bool loaded, std::vector<std::string> errors, ReportCompletion completion)
{
    runDesignProbe(m_mainView, [weak = m_weakFactory.makeWeakPtr(), loaded, errors = std::move(errors), completion](std::vector<std::string> design) mutable {
        auto* self = weak.get();
        if (!self) {
            completion(textOnlyReport(loaded, std::move(errors), std::move(design)), true);
            return;
        }
        self->reportAfterProbe(std::move(design), loaded, std::move(errors), std::move(completion));
    });
}

void StateReports::runDesignProbe(ZelkWebView& view, std::function<void(std::vector<std::string>)> completion)
{
    auto& page = view.view();
    page.callAsyncFunction(designProbeScript(), "{}",
        [weak = m_weakFactory.makeWeakPtr(), &view, completion = std::move(completion)](core::Result<std::string> result) {
            auto* self = weak.get();
            auto warnings = readDesignProbe(result, IconSet::shared().nativeIconPaths());
            if (!warnings || !self) {
                completion(warnings.value_or(std::vector<std::string> {}));
                return;
            }
            view.view().callAsyncFunction(blankIconScript(), "{}",
                [weak, &view, warnings = std::move(*warnings), completion](core::Result<std::string> result) mutable {
                    auto* self = weak.get();
                    if (!self) {
                        completion(std::move(warnings));
                        return;
                    }
                    const auto& origin = self->m_host.pageOrigin();
                    auto folder = self->m_folder;
                    auto fileOf = [&origin, &folder](const std::string& url) -> std::optional<std::filesystem::path> {
                        if (!origin.empty() && url.rfind(origin, 0) == 0) {
                            auto relative = unescapedPath(url.substr(origin.size()));
                            if (!relative)
                                return std::nullopt;
                            return folder / relative->relative_path();
                        }
                        constexpr std::string_view fileScheme = "file://";
                        if (url.rfind(fileScheme, 0) == 0)
                            return unescapedPath(url.substr(fileScheme.size()));
                        return std::nullopt;
                    };
                    for (auto& warning : blankIconWarnings(result, view.view().url(), fileOf))
                        warnings.push_back(std::move(warning));
                    completion(std::move(warnings));
                });
        });
}

void StateReports::reportAfterProbe(std::vector<std::string> design, bool loaded,
    std::vector<std::string> errors, ReportCompletion completion)
{
    if (!m_previewWindow.isVisible()) {
        buildStateReport(loaded, std::move(errors), std::move(design), std::move(completion));
        return;
    }
    runDesignProbe(m_previewView,
        [weak = m_weakFactory.makeWeakPtr(), design = std::move(design), loaded, errors = std::move(errors), completion](std::vector<std::string> preview) mutable {
            for (auto& warning : preview)
                design.push_back(kPreviewPrefix + warning);
            auto* self = weak.get();
            if (!self) {
                completion(textOnlyReport(loaded, std::move(errors), std::move(design)), true);
                return;
            }
            self->buildStateReport(loaded, std::move(errors), std::move(design), std::move(completion));
        });
}

void StateReports::buildStateReport(bool loaded, std::vector<std::string> errors,
    std::vector<std::string> design, ReportCompletion completion)
{
    const auto& pageErrors = m_pages.jsErrors();
    auto cursor = static_cast<size_t>(std::max<std::int64_t>(m_pages.errorCursor(), 0));
    for (size_t i = cursor; i < pageErrors.size(); ++i)
        errors.push_back(pageErrors[i]);
    m_pages.markErrorsReported();

    StateReport report;
    report.loaded = loaded;
    report.errors = errors;
    report.actions = m_drive.log();
    m_drive.clearLog();
    report.windowOpen = m_host.window().isVisible();
    report.previewOpen = m_previewWindow.isVisible();
    report.screen = screenGeometry();
    report.hasOverlay = m_pages.hasOverlay();
    report.design = std::move(design);
    report.features = appFeatures(m_folder, false);

    auto content = std::make_shared<nlohmann::json>(nlohmann::json::array({ textContent(stateReportText(report)) }));
    addWindowPictures(std::move(content), !loaded || !errors.empty(), std::move(completion));
}

void StateReports::addWindowPictures(std::shared_ptr<nlohmann::json> content, bool isError,
    ReportCompletion completion)
{
    m_mainView.view().snapshot([weak = m_weakFactory.makeWeakPtr(), content, isError, completion](core::Result<std::string> png) {
        if (png.has_value()) {
            content->push_back(textContent(kMainCaption));
            content->push_back(imageContent(png.value()));
        }
        auto* self = weak.get();
        if (!self) {
            completion(std::move(*content), isError);
            return;
        }
        if (!self->m_previewWindow.isVisible()) {
            self->addOverlayPicture(content, isError, completion);
            return;
        }
        self->m_previewView.view().snapshot([weak, content, isError, completion](core::Result<std::string> png) {
            if (png.has_value()) {
                content->push_back(textContent(kPreviewCaption));
                content->push_back(imageContent(png.value()));
            }
            if (auto* self = weak.get())
                self->addOverlayPicture(content, isError, completion);
            else
                completion(std::move(*content), isError);
        });
    });
}

void StateReports::addOverlayPicture(std::shared_ptr<nlohmann::json> content, bool isError,
    ReportCompletion completion)
{
    if (!m_pages.hasOverlay()) {
        completion(std::move(*content), isError);
        return;
    }
    auto pointer = core::env().platform().application().pointerLocation();
    auto area = overlayCropArea(pointer, m_overlayWindow.frame());
    m_overlayView.view().snapshotArea(area, [content, isError, completion](core::Result<std::string> png) {
        if (png.has_value()) {
            content->push_back(textContent(kOverlayCaption));
            content->push_back(imageContent(png.value()));
        }
        completion(std::move(*content), isError);
    });
}

nlohmann::json StateReports::screenGeometry() const
{
    auto screens = core::env().platform().screens();
    if (screens.empty())
        return nlohmann::json::object();
    auto& window = m_host.window();
    auto frame = window.frame();
    const auto* screen = screenContaining({ frame.x + frame.width / 2, frame.y + frame.height / 2 }, screens);
    if (!screen)
        screen = &screens.front();
    std::optional<platform::Rect> windowFrame;
    if (window.isVisible())
        windowFrame = frame;
    std::optional<platform::Rect> previewFrame;
    if (m_previewWindow.isVisible())
        previewFrame = m_previewWindow.frame();
    return host::screenGeometry(screen->visibleFrame, windowFrame, previewFrame, m_preview.state().side());
}

} // namespace host
