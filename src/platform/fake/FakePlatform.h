#pragma once

// The fake platform and each of its fake facilities.
#include "platform/Platform.h"
#include "platform/WindowEvents.h"
#include "platform/fake/FakeActiveWindowWatch.h"
#include "platform/fake/FakeAlertSheets.h"
#include "platform/fake/FakeAppStatusItem.h"
#include "platform/fake/FakeAppearance.h"
#include "platform/fake/FakeCalendarStore.h"
#include "platform/fake/FakeColorSampler.h"
#include "platform/fake/FakeDesktopApps.h"
#include "platform/fake/FakeApplication.h"
#include "platform/fake/FakeDesktopNotifications.h"
#include "platform/fake/FakeDragSource.h"
#include "platform/fake/FakeEventMonitors.h"
#include "platform/fake/FakeFilePanels.h"
#include "platform/fake/FakeGlobalShortcuts.h"
#include "platform/fake/FakeHostStatistics.h"
#include "platform/fake/FakeKeyGrabs.h"
#include "platform/fake/FakeKeychain.h"
#include "platform/fake/FakeLocalAuthentication.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeMainWindow.h"
#include "platform/fake/FakeOtherWindows.h"
// Other programs' controls.
#include "platform/fake/FakeAccessibility.h"
#include "platform/fake/FakePowerAssertions.h"
#include "platform/fake/FakePowerSources.h"
#include "platform/fake/FakeScreenCapture.h"
#include "platform/fake/FakeSessionActivity.h"
#include "platform/fake/FakeSoundPlayer.h"
#include "platform/fake/FakeSpeechSynthesizer.h"
#include "platform/fake/FakeStatusItem.h"
#include "platform/fake/FakeWebView.h"
#include "platform/fake/FakeWindow.h"
#include "platform/fake/FakeWorkspace.h"
// The desktop's permissions of the program.
#include "platform/fake/FakePermissions.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::fake {

class FakePlatform final : public Platform {
public:
    // Out of line, with the fakes' teardown, built once.
    ~FakePlatform() override;

    Application& application() override { return app; }
    StatusItem& statusItem() override
    {
        statusItemMade = true;
        return status;
    }
    bool hasStatusItem() const override { return statusItemMade; }
    std::unique_ptr<AppStatusItem> createAppStatusItem(const std::string& appId) override
    {
        return std::make_unique<FakeAppStatusItem>(appId, appStatusItems);
    }
    std::unique_ptr<Window> createWindow() override;
    std::unique_ptr<MainWindow> createMainWindow() override;
    WindowEvents& windowEvents() override { return events; }
    std::vector<Screen> screens() override { return screenList; }
    WebViewFactory& webViews() override { return webViewFactory; }
    Appearance& appearance() override { return appearanceSettings; }
    LoginItem& loginItem() override { return login; }
    Workspace& workspace() override { return desktop; }
    KeyGrabs& keyGrabs() override { return grabs; }
    GlobalShortcuts& globalShortcuts() override { return desktopShortcuts; }
    EventMonitors& eventMonitors() override { return keyboard; }
    Keychain& keychain() override { return secrets; }
    SoundPlayer& soundPlayer() override { return sounds; }
    PowerSources& powerSources() override { return power; }
    LocalAuthentication& localAuthentication() override { return authentication; }
    PowerAssertions& powerAssertions() override { return assertions; }
    SessionActivity& sessionActivity() override { return session; }
    FilePanels& filePanels() override { return panels; }
    Pasteboard& pasteboard() override { return clipboard; }
    DesktopNotifications& desktopNotifications() override { return notifications; }
    OtherWindows& otherWindows() override { return others; }
    Accessibility& accessibility() override { return controls; }
    DragSource& dragSource() override { return drags; }
    DesktopApps& desktopApps() override { return apps; }
    // Version actions' questions.
    AlertSheets& alertSheets() override { return alerts; }
    // The desktop's permissions of the program: `grants`, or a desktop
    // backend a test puts in their place.
    Permissions& permissions() override { return desktopPermissions ? *desktopPermissions : grants; }
    SpeechSynthesizer& speechSynthesizer() override { return speech; }
    CalendarStore& calendarStore() override { return calendar; }
    ScreenCapture& screenCapture() override { return capture; }
    HostStatistics& hostStatistics() override { return statistics; }
    ActiveWindowWatch& activeWindowWatch() override { return activeWindow; }
    ColorSampler& colorSampler() override { return eyedropper; }

    FakeApplication app;
    FakeEventMonitors keyboard { app };
    FakeKeyGrabs grabs;
    FakeGlobalShortcuts desktopShortcuts;
    FakeStatusItem status;
    bool statusItemMade = false;
    FakeWebViewFactory webViewFactory;
    FakeAppearance appearanceSettings;
    FakeLoginItem login;
    FakeWorkspace desktop;
    FakeKeychain secrets;
    FakeSoundPlayer sounds;
    FakePowerSources power;
    FakeLocalAuthentication authentication;
    FakePowerAssertions assertions;
    FakeSessionActivity session;
    FakeFilePanels panels;
    FakePasteboard clipboard;
    FakeDesktopNotifications notifications;
    // Keys reach the program that is in front as the fake application says.
    FakeOtherWindows others { [this] {
        auto front = app.frontmostApplication();
        return front && !front->isThisProgram ? front->processId : 0;
    } };
    FakeAccessibility controls;
    FakeDragSource drags;
    FakeDesktopApps apps;
    FakeAlertSheets alerts;
    FakeSpeechSynthesizer speech;
    FakeCalendarStore calendar;
    FakeScreenCapture capture;
    FakePermissions grants;
    Permissions* desktopPermissions = nullptr;
    FakeHostStatistics statistics;
    FakeActiveWindowWatch activeWindow;
    FakeColorSampler eyedropper;
    std::vector<FakeWindow*> windows; // owned by whoever asked; gone ones are removed
    std::vector<FakeAppStatusItem*> appStatusItems; // the apps' tray items shown, in order of making
    std::vector<FakeMainWindow*> mainWindows; // the same
    WindowEvents events;
    // One 1440 x 900 screen whose work area leaves 25 points at the top.
    std::vector<Screen> screenList { { { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } } };
    std::uint64_t nextWindowNumber = 1;
};

} // namespace platform::fake
