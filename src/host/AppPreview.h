#pragma once

#include "core/Result.h"
#include "core/WeakPtr.h"
#include "host/PreviewState.h"
#include "platform/Window.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace host {

class ExperienceApp;
class HTMLExperiencePanel;
class PageLoader;
class ZelkWebView;

// The preview panel of an app window: the item a cell of the main page asks
// for, its page event to the preview page, the measuring of that page and the
// panel's place beside the cell.
class AppPreview {
public:
    // What the preview needs of its app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        // The visible frame of the window's screen.
        virtual platform::Rect windowVisibleFrame() const = 0;
        // A page event to the preview page, delivered only while it shows the app's page.
        virtual void sendPreviewEvent(const std::string& name, const nlohmann::json* detail) = 0;
    };

    AppPreview(Host& host, std::filesystem::path folder, HTMLExperiencePanel& panel, ZelkWebView& view,
        ExperienceApp& app, PageLoader& pages);
    AppPreview(const AppPreview&) = delete;
    AppPreview& operator=(const AppPreview&) = delete;

    // The app object's preview of the item goes to the preview page, which is
    // measured 0.2 s later unless it lays itself out first. `cell` is in
    // window coordinates.
    // The payload may come later (a picture to read): a newer show or a hide
    // meanwhile drops it.
    void showPreview(std::int64_t itemId, const platform::Rect& cell);
    // Sizes the panel, puts it beside the requested cell and shows it without
    // taking the keyboard.
    void placePreview(double width, double height, double cardHeight);
    // A preview button's action: "blur" gives the keyboard back to the app
    // window, any other name goes to the app object with the previewed item.
    void runPreviewAction(const std::string& name, const nlohmann::json& arguments);
    void hidePreview();

    const PreviewState& state() const { return m_state; }
    void setSide(PreviewSide side) { m_state.setSide(side); }

private:
    void payloadArrived(nlohmann::json detail, std::int64_t itemId, const platform::Rect& cell);
    void deliverPreview(const nlohmann::json& detail, std::int64_t itemId);
    void measurePreview(std::int64_t itemId);
    void previewMeasured(const core::Result<std::string>& result, std::int64_t itemId);

    Host& m_host;
    std::filesystem::path m_folder;
    HTMLExperiencePanel& m_panel;
    ZelkWebView& m_view;
    ExperienceApp& m_app;
    PageLoader& m_pages;
    PreviewState m_state;
    std::uint64_t m_payloadsAsked = 0;
    core::WeakPtrFactory<AppPreview> m_weakFactory { this };
};

} // namespace host
