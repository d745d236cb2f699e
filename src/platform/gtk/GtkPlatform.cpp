#include "platform/gtk/GtkPlatform.h"

#include "core/Environment.h"
#include "platform/gtk/GStreamerScreenCapture.h"
#include "platform/gtk/GStreamerSoundPlayer.h"
#include "platform/gtk/GtkAppearance.h"
#include "platform/gtk/GtkApplicationBackend.h"
#include "platform/gtk/GtkEventMonitors.h"
#include "platform/gtk/PolkitAuthentication.h"
#include "platform/gtk/SecretServiceKeychain.h"
#include "platform/gtk/SysfsPowerSources.h"
#include "platform/gtk/ProcHostStatistics.h"
#include "platform/gtk/X11ActiveWindowWatch.h"
#include "platform/gtk/GtkColorSampler.h"
#include "platform/gtk/GtkWorkspace.h"
#include "platform/gtk/GtkDesktopApps.h"
#include "platform/gtk/GtkAlertSheets.h"
#include "platform/gtk/DesktopPermissions.h"
#include "platform/gtk/GeoclueLocationService.h"
#include "platform/gtk/EdsCalendarStore.h"
#include "platform/gtk/EspeakSpeechSynthesizer.h"
#include "platform/gtk/DesktopSessionActivity.h"
#include "platform/gtk/LogindPowerAssertions.h"
#include "platform/gtk/GtkFilePanels.h"
#include "platform/gtk/GtkPasteboard.h"
#include "platform/gtk/FreedesktopNotifications.h"
#include "platform/gtk/GtkDragSource.h"
#include "platform/gtk/X11KeyGrabs.h"
#include "platform/gtk/PortalGlobalShortcuts.h"
#include "platform/gtk/X11OtherWindows.h"
#include "platform/gtk/AtspiAccessibility.h"
#include "platform/gtk/XdgLoginItem.h"
#include "platform/gtk/GtkStatusItem.h"
#include "platform/gtk/GtkAppStatusItem.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkMainWindow.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <gtk/gtk.h>

