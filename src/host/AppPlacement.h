#pragma once

#include "core/WeakPtr.h"
#include "host/PreviewState.h"
#include "platform/Window.h"
#include "registry/WindowStyle.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

class HTMLExperiencePanel;

// Where an app's windows go and how they look there: the window's title and
// traits, its first frame from the manifest and the screen, a widget's
// remembered frame and level, the overlay on the pointer's screen, the
// visible frame and the desktop's numbers of the app's windows.
// Main thread only.
class AppPlacement {
public:
    // What the placement needs of its app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        // The window's delegate: the window manager closed or moved it.
        virtual bool windowShouldClose() = 0;
        virtual void windowDidMove() = 0;
        // The app object has content to show.
        virtual bool appHasContent() const = 0;
        virtual void setPreviewSide(PreviewSide side) = 0;
        // The windows of the app's extra surfaces.
        virtual std::vector<platform::Window*> surfaceWindows() const = 0;
    };

    // How small the page may be made.
    struct ContentSize {
        double width = 0, height = 0;
        bool operator==(const ContentSize&) const = default;
    };

    AppPlacement(Host& host, std::string appId, std::filesystem::path folder, registry::WindowStyle style,
        HTMLExperiencePanel& previewPanel, HTMLExperiencePanel& overlayPanel, HTMLExperiencePanel& backgroundPanel);
    AppPlacement(const AppPlacement&) = delete;
    AppPlacement& operator=(const AppPlacement&) = delete;

    // The window's title: the app's name, as the person sees it.
    void applyWindowTitle();
    // The window's and the panels' kinds, and the window's delegate.
    void applyWindowTraits();

    // A show's place: a popup, or a window not shown before, goes to its
    // saved or first frame at the point; a widget takes its level.
    void placeForShow(const platform::Point& point);
    // A check's place: a window placed once keeps it (a widget its saved
    // frame); else the first frame on the screen beside `beside`.
    void placeForCheck(const platform::Rect& beside);
    bool hasBeenShown() const { return m_hasBeenShown; }
    // The corner radius the window was given.
    double cornerRadius() const { return m_cornerRadius; }

    // A new frame from the manifest and the screen under the point; also
    // rounds a panel's corners and picks the preview side.
    platform::Rect initialFrame(const platform::Point& point);
    // A widget's remembered frame while it lies on some screen.
    std::optional<platform::Rect> savedWidgetFrame() const;
    void saveWidgetFrame();
    // A widget on the desktop (manifest "level": "desktop") or floating.
    void applyWidgetLevel();
    // The overlay panel covers the whole screen under the pointer.
    void moveOverlayToMouseScreen();
    // The visible frame of the window's screen, else of the main screen, else the window frame.
    platform::Rect windowVisibleFrame() const;
    // The desktop's numbers of the app's windows that show its pages.
    std::vector<std::uint64_t> ownWindowNumbers() const;
    ContentSize minimumContentSize() const;

private:
    Host& m_host;
    const std::string m_appId;
    const std::filesystem::path m_folder;
    const registry::WindowStyle m_style;
    HTMLExperiencePanel& m_previewPanel;
    HTMLExperiencePanel& m_overlayPanel;
    HTMLExperiencePanel& m_backgroundPanel;
    bool m_hasBeenShown = false;
    double m_cornerRadius = 0;
    core::WeakPtrFactory<AppPlacement> m_weakFactory { this };
};

} // namespace host
