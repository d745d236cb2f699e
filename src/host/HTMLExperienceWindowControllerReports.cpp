// The state reports of builder test runs: the design probe of the main page
// and the preview, the JSON summary, and the pictures of the windows.

#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "host/AppFeatures.h"
#include "host/HTMLExperiencePanel.h"
#include "host/IconSet.h"
#include "host/PageReports.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"

#include <glib.h>
#include <nlohmann/json.hpp>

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

} // namespace

void HTMLExperienceWindowController::probePage(bool loaded, std::vector<std::string> errors, ReportCompletion completion)
{
    runDesignProbe(*m_webView, [weak = weakPtr(), loaded, errors = std::move(errors), completion](std::vector<std::string> design) mutable {
        auto* self = weak.get();
        if (!self) {
            // The window went away: what was gathered, with no pictures.
            StateReport report { loaded, std::move(errors) };
            report.design = std::move(design);
            completion(nlohmann::json::array({ textContent(stateReportText(report)) }), true);
            return;
        }
        self->reportAfterProbe(std::move(design), loaded, std::move(errors), std::move(completion));
    });
}

void HTMLExperienceWindowController::runDesignProbe(ZelkWebView& view, std::function<void(std::vector<std::string>)> completion)
{
    auto& page = view.view();
    page.callAsyncFunction(designProbeScript(), "{}",
        [weak = weakPtr(), &view, completion = std::move(completion)](core::Result<std::string> result) {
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
                    const auto& origin = self->pageOrigin();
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

void HTMLExperienceWindowController::reportAfterProbe(std::vector<std::string> design, bool loaded,
    std::vector<std::string> errors, ReportCompletion completion)
{
    if (!m_previewPanel->window().isVisible()) {
        buildStateReport(loaded, std::move(errors), std::move(design), std::move(completion));
        return;
    }
    runDesignProbe(*m_previewWebView,
        [weak = weakPtr(), design = std::move(design), loaded, errors = std::move(errors), completion](std::vector<std::string> preview) mutable {
            for (auto& warning : preview)
                design.push_back(kPreviewPrefix + warning);
            auto* self = weak.get();
            if (!self) {
                StateReport report { loaded, std::move(errors) };
                report.design = std::move(design);
                completion(nlohmann::json::array({ textContent(stateReportText(report)) }), true);
                return;
            }
            self->buildStateReport(loaded, std::move(errors), std::move(design), std::move(completion));
        });
}

void HTMLExperienceWindowController::buildStateReport(bool loaded, std::vector<std::string> errors,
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
    report.actions = m_testRun->drive().log();
    m_testRun->drive().clearLog();
    report.windowOpen = window().isVisible();
    report.previewOpen = m_previewPanel->window().isVisible();
    report.screen = screenGeometry();
    report.hasOverlay = hasOverlay();
    report.design = std::move(design);
    report.features = appFeatures(m_folder, false);

    auto content = std::make_shared<nlohmann::json>(nlohmann::json::array({ textContent(stateReportText(report)) }));
    addWindowPictures(std::move(content), !loaded || !errors.empty(), std::move(completion));
}

void HTMLExperienceWindowController::addWindowPictures(std::shared_ptr<nlohmann::json> content, bool isError,
    ReportCompletion completion)
{
    snapshotWebView(*m_webView, [weak = weakPtr(), content, isError, completion](core::Result<std::string> png) {
        if (png.has_value()) {
            content->push_back(textContent(kMainCaption));
            content->push_back(imageContent(png.value()));
        }
        auto* self = weak.get();
        if (!self) {
            completion(std::move(*content), isError);
            return;
        }
        if (!self->m_previewPanel->window().isVisible()) {
            self->addOverlayPicture(content, isError, completion);
            return;
        }
        self->snapshotWebView(*self->m_previewWebView, [weak, content, isError, completion](core::Result<std::string> png) {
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

void HTMLExperienceWindowController::addOverlayPicture(std::shared_ptr<nlohmann::json> content, bool isError,
    ReportCompletion completion)
{
    if (!hasOverlay()) {
        completion(std::move(*content), isError);
        return;
    }
    auto pointer = core::env().platform().application().pointerLocation();
    auto area = overlayCropArea(pointer, m_overlayPanel->window().frame());
    m_overlayWebView->view().snapshotArea(area, [content, isError, completion](core::Result<std::string> png) {
        if (png.has_value()) {
            content->push_back(textContent(kOverlayCaption));
            content->push_back(imageContent(png.value()));
        }
        completion(std::move(*content), isError);
    });
}

nlohmann::json HTMLExperienceWindowController::screenGeometry() const
{
    auto screens = core::env().platform().screens();
    if (screens.empty())
        return nlohmann::json::object();
    auto frame = window().frame();
    const auto* screen = screenContaining({ frame.x + frame.width / 2, frame.y + frame.height / 2 }, screens);
    if (!screen)
        screen = &screens.front();
    std::optional<platform::Rect> windowFrame;
    if (window().isVisible())
        windowFrame = frame;
    std::optional<platform::Rect> previewFrame;
    if (m_previewPanel->window().isVisible())
        previewFrame = m_previewPanel->window().frame();
    return host::screenGeometry(screen->visibleFrame, windowFrame, previewFrame, m_preview->state().side());
}

} // namespace host
