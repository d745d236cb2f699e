#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "host/ActivationPolicy.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppManifest.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/TestDriving.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "registry/ActivityJournal.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

platform::Point mouseLocation()
{
    return core::env().platform().application().pointerLocation();
}

// The same folder, however it is written.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    return a.lexically_normal() / "" == b.lexically_normal() / "";
}

} // namespace

void HTMLExperienceWindowController::startApp()
{
    ensureAppFolder();
    reloadApp();
    if (m_style == Style::Widget && ExperienceSettings(m_appId).isAppOn()) {
        if (m_pages.pageReady()) {
            showApp(mouseLocation());
        } else {
            addReadyWaiter([weak = weakPtr()] {
                if (auto* self = weak.get())
                    self->showApp(mouseLocation());
            });
        }
    }
    m_app->appDidStart();
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.appDidStart(*this); });
}

void HTMLExperienceWindowController::showApp(const platform::Point& point)
{
    if (m_isTornDown)
        return;
    endTest();
    auto& services = HostServices::shared();
    services.notify([this](AppLifecycleObserver& observer) { observer.appWillShow(*this); });
    auto& environment = core::env();
    const auto& identity = core::Identity::shared();
    environment.notifications().post(identity.notificationName(core::kAppDidShow), this);

    ExperienceSettings settings(m_appId);
    if (!settings.isAppOn()) {
        // On again without an activity line; what switching on starts starts
        // here too, or the app would stay half off until its next reload.
        settings.setAppSetting(ExperienceSettings::kOn, std::nullopt);
        services.notify([this](AppLifecycleObserver& observer) { observer.appTurnedOn(*this); });
        environment.notifications().post(identity.notificationName(core::kAppOnOffChanged));
    }
    if (m_style == Style::Flow)
        return;

    ensureAppFolder();
    hidePreview();
    rememberPreviousApp();
    m_app->reloadItems();

    m_placement->placeForShow(point);

    // A load still waiting for its turn is the one wanted: showing the
    // window starts it.
    bool unloaded = m_webView->view().url().empty() && !m_pages.waitsForTurn();
    bool reload = unloaded || m_pages.isShowingFallback() || filesChangedSinceLoad();
    if (reload) {
        reloadApp();
        presentWindow();
        return;
    }
    if (!m_pages.pageReady()) {
        presentWindow();
        return;
    }
    pushTokens();
    sendPageEvent("open", currentModifiers(), m_webView.get(), [weak = weakPtr()] {
        if (auto* self = weak.get())
            self->presentWindow();
    });
}

void HTMLExperienceWindowController::presentWindow()
{
    if (m_isTornDown)
        return;
    if (m_style == Style::Window)
        core::env().platform().application().activateIgnoringOtherApps();
    refreshEditButton();
    m_placement->applyWindowTitle();
    // Panels take the keyboard without bringing the rest of the program up.
    window().show();
    m_pages.windowShown();
    startFilePolling();
    installClickMonitors();
    if (m_workOverlay->label())
        updateWorkOverlay();
}

void HTMLExperienceWindowController::placeForCheck(const platform::Rect& beside, bool takeKey)
{
    hidePreview();
    m_previousApp.reset();
    m_app->reloadItems();

    m_placement->placeForCheck(beside);
    m_placement->applyWindowTitle();
    window().show();
    m_pages.windowShown();
    if (takeKey)
        window().makeKey();
    startFilePolling();
    if (m_style == Style::Popup)
        installClickMonitors();
}

bool HTMLExperienceWindowController::rememberPreviousApp()
{
    auto& application = core::env().platform().application();
    auto front = application.frontmostApplication();
    if (!front)
        return false;
    if (front->isThisProgram) {
        auto* key = application.keyWindow();
        if (!key || key == &window())
            return false;
        m_previousWindow = key->weakPtr();
    } else {
        m_previousWindow = {};
    }
    m_previousApp = *front;
    return true;
}

void HTMLExperienceWindowController::closeApp()
{
    sendPageEvent("close");
    removeClickMonitors();
    hidePreview();
    hideWorkOverlay();
    window().hide();
    stopFilePolling();
    m_previousApp.reset();
    m_app->windowDidClose();
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.appDidClose(*this); });
    // The taskbar entry goes on the next turn when no ordinary window remains.
    host::ActivationPolicy::shared().scheduleUpdate();
}

bool HTMLExperienceWindowController::windowShouldClose()
{
    closeApp();
    return false;
}

void HTMLExperienceWindowController::windowDidMove()
{
    m_placement->saveWidgetFrame();
}

void HTMLExperienceWindowController::tearDown()
{
    auto& services = HostServices::shared();
    endTest();
    closeApp();
    window().hide();
    services.notify([this](AppLifecycleObserver& observer) { observer.appWillTearDown(*this); });
    m_isTornDown = true;
    services.notify([this](AppLifecycleObserver& observer) { observer.appDidTearDown(*this); });

    // Nothing loads into the pages any more: no ready check, no waiting load.
    m_pages.stop();
    for (auto* view : { m_webView.get(), m_previewWebView.get(), m_overlayWebView.get() }) {
        view->view().stopLoading();
        m_pages.loadEmptyPage(*view);
        view->view().removeScriptMessageHandler("zelk");
    }
    window().hide();
    m_previewPanel->orderOut();
    m_overlayPanel->orderOut();
    core::env().notifications().removeObserver(m_themeObserver);
    m_themeObserver = 0;
}

void HTMLExperienceWindowController::applyAppOnOff(bool on)
{
    ExperienceSettings settings(m_appId);
    if (settings.isAppOn() != on)
        registry::ActivityJournal::shared().appendActivity(*this, "info", on ? "Turned on" : "Turned off: nothing of it runs", "brenthaw");

    auto& services = HostServices::shared();
    if (on) {
        settings.setAppSetting(ExperienceSettings::kOn, std::nullopt);
        services.notify([this](AppLifecycleObserver& observer) { observer.appTurnedOn(*this); });
        if (m_style == Style::Widget)
            showApp(mouseLocation());
    } else {
        settings.setAppSetting(ExperienceSettings::kOn, "off");
        closeApp();
        services.notify([this](AppLifecycleObserver& observer) { observer.appTurnedOff(*this); });
    }
}

std::string HTMLExperienceWindowController::appFolderName() const
{
    auto project = registry::projectOfApp(m_appId);
    if (!project)
        return {};
    if (sameFolder(m_folder, registry::projectFolderURL(*project)))
        return {};
    auto folder = m_folder.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    return folder.filename().string();
}

} // namespace host
