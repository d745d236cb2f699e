#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class Window;
}

namespace host {

class AppPreview;
class PageLoader;
class TestDrive;
class ZelkWebView;

// The state report a builder test action answers with: the design probe of
// the main page and the preview, the JSON summary, and the pictures of the
// app's windows.
class StateReports {
public:
    // What the reports need of their app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        // The address prefix of the folder's pages.
        virtual const std::string& pageOrigin() const = 0;
    };

    // The views are the main, preview and overlay pages; the windows those of
    // the preview and overlay panels. `drive` is the test run whose log each
    // report takes.
    StateReports(Host& host, std::filesystem::path folder, PageLoader& pages, TestDrive& drive, const AppPreview& preview,
        ZelkWebView& mainView, ZelkWebView& previewView, ZelkWebView& overlayView, platform::Window& previewWindow,
        platform::Window& overlayWindow);
    StateReports(const StateReports&) = delete;
    StateReports& operator=(const StateReports&) = delete;

    // One content list of the JSON summary (with the page's design findings
    // and the errors given and new since the last report) and the pictures of
    // the app's windows, and whether the page failed. The test log starts
    // afresh after it.
    using ReportCompletion = std::function<void(nlohmann::json content, bool isError)>;
    void probePage(bool loaded, std::vector<std::string> errors, ReportCompletion completion);
    // The design findings of one of the app's pages; none when its scripts cannot run.
    void runDesignProbe(ZelkWebView& view, std::function<void(std::vector<std::string>)> completion);
    // The visible area of the window's screen, and the window and preview in it.
    nlohmann::json screenGeometry() const;

private:
    void reportAfterProbe(std::vector<std::string> design, bool loaded, std::vector<std::string> errors, ReportCompletion completion);
    void buildStateReport(bool loaded, std::vector<std::string> errors, std::vector<std::string> design, ReportCompletion completion);
    void addWindowPictures(std::shared_ptr<nlohmann::json> content, bool isError, ReportCompletion completion);
    void addOverlayPicture(std::shared_ptr<nlohmann::json> content, bool isError, ReportCompletion completion);

    Host& m_host;
    std::filesystem::path m_folder;
    PageLoader& m_pages;
    TestDrive& m_drive;
    const AppPreview& m_preview;
    ZelkWebView& m_mainView;
    ZelkWebView& m_previewView;
    ZelkWebView& m_overlayView;
    platform::Window& m_previewWindow;
    platform::Window& m_overlayWindow;
    core::WeakPtrFactory<StateReports> m_weakFactory { this };
};

} // namespace host
