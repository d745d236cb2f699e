#pragma once

#include "platform/Platform.h"
#include "platform/WindowEvents.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform::gtk {

class GtkApplicationBackend;
class GtkAppearance;
class GtkEventMonitors;
class GtkFilePanels;
class GtkPasteboard;
class X11KeyGrabs;
class PortalGlobalShortcuts;
class XdgLoginItem;
class GtkWorkspace;
class GtkStatusItem;
class GtkWebViewFactory;
class GStreamerSoundPlayer;
class PolkitAuthentication;
class SecretServiceKeychain;
class SysfsPowerSources;
class LogindPowerAssertions;
class DesktopSessionActivity;
class FreedesktopNotifications;
class GtkDragSource;
class GtkDesktopApps;
class X11OtherWindows;
class AtspiAccessibility;
class GtkAlertSheets;
class DesktopPermissions;
class EspeakSpeechSynthesizer;
class EdsCalendarStore;
class GStreamerScreenCapture;
class ProcHostStatistics;
class X11ActiveWindowWatch;
class GtkColorSampler;

// The Linux desktop: GTK 3 on X11, WebKitGTK and an AppIndicator tray item.
class GtkPlatform final : public Platform {
public:
    // `applicationId` names the single instance on the session bus.
    GtkPlatform(std::string applicationId, std::filesystem::path iconFolder, std::filesystem::path autostartFolder,
        std::string displayName);
    ~GtkPlatform() override;

    Application& application() override;
    StatusItem& statusItem() override;
    bool hasStatusItem() const override { return m_statusItem != nullptr; }
    std::unique_ptr<AppStatusItem> createAppStatusItem(const std::string& appId) override;
    std::unique_ptr<Window> createWindow() override;
    std::unique_ptr<MainWindow> createMainWindow() override;
    WindowEvents& windowEvents() override;
    std::vector<Screen> screens() override;
    WebViewFactory& webViews() override;
    Appearance& appearance() override;
    LoginItem& loginItem() override;
    Workspace& workspace() override;
    EventMonitors& eventMonitors() override;
    KeyGrabs& keyGrabs() override;
    // The desktop portal's GlobalShortcuts, in a Wayland session.
    GlobalShortcuts& globalShortcuts() override;
    Keychain& keychain() override;
    SoundPlayer& soundPlayer() override;
    PowerSources& powerSources() override;
    // Checks the action "<application id>.confirm" that data/ ships for polkit.
    LocalAuthentication& localAuthentication() override;
    PowerAssertions& powerAssertions() override;
    SessionActivity& sessionActivity() override;
    FilePanels& filePanels() override;
    Pasteboard& pasteboard() override;
    DesktopNotifications& desktopNotifications() override;
    OtherWindows& otherWindows() override;
    // AT-SPI on the session's accessibility bus.
    Accessibility& accessibility() override;
    DragSource& dragSource() override;
    DesktopApps& desktopApps() override;
    // Version actions' questions.
    AlertSheets& alertSheets() override;
    // The desktop's permissions of the program.
    Permissions& permissions() override;
    // The same, with what the desktop's location service hears of its agent.
    DesktopPermissions& desktopPermissions();
    // espeak-ng on the sound server.
    SpeechSynthesizer& speechSynthesizer() override;
    CalendarStore& calendarStore() override;
    // GStreamer's capture of the X server's screen, and a chooser of our own.
    ScreenCapture& screenCapture() override;
    // /proc's counters.
    HostStatistics& hostStatistics() override;
    // The window manager's _NET_ACTIVE_WINDOW.
    ActiveWindowWatch& activeWindowWatch() override;
    // An eyedropper of our own: X11 has no colour picker.
    ColorSampler& colorSampler() override;

    // Runs the program. In the first instance `didFinishLaunching` runs once, on
    // the main loop, before any reopen or link; a later instance hands its
    // links to the first one and returns. Returns the exit status.
    int run(int argc, char** argv, std::function<void()> didFinishLaunching);

    // Must run before GTK starts: windows place themselves only on X11.
    static void selectX11Backend();

private:
    // First, so that it outlives everything that may post to it.
    WindowEvents m_windowEvents;
    std::string m_applicationId;
    std::filesystem::path m_iconFolder;
    // Before the application, which speaks of it.
    std::unique_ptr<PortalGlobalShortcuts> m_globalShortcuts;
    std::unique_ptr<GtkApplicationBackend> m_application;
    std::unique_ptr<GtkStatusItem> m_statusItem;
    std::unique_ptr<GtkWebViewFactory> m_webViews;
    std::unique_ptr<GtkAppearance> m_appearance;
    std::unique_ptr<XdgLoginItem> m_loginItem;
    std::unique_ptr<GtkWorkspace> m_workspace;
    std::unique_ptr<GtkEventMonitors> m_eventMonitors;
    std::unique_ptr<SecretServiceKeychain> m_keychain;
    std::unique_ptr<GStreamerSoundPlayer> m_soundPlayer;
    std::unique_ptr<SysfsPowerSources> m_powerSources;
    std::unique_ptr<PolkitAuthentication> m_authentication;
    std::unique_ptr<LogindPowerAssertions> m_powerAssertions;
    std::unique_ptr<DesktopSessionActivity> m_sessionActivity;
    std::unique_ptr<GtkFilePanels> m_filePanels;
    std::unique_ptr<GtkPasteboard> m_pasteboard;
    std::unique_ptr<X11KeyGrabs> m_keyGrabs;
    std::unique_ptr<FreedesktopNotifications> m_notifications;
    std::unique_ptr<X11OtherWindows> m_otherWindows;
    std::unique_ptr<AtspiAccessibility> m_accessibility;
    std::unique_ptr<GtkDragSource> m_dragSource;
    std::unique_ptr<GtkDesktopApps> m_desktopApps;
    std::unique_ptr<GtkAlertSheets> m_alertSheets;
    std::unique_ptr<DesktopPermissions> m_permissions;
    std::unique_ptr<EspeakSpeechSynthesizer> m_speech;
    std::unique_ptr<EdsCalendarStore> m_calendarStore;
    std::unique_ptr<GStreamerScreenCapture> m_screenCapture;
    std::unique_ptr<ProcHostStatistics> m_hostStatistics;
    std::unique_ptr<X11ActiveWindowWatch> m_activeWindowWatch;
    std::unique_ptr<GtkColorSampler> m_colorSampler;
    std::filesystem::path m_autostartFolder;
    std::string m_displayName;
};

} // namespace platform::gtk
