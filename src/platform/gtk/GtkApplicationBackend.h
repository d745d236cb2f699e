#pragma once

#include "platform/Application.h"
#include "platform/gtk/EndingRequests.h"
#include "platform/gtk/GObjectPtr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef void* gpointer;

namespace platform {
class GlobalShortcuts;
}

namespace platform::gtk {

class GtkApplicationBackend final : public Application {
public:
    explicit GtkApplicationBackend(const std::string& applicationId);
    ~GtkApplicationBackend() override;

    void setActivationPolicy(ActivationPolicy policy) override;
    ActivationPolicy activationPolicy() const override { return m_policy; }
    void terminate() override;
    bool isAccessibilityTrusted() const override;
    std::string otherProgramsRefusal() const override;
    std::string shortcutsLimit() const override;
    Point pointerLocation() const override;
    Window* keyWindow() const override;
    bool isActive() const override;
    void activateIgnoringOtherApps() override;
    std::optional<RunningApplication> frontmostApplication() const override;
    // The program of one of the desktop's windows, by its process, application
    // id and window class; none without X11 or when the window names no process.
    static std::optional<RunningApplication> applicationOfWindow(std::uint64_t window);
    // A window's WM_CLASS (instance, then class) and the categories of the
    // desktop entry found for its program; empty where there is none.
    struct WindowClass {
        std::vector<std::string> names;
        std::vector<std::string> categories;
    };
    static WindowClass classOfWindow(std::uint64_t window);

    int run(int argc, char** argv, std::function<void()> didFinishLaunching);
    // The desktop's shortcuts service, which shortcutsLimit() speaks of.
    void setGlobalShortcuts(GlobalShortcuts& shortcuts) { m_globalShortcuts = &shortcuts; }
    GtkApplication* gtkApplication() const { return m_app.get(); }

private:
    void launched();
    static void onActivate(GtkApplication*, gpointer self) noexcept;
    static void onOpen(GtkApplication*, void** files, int count, const char* hint, gpointer self) noexcept;

    GObjectPtr<GtkApplication> m_app;
    ActivationPolicy m_policy = ActivationPolicy::Regular;
    std::function<void()> m_didFinishLaunching;
    bool m_launched = false;
    bool m_held = false;
    GlobalShortcuts* m_globalShortcuts = nullptr;
    std::unique_ptr<EndingRequests> m_endings;
};

} // namespace platform::gtk
