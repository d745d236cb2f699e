#pragma once

#include "platform/Screen.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

class ActiveWindowWatch;
class ColorSampler;
class Application;
class AlertSheets;
class AppStatusItem;
class CalendarStore;
class Appearance;
class DesktopApps;
class DesktopNotifications;
class DragSource;
class EventMonitors;
class FilePanels;
class GlobalShortcuts;
class HostStatistics;
class KeyGrabs;
class Keychain;
class LocalAuthentication;
class LoginItem;
class Pasteboard;
class MainWindow;
class OtherWindows;
// Other programs' controls over the accessibility bus.
class Accessibility;
class PowerAssertions;
class PowerSources;
class ScreenCapture;
class SessionActivity;
class SoundPlayer;
class SpeechSynthesizer;
class StatusItem;
class Window;
class WindowEvents;
class WebViewFactory;
class Workspace;
// The desktop's permissions of the program.
class Permissions;

// The desktop facilities the program uses; one backend at a time.
struct Platform {
    virtual ~Platform() = default;
    virtual Application& application() = 0;
    // Made on first use; the program has one.
    virtual StatusItem& statusItem() = 0;
    virtual bool hasStatusItem() const = 0;
    // A tray item of the app's own, shown until it is destroyed.
    virtual std::unique_ptr<AppStatusItem> createAppStatusItem(const std::string& appId) = 0;
    virtual std::unique_ptr<Window> createWindow() = 0;
    // The program makes one; its window counts among the platform's windows.
    virtual std::unique_ptr<MainWindow> createMainWindow() = 0;
    // Key, close and minimise changes of every window the platform made.
    virtual WindowEvents& windowEvents() = 0;
    // The monitors, the primary one first; empty without a display.
    virtual std::vector<Screen> screens() = 0;
    virtual WebViewFactory& webViews() = 0;
    virtual Appearance& appearance() = 0;
    virtual LoginItem& loginItem() = 0;
    virtual Workspace& workspace() = 0;
    // The keyboard as the program and the whole desktop see it.
    virtual EventMonitors& eventMonitors() = 0;
    // Chords taken from the whole desktop.
    virtual KeyGrabs& keyGrabs() = 0;
    // Key combinations the desktop hands over from every program, where it
    // has a service for them.
    virtual GlobalShortcuts& globalShortcuts() = 0;
    virtual Keychain& keychain() = 0;
    virtual SoundPlayer& soundPlayer() = 0;
    virtual PowerSources& powerSources() = 0;
    virtual LocalAuthentication& localAuthentication() = 0;
    virtual PowerAssertions& powerAssertions() = 0;
    virtual SessionActivity& sessionActivity() = 0;
    virtual FilePanels& filePanels() = 0;
    // The clipboard, made on first use.
    virtual Pasteboard& pasteboard() = 0;
    virtual DesktopNotifications& desktopNotifications() = 0;
    // Other programs' windows: the keyboard and the paste keys.
    virtual OtherWindows& otherWindows() = 0;
    // Other programs' controls: the one that has the keyboard, its text.
    virtual Accessibility& accessibility() = 0;
    // Drags out of the program's web views.
    virtual DragSource& dragSource() = 0;
    // Installed programs, links opened in them, mail and the share menu.
    virtual DesktopApps& desktopApps() = 0;
    // Warning questions over a window (version actions).
    virtual AlertSheets& alertSheets() = 0;
    // The desktop's permissions of the program: the microphone, the camera, …
    virtual Permissions& permissions() = 0;
    // The program's voice, made on first use.
    virtual SpeechSynthesizer& speechSynthesizer() = 0;
    // The person's calendars and reminders, opened on first use.
    virtual CalendarStore& calendarStore() = 0;
    // Screen recording and its picker, made on first use.
    virtual ScreenCapture& screenCapture() = 0;
    // The kernel's counters of the processors, the memory and the processes.
    virtual HostStatistics& hostStatistics() = 0;
    // Changes of the desktop's active window, made on first use.
    virtual ActiveWindowWatch& activeWindowWatch() = 0;
    // The eyedropper, made on first use.
    virtual ColorSampler& colorSampler() = 0;
};

} // namespace platform
