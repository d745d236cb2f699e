#include "bridge/BackgroundRunner.h"

#include "bridge/KeepAwakeAssertions.h"
#include "bridge/MenuBarItems.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/OfflineRule.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/HostSupportFolder.h"
#include "registry/Projects.h"

#include <optional>

namespace bridge {

namespace {

constexpr const char* kScript = "background.js";
constexpr const char* kSupportFolder = ".support";
constexpr const char* kPage = "background.html";

std::optional<std::filesystem::file_time_type> scriptDate(const std::filesystem::path& script)
{
    std::error_code error;
    auto date = std::filesystem::last_write_time(script, error);
    if (error)
        return std::nullopt;
    return date;
}

std::string assertionName(const host::HTMLExperienceWindowController& controller)
{
    return host::AppNames(controller.appId(), controller.folder()).appName() + " keeps working while you're away";
}

} // namespace

BackgroundRunner::BackgroundRunner(core::Environment& environment)
    : m_services(host::HostServices::shared())
    , m_folders(environment.loop(), [this](const std::string& appId) { appFolderGone(appId); })
{
    m_services.addObserver(*this);
}

BackgroundRunner::~BackgroundRunner()
{
    m_services.removeObserver(*this);
}

BackgroundRunner& BackgroundRunner::shared()
{
    return core::env().shared<BackgroundRunner>();
}

bool BackgroundRunner::isKeepAwakeOn(const host::HTMLExperienceWindowController& controller)
{
    return host::ExperienceSettings(controller.appId()).appSetting(host::ExperienceSettings::kKeepAwake) == "on";
}

std::string BackgroundRunner::keepAwakeAssertionKey(const host::HTMLExperienceWindowController& controller)
{
    auto key = controller.appId();
    if (core::env().defaults().isTrialRun())
        key += ".trial";
    return key;
}

host::ZelkWebView* BackgroundRunner::runnerWebView(const host::HTMLExperienceWindowController& controller)
{
    if (auto* background = controller.backgroundWebView())
        return background;
    auto url = controller.webView().view().url();
    if (!url.empty() && url != "about:blank" && !controller.isTesting())
        return &controller.webView();
    return nullptr;
}

std::string BackgroundRunner::backgroundPageHTML()
{
    return "<!doctype html>\n"
           "<meta charset=\"utf-8\">\n"
           "<base href=\"../\">\n"
           "<!-- "
        + core::Identity::shared().appDisplayName()
        + " writes this page: it runs background.js -->\n"
          "<script src=\"background.js\"></script>\n";
}

void BackgroundRunner::setKeepAwake(host::HTMLExperienceWindowController& controller, bool on)
{
    host::ExperienceSettings(controller.appId())
        .setAppSetting(host::ExperienceSettings::kKeepAwake, on ? std::optional<std::string>("on") : std::nullopt);
    // The runner's switch counts as its restart: a running one holds by the new setting.
    if (controller.backgroundWebView())
        refreshKeepAwake(controller);
    startBackgroundRunner(controller);
}

void BackgroundRunner::refreshKeepAwake(host::HTMLExperienceWindowController& controller)
{
    auto& assertions = KeepAwakeAssertions::shared();
    auto key = keepAwakeAssertionKey(controller);
    assertions.release(key);
    if (isKeepAwakeOn(controller))
        assertions.hold(key, assertionName(controller));
}

void BackgroundRunner::startBackgroundRunner(host::HTMLExperienceWindowController& controller)
{
    MenuBarItems::shared().syncMenuBarItem(controller);
    auto script = controller.folder() / kScript;
    std::error_code error;
    if (!host::ExperienceSettings(controller.appId()).isAppOn() || controller.isTornDown()) {
        stopBackgroundRunner(controller);
        return;
    }
    // A reload or an ask leaves the app's keep-awake hold alone unless its
    // runner really stops or starts anew.
    if (!std::filesystem::exists(script, error)) {
        if (controller.backgroundWebView())
            stopBackgroundRunner(controller);
        return;
    }
    auto date = scriptDate(script);
    if (controller.backgroundWebView()) {
        auto version = m_runnerVersions.find(controller.appId());
        bool upToDate = date ? version != m_runnerVersions.end() && version->second == *date : version == m_runnerVersions.end();
        if (upToDate)
            return;
    }
    if (!controller.internetAllowed()) {
        // The page of an app without Internet access never runs without the
        // offline rule: it waits for the rule, and stays closed without one.
        auto& rule = host::OfflineRule::shared();
        if (!rule.isSettled()) {
            rule.request([weak = controller.weakPtr()] {
                if (auto* self = weak.get())
                    BackgroundRunner::shared().startBackgroundRunner(*self);
            });
            return;
        }
        if (!rule.list()) {
            core::logLine("ZelkAI: no offline rule for " + controller.appId()
                + ", which has no Internet access: its background page stays closed");
            if (controller.backgroundWebView())
                stopBackgroundRunner(controller);
            return;
        }
    }
    stopBackgroundRunner(controller);
    // The page that runs background.js is the host's own file: without it the runner stays closed.
    auto written = registry::writeHostSupportFile(controller.folder(), kPage, backgroundPageHTML());
    if (!written.has_value()) {
        core::logLine("ZelkAI: could not write the background page of " + controller.appId() + ": " + written.error().message());
        return;
    }
    refreshKeepAwake(controller);
    buildRunner(controller);
    if (date)
        m_runnerVersions[controller.appId()] = *date;
    else
        m_runnerVersions.erase(controller.appId());

    m_folders.watch(controller.appId(), controller.folder());

    controller.backgroundWebView()->view().loadAppPage(controller.folder(), std::string(kSupportFolder) + "/" + kPage);
    ZelkAIFoundations::shared().startFoundations();
}

void BackgroundRunner::startTestRunner(host::HTMLExperienceWindowController& runner, std::function<void(bool started)> started)
{
    if (!runner.internetAllowed()) {
        auto& rule = host::OfflineRule::shared();
        if (!rule.isSettled()) {
            rule.request([weak = runner.weakPtr(), started]() mutable {
                if (auto* self = weak.get())
                    BackgroundRunner::shared().startTestRunner(*self, std::move(started));
                else
                    started(false);
            });
            return;
        }
        if (!rule.list()) {
            started(false);
            return;
        }
    }
    if (!registry::writeHostSupportFile(runner.folder(), kPage, backgroundPageHTML()).has_value()) {
        started(false);
        return;
    }
    buildRunner(runner);
    runner.backgroundWebView()->view().loadAppPage(runner.folder(), std::string(kSupportFolder) + "/" + kPage);
    started(true);
}

void BackgroundRunner::buildRunner(host::HTMLExperienceWindowController& controller)
{
    using Controller = host::HTMLExperienceWindowController;
    auto view = controller.makeWebView(controller.backgroundPanel().window(), Controller::BecomesKey::No, Controller::Bridge::Yes,
        Controller::Throttling::Unthrottled);
    view->setCarriesAppScript(true);
    controller.installPageScripts(*view);
    if (!controller.internetAllowed())
        view->view().addContentRuleList(host::OfflineRule::shared().list());
    controller.setBackgroundWebView(std::move(view));
}

void BackgroundRunner::testRunEnded(host::HTMLExperienceWindowController& controller)
{
    if (!controller.backgroundWebView())
        return;
    stopBackgroundRunner(controller);
    startBackgroundRunner(controller);
}

void BackgroundRunner::stopBackgroundRunner(host::HTMLExperienceWindowController& controller)
{
    KeepAwakeAssertions::shared().release(keepAwakeAssertionKey(controller));
    m_folders.forget(controller.appId());
    auto* view = controller.backgroundWebView();
    if (!view)
        return;
    auto& page = view->view();
    page.stopLoading();
    page.loadHTMLString("");
    page.removeScriptMessageHandler("zelk");
    controller.setBackgroundWebView(nullptr);
    m_runnerVersions.erase(controller.appId());
}

void BackgroundRunner::appFolderGone(const std::string& appId)
{
    auto& controllers = host::AppControllers::shared();
    auto* controller = controllers.cachedController(appId);
    // An app on screen follows its files with its own poll.
    if (!controller || !controller->backgroundWebView() || controller->window().isVisible())
        return;
    core::logLine("ZelkAI: the folder of " + appId + " is gone");
    if (auto project = registry::projectOfApp(appId)) {
        host::AppCreation creation;
        registry::adoptProjectFolders(*project, creation);
    }
    // Adopting tore a dropped app's controller down and let it go.
    controller = controllers.cachedController(appId);
    if (!controller || !controller->backgroundWebView())
        return;
    std::error_code error;
    if (std::filesystem::is_directory(controller->folder(), error))
        m_folders.watch(appId, controller->folder()); // back already
    else
        stopBackgroundRunner(*controller);
}

void installBackgroundRunner()
{
    core::env().shared<BackgroundRunner>();
}

} // namespace bridge