namespace platform::gtk {

GtkPlatform::GtkPlatform(std::string applicationId, std::filesystem::path iconFolder, std::filesystem::path autostartFolder,
    std::string displayName)
    : m_applicationId(std::move(applicationId))
    , m_iconFolder(std::move(iconFolder))
    , m_globalShortcuts(std::make_unique<PortalGlobalShortcuts>())
    , m_application(std::make_unique<GtkApplicationBackend>(m_applicationId))
    , m_autostartFolder(std::move(autostartFolder))
    , m_displayName(std::move(displayName))
{
    m_application->setGlobalShortcuts(*m_globalShortcuts);
}

GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::selectX11Backend()
{
    gdk_set_allowed_backends("x11");
}

Application& GtkPlatform::application()
{
    return *m_application;
}

StatusItem& GtkPlatform::statusItem()
{
    if (!m_statusItem)
        m_statusItem = std::make_unique<GtkStatusItem>(m_applicationId, m_iconFolder);
    return *m_statusItem;
}

std::unique_ptr<AppStatusItem> GtkPlatform::createAppStatusItem(const std::string& appId)
{
    return std::make_unique<GtkAppStatusItem>(appId);
}

std::unique_ptr<Window> GtkPlatform::createWindow()
{
    return std::make_unique<GtkWindowBackend>(&m_windowEvents);
}

std::unique_ptr<MainWindow> GtkPlatform::createMainWindow()
{
    return std::make_unique<GtkMainWindow>(&m_windowEvents);
}

WindowEvents& GtkPlatform::windowEvents()
{
    return m_windowEvents;
}

std::vector<Screen> GtkPlatform::screens()
{
    return GtkScreens::screens();
}

WebViewFactory& GtkPlatform::webViews()
{
    if (!m_webViews)
        m_webViews = std::make_unique<GtkWebViewFactory>(m_iconFolder.parent_path() / "content-rules");
    return *m_webViews;
}

Appearance& GtkPlatform::appearance()
{
    if (!m_appearance)
        m_appearance = std::make_unique<GtkAppearance>();
    return *m_appearance;
}

LoginItem& GtkPlatform::loginItem()
{
    if (!m_loginItem) {
        std::error_code ec;
        auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
        m_loginItem = std::make_unique<XdgLoginItem>(m_autostartFolder, m_applicationId, m_displayName, executable);
    }
    return *m_loginItem;
}

FilePanels& GtkPlatform::filePanels()
{
    if (!m_filePanels)
        m_filePanels = std::make_unique<GtkFilePanels>();
    return *m_filePanels;
}

Pasteboard& GtkPlatform::pasteboard()
{
    if (!m_pasteboard)
        m_pasteboard = std::make_unique<GtkPasteboard>(core::env().loop());
    return *m_pasteboard;
}

DesktopNotifications& GtkPlatform::desktopNotifications()
{
    if (!m_notifications)
        m_notifications = std::make_unique<FreedesktopNotifications>(m_displayName);
    return *m_notifications;
}

KeyGrabs& GtkPlatform::keyGrabs()
{
    if (!m_keyGrabs)
        m_keyGrabs = std::make_unique<X11KeyGrabs>();
    return *m_keyGrabs;
}

GlobalShortcuts& GtkPlatform::globalShortcuts()
{
    return *m_globalShortcuts;
}

OtherWindows& GtkPlatform::otherWindows()
{
    if (!m_otherWindows) {
        // The keyboard monitor hears which keys the window list sends.
        eventMonitors();
        m_otherWindows = std::make_unique<X11OtherWindows>(core::env().loop(), m_eventMonitors->ownKeys());
    }
    return *m_otherWindows;
}

Accessibility& GtkPlatform::accessibility()
{
    if (!m_accessibility)
        m_accessibility = std::make_unique<AtspiAccessibility>();
    return *m_accessibility;
}

DragSource& GtkPlatform::dragSource()
{
    if (!m_dragSource)
        m_dragSource = std::make_unique<GtkDragSource>();
    return *m_dragSource;
}

DesktopApps& GtkPlatform::desktopApps()
{
    if (!m_desktopApps)
        m_desktopApps = std::make_unique<GtkDesktopApps>();
    return *m_desktopApps;
}

// Version actions' questions.
AlertSheets& GtkPlatform::alertSheets()
{
    if (!m_alertSheets)
        m_alertSheets = std::make_unique<GtkAlertSheets>();
    return *m_alertSheets;
}

// The desktop's permissions of the program.
Permissions& GtkPlatform::permissions()
{
    return desktopPermissions();
}

DesktopPermissions& GtkPlatform::desktopPermissions()
{
    if (!m_permissions) {
        auto& loop = core::env().loop();
        // A client of its own asks GeoClue's agent; the page's requests use another.
        m_permissions = std::make_unique<DesktopPermissions>(loop, accessibility(),
            std::make_unique<GeoclueLocationService>(loop, GeoclueLocationService::kProgramDesktopId));
    }
    return *m_permissions;
}

SpeechSynthesizer& GtkPlatform::speechSynthesizer()
{
    if (!m_speech)
        m_speech = std::make_unique<EspeakSpeechSynthesizer>(core::env().loop());
    return *m_speech;
}

CalendarStore& GtkPlatform::calendarStore()
{
    if (!m_calendarStore)
        m_calendarStore = std::make_unique<EdsCalendarStore>(core::env().loop());
    return *m_calendarStore;
}

ScreenCapture& GtkPlatform::screenCapture()
{
    if (!m_screenCapture)
        m_screenCapture = std::make_unique<GStreamerScreenCapture>();
    return *m_screenCapture;
}

Workspace& GtkPlatform::workspace()
{
    if (!m_workspace)
        m_workspace = std::make_unique<GtkWorkspace>();
    return *m_workspace;
}

Keychain& GtkPlatform::keychain()
{
    if (!m_keychain)
        m_keychain = std::make_unique<SecretServiceKeychain>(core::env().loop());
    return *m_keychain;
}

SoundPlayer& GtkPlatform::soundPlayer()
{
    if (!m_soundPlayer) {
        std::vector<std::filesystem::path> dataFolders { g_get_user_data_dir() };
        for (const gchar* const* folder = g_get_system_data_dirs(); *folder; ++folder)
            dataFolders.emplace_back(*folder);
        m_soundPlayer = std::make_unique<GStreamerSoundPlayer>(std::move(dataFolders));
    }
    return *m_soundPlayer;
}

PowerAssertions& GtkPlatform::powerAssertions()
{
    if (!m_powerAssertions)
        m_powerAssertions = std::make_unique<LogindPowerAssertions>(m_displayName);
    return *m_powerAssertions;
}

SessionActivity& GtkPlatform::sessionActivity()
{
    if (!m_sessionActivity)
        m_sessionActivity = std::make_unique<DesktopSessionActivity>();
    return *m_sessionActivity;
}

HostStatistics& GtkPlatform::hostStatistics()
{
    if (!m_hostStatistics)
        m_hostStatistics = std::make_unique<ProcHostStatistics>();
    return *m_hostStatistics;
}

ActiveWindowWatch& GtkPlatform::activeWindowWatch()
{
    if (!m_activeWindowWatch)
        m_activeWindowWatch = std::make_unique<X11ActiveWindowWatch>();
    return *m_activeWindowWatch;
}

ColorSampler& GtkPlatform::colorSampler()
{
    if (!m_colorSampler)
        m_colorSampler = std::make_unique<GtkColorSampler>();
    return *m_colorSampler;
}

PowerSources& GtkPlatform::powerSources()
{
    if (!m_powerSources)
        m_powerSources = std::make_unique<SysfsPowerSources>();
    return *m_powerSources;
}

LocalAuthentication& GtkPlatform::localAuthentication()
{
    if (!m_authentication)
        m_authentication = std::make_unique<PolkitAuthentication>(core::env().loop(), m_applicationId + ".confirm");
    return *m_authentication;
}

int GtkPlatform::run(int argc, char** argv, std::function<void()> didFinishLaunching)
{
    return m_application->run(argc, argv, std::move(didFinishLaunching));
}

EventMonitors& GtkPlatform::eventMonitors()
{
    if (!m_eventMonitors)
        m_eventMonitors = std::make_unique<GtkEventMonitors>();
    return *m_eventMonitors;
}

} // namespace platform::gtk
