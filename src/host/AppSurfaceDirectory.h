#pragma once

#include <vector>

namespace platform {
class Window;
}

namespace host {

class HTMLExperienceWindowController;
class ZelkWebView;

// The extra windows, panels, popups and widgets an app's pages opened, as the
// host sees them. This base knows of none.
class AppSurfaceDirectory {
public:
    virtual ~AppSurfaceDirectory() = default;
    // The pages of the app's surfaces, in the directory's order; a surface
    // without a page yet is left out.
    virtual std::vector<ZelkWebView*> surfaceWebViews(const HTMLExperienceWindowController&) const { return {}; }
    // The windows of the app's surfaces, or only those of the kind window.
    enum class Kinds { All, WindowsOnly };
    virtual std::vector<platform::Window*> surfaceWindows(const HTMLExperienceWindowController&, Kinds) const { return {}; }
};

} // namespace host
