#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "core/NotificationCenter.h"
#include "host/AppAccessPolicy.h"
#include "host/AppFileAccess.h"
#include "host/AppFolderUpkeep.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/AppSurfaceDirectory.h"
#include "host/BridgeEntry.h"
#include "host/DesignSystemFiles.h"
#include "host/DesignTokenSource.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "host/PageMessage.h"
#include "host/PageScripts.h"
#include "host/WindowUtilities.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace host {

namespace {

constexpr const char* kThemeManagerDidChange = "ThemeManagerDidChange";
// The keys that open the app's chat from its window.
constexpr const char* kEditKeys = "cmd+k";
// A drop tells the page of its first files only.
constexpr std::size_t kMaxDroppedFiles = 500;

std::unique_ptr<platform::Window> makeWindow(double width, double height)
{
    auto window = core::env().platform().createWindow();
    window->setFrame({ 0, 0, width, height });
    return window;
}

} // namespace

HTMLExperienceWindowController::HTMLExperienceWindowController(std::filesystem::path folder, Style style,
    const registry::ZelkAIApps::Kind& kind, std::string appId)
    : m_folder(std::move(folder))
    , m_appId(std::move(appId))
    , m_style(style)
    , m_filePoll(m_folder, core::env().loop(), [this] { filesChanged(); })
    , m_pages(*this, m_filePoll)
{
    m_previewPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(260, 226));
    m_overlayPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(100, 100));
    m_backgroundPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(10, 10));
    if (m_style == Style::Window)
        m_plainWindow = makeWindow(680, 480);
    else
        m_windowPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(320, 449));

    m_placement = std::make_unique<AppPlacement>(static_cast<AppPlacement::Host&>(*this), m_appId, m_folder, m_style, *m_previewPanel,
        *m_overlayPanel, *m_backgroundPanel);
    m_placement->applyWindowTraits();

    m_webView = makeWebView(window(), BecomesKey::Yes, Bridge::Yes, Throttling::Normal);
    m_previewWebView = makeWebView(m_previewPanel->window(), BecomesKey::No, Bridge::Yes, Throttling::Normal);
    m_overlayWebView = makeWebView(m_overlayPanel->window(), BecomesKey::No, Bridge::Yes, Throttling::Normal);

    if (kind.make)
        m_app = kind.make(*this, m_appId);
    if (!m_app)
        m_app = std::make_unique<ExperienceApp>(*this, m_appId);
    m_folderUpkeep = std::make_unique<AppFolderUpkeep>(m_folder, m_appId, *m_app);
    m_preview = std::make_unique<AppPreview>(static_cast<AppPreview::Host&>(*this), m_folder, *m_previewPanel, *m_previewWebView, *m_app, m_pages);
    m_workOverlay = std::make_unique<WorkOverlay>(static_cast<WorkOverlay::Host&>(*this), *m_webView);
    m_screenshots = std::make_unique<AppScreenshots>(static_cast<AppScreenshots::Host&>(*this), *this);
    m_pasteAndDrag = std::make_unique<PasteAndDrag>(static_cast<PasteAndDrag::Host&>(*this), *this, m_style, m_previewPanel->window(), m_previousApp,
        m_previousWindow);
    m_testRun = std::make_unique<TestRun>(static_cast<TestRun::Host&>(*this), *this, m_style, *m_app, m_pages, *m_screenshots, *m_webView,
        *m_previewWebView, *m_overlayWebView);
    m_reports = std::make_unique<StateReports>(static_cast<StateReports::Host&>(*this), m_folder, m_pages, m_testRun->drive(), *m_preview,
        *m_webView, *m_previewWebView, *m_overlayWebView, m_previewPanel->window(), m_overlayPanel->window());
    m_input = std::make_unique<WindowInput>(static_cast<WindowInput::Host&>(*this), m_style, *m_app, m_pages, m_testRun->drive(), *m_preview,
        *m_webView, *m_overlayWebView);
    m_popupClicks = std::make_unique<PopupClicks>(static_cast<PopupClicks::Host&>(*this), m_style, *m_previewPanel, m_testRun->drive());

    for (auto* view : { m_webView.get(), m_previewWebView.get(), m_overlayWebView.get() }) {
        view->setCarriesAppScript(true);
        installPageScripts(*view);
    }

    m_themeObserver = core::env().notifications().addObserver(kThemeManagerDidChange, nullptr, core::Delivery::MainQueue,
        [weak = weakPtr()](const core::Notification&) {
            auto* self = weak.get();
            if (!self)
                return;
            self->pushTokens();
            self->sendPageEvent("theme");
        });
    m_input->installWindowMonitors();
    // Windows and popups lead to the app's chat; widgets and flows have no such button.
    if (m_style == Style::Window || m_style == Style::Popup) {
        window().onEditButton = [weak = weakPtr()] {
            if (auto* self = weak.get())
                self->editPressed();
        };
        refreshEditButton();
    }
}

HTMLExperienceWindowController::~HTMLExperienceWindowController()
{
    m_input->removeWindowMonitors();
    removeClickMonitors();
    core::env().notifications().removeObserver(m_themeObserver);
}

platform::Window& HTMLExperienceWindowController::window() const
{
    return m_plainWindow ? *m_plainWindow : m_windowPanel->window();
}

std::string HTMLExperienceWindowController::editButtonTip() const
{
    return "Edit " + AppNames(m_appId, m_folder).appName() + "  " + keyChordLabel(kEditKeys);
}

void HTMLExperienceWindowController::refreshEditButton()
{
    if (m_style != Style::Window && m_style != Style::Popup)
        return;
    window().setEditButton(iconImageSVG("sparkles").value_or(""), editButtonTip());
}

void HTMLExperienceWindowController::editPressed()
{
    if (m_style == Style::Popup)
        closeApp();
    if (auto& open = HostServices::shared().openAppChat)
        open(m_appId);
}

bool HTMLExperienceWindowController::hasAccess(const std::string& kind) const
{
    return HostServices::shared().accessPolicy().hasAccess(*this, kind);
}

bool HTMLExperienceWindowController::internetAllowed() const
{
    return hasAccess("internet");
}

void HTMLExperienceWindowController::setBackgroundWebView(std::unique_ptr<ZelkWebView> view)
{
    m_backgroundWebView = std::move(view);
}

std::unique_ptr<ZelkWebView> HTMLExperienceWindowController::makeWebView(platform::Window& container, BecomesKey becomesKey,
    Bridge bridge, Throttling)
{
    // FIXME: WebKitGTK has no per-view switch for timer throttling; hidden views
    // are kept realised by their panels instead.
    auto view = std::make_unique<ZelkWebView>(core::env().platform().webViews().createWebView());
    view->setBecomesKeyOnClick(becomesKey == BecomesKey::Yes);
    view->setHasBridge(bridge == Bridge::Yes);
    auto weakSelf = weakPtr();
    auto weakView = view->weakPtr();
    if (bridge == Bridge::Yes) {
        installPageScripts(*view);
        view->view().addScriptMessageHandler("zelk",
            [weakSelf, weakView](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
                auto* self = weakSelf.get();
                auto* sender = weakView.get();
                if (!self || !sender) {
                    reply->reject("the app is not running");
                    return;
                }
                self->handleScriptMessage(*sender, message, std::move(reply));
            });
    }
    view->view().onLoadCommitted = [weakSelf, weakView] {
        if (auto* self = weakSelf.get())
            if (auto* sender = weakView.get())
                self->pageCommitted(*sender);
    };
    view->view().onLoadFailed = [weakSelf, weakView](const std::string& error, platform::WebView::LoadFailure failure) {
        if (auto* self = weakSelf.get())
            if (auto* sender = weakView.get())
                self->navigationFailed(*sender, error, failure);
    };
    view->view().onWebProcessTerminated = [weakSelf, weakView] {
        if (auto* self = weakSelf.get())
            if (auto* sender = weakView.get())
                self->webContentProcessDidTerminate(*sender);
    };
    view->view().decideCapture = [weakSelf, weakView](const platform::CaptureRequest& request, platform::WebView::CaptureAnswer answer) {
        auto* self = weakSelf.get();
        auto* sender = weakView.get();
        const auto& decide = HostServices::shared().decideCapture;
        if (!self || !sender || !decide) {
            answer(false);
            return;
        }
        decide(*self, *sender, request, std::move(answer));
    };
    view->onFilesDropped = [weakSelf, weakView](const std::vector<std::filesystem::path>& files, platform::Point point) {
        if (auto* self = weakSelf.get())
            if (auto* target = weakView.get())
                self->deliverDroppedFiles(files, point, *target);
    };
    container.setContent(view->view());
    return view;
}

void HTMLExperienceWindowController::installPageScripts(ZelkWebView& view)
{
    if (!view.hasBridge())
        return;
    auto& page = view.view();
    const auto& key = view.renewScriptKey();
    page.removeAllUserScripts();
    view.setCarriesPageScripts(true);
    page.addUserScript({ storageLockScript(), platform::InjectionFrames::All });
    // The page interface and its key reach documents of the app's own folder only.
    const std::vector<std::string> ownPages = { pageOrigin() + "*" };
    constexpr auto mainFrame = platform::InjectionFrames::MainFrameOnly;
    page.addUserScript({ iconScript(key), mainFrame, ownPages });
    page.addUserScript({ bridgeScript(key), mainFrame, ownPages });
    page.addUserScript({ core::Identity::shared().bridgeAliasScript(), mainFrame, ownPages });
    if (view.carriesAppScript() && m_app) {
        auto extra = m_app->bridgeJS();
        if (!extra.empty())
            page.addUserScript({ std::move(extra), mainFrame, ownPages });
    }
}

void HTMLExperienceWindowController::pageCommitted(ZelkWebView& view)
{
    // The new document got the key only when it is one of the app's pages;
    // the next document gets a key of its own.
    view.documentCommitted(isAppPage(view) ? ZelkWebView::ScriptsRan::Yes : ZelkWebView::ScriptsRan::No);
    if (&view == m_webView.get() && isAppPage(view))
        m_pages.mainPageCommitted();
    if (view.carriesPageScripts())
        installPageScripts(view);
}

// Page loading

void HTMLExperienceWindowController::clearWebCache()
{
    m_pages.load();
}

void HTMLExperienceWindowController::scheduleReadyCheck()
{
    m_pages.scheduleReadyCheck();
}

void HTMLExperienceWindowController::loadPageFiles()
{
    m_pages.loadPageFiles();
}

void HTMLExperienceWindowController::readyCheckFired()
{
    m_pages.readyCheckFired();
}

void HTMLExperienceWindowController::showFallback(ZelkWebView& view, const std::string& reason)
{
    m_pages.showFallback(view, reason);
}

void HTMLExperienceWindowController::navigationFailed(ZelkWebView& view, const std::string& error,
    platform::WebView::LoadFailure failure)
{
    m_pages.pageFailedToLoad(view, error, failure == platform::WebView::LoadFailure::Passing);
}

void HTMLExperienceWindowController::webContentProcessDidTerminate(ZelkWebView& view)
{
    view.documentEnded();
    m_pages.pageProcessEnded(view);
}

CheckResult HTMLExperienceWindowController::checkResultNow()
{
    m_pages.markErrorsReported();
    return CheckResult { !m_pages.isShowingFallback(), m_pages.jsErrors(), std::nullopt };
}

// Reload and file poll

void HTMLExperienceWindowController::reloadApp()
{
    // A build may have named the app in app.json: the edit button's tip and
    // the title follow each load, not only the next open.
    refreshEditButton();
    m_placement->applyWindowTitle();
    m_pages.load();
}

void HTMLExperienceWindowController::startFilePolling()
{
    m_filePoll.start();
}

void HTMLExperienceWindowController::stopFilePolling()
{
    m_filePoll.stop();
}

void HTMLExperienceWindowController::filesChangedCheck()
{
    m_filePoll.check();
}

bool HTMLExperienceWindowController::filesChangedSinceLoad() const
{
    return m_filePoll.changedSinceLoad();
}

void HTMLExperienceWindowController::filesChanged()
{
    hidePreview();
    reloadApp();
}

std::optional<std::filesystem::file_time_type> HTMLExperienceWindowController::newestModificationDate(
    const std::filesystem::path& folder)
{
    return FilePoll::newestModificationDate(folder);
}

// Folder upkeep

void HTMLExperienceWindowController::ensureAppFolder(std::function<void()> versionsRecorded)
{
    m_folderUpkeep->ensureAppFolder(std::move(versionsRecorded));
}

DefaultFiles HTMLExperienceWindowController::defaultAppFiles() const
{
    return m_folderUpkeep->defaultAppFiles();
}

void HTMLExperienceWindowController::refreshDefaultDesign()
{
    m_folderUpkeep->refreshDefaultDesign();
}

void HTMLExperienceWindowController::pinDesignVersion()
{
    m_folderUpkeep->pinDesignVersion();
}

void HTMLExperienceWindowController::updateDesign()
{
    m_folderUpkeep->pinDesignVersion();
    DesignSystemFiles::writeSystemCSS(m_folder, DesignSystemFiles::designVersion(AppManifest::read(m_folder)));
}

bool HTMLExperienceWindowController::isUntouchedDefault(const std::string& fileName) const
{
    return m_folderUpkeep->isUntouchedDefault(fileName);
}

bool HTMLExperienceWindowController::allDefaultsUntouched() const
{
    return m_folderUpkeep->allDefaultsUntouched();
}

std::filesystem::path HTMLExperienceWindowController::repositoryRoot() const
{
    return m_folderUpkeep->repositoryRoot();
}

bool HTMLExperienceWindowController::appHasContent() const
{
    return m_app->hasContent();
}

std::vector<platform::Window*> HTMLExperienceWindowController::surfaceWindows() const
{
    return HostServices::shared().surfaces().surfaceWindows(*this, AppSurfaceDirectory::Kinds::All);
}

void HTMLExperienceWindowController::sendPreviewEvent(const std::string& name, const nlohmann::json* detail)
{
    if (detail)
        sendPageEvent(name, *detail, m_previewWebView.get());
    else
        sendPageEvent(name, m_previewWebView.get());
}

void HTMLExperienceWindowController::sendCursorEvent(const std::string& name, nlohmann::json detail)
{
    if (window().isVisible()) {
        detail["cursor"] = mouseLocationInWindow(&window());
        sendPageEvent(name, detail);
    }
    if (hasOverlay()) {
        moveOverlayToMouseScreen();
        detail["cursor"] = mouseLocationInWindow(&m_overlayPanel->window());
        sendPageEvent(name, detail, m_overlayWebView.get());
    }
}

void HTMLExperienceWindowController::sendOverlayEvent(const std::string& name, const nlohmann::json& detail)
{
    sendPageEvent(name, detail, m_overlayWebView.get());
}

std::optional<std::string> HTMLExperienceWindowController::reachableFileId(const std::filesystem::path& file) const
{
    const auto& files = HostServices::shared().fileAccess();
    if (!files.isReachablePath(*this, file))
        return std::nullopt;
    return files.fileIdForURL(*this, file);
}

void HTMLExperienceWindowController::testRunStarted()
{
    endCapture();
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.testRunStarted(*this); });
}

void HTMLExperienceWindowController::testRunEnded()
{
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.testRunEnded(*this); });
}

ZelkWebView* HTMLExperienceWindowController::surfacePage(const std::string& surfaceId) const
{
    return surfaceWebView ? surfaceWebView(surfaceId) : nullptr;
}

// Page events

void HTMLExperienceWindowController::sendPageEvent(const std::string& name, ZelkWebView* view, std::function<void()> completion)
{
    deliverPageEvent(pageEventScript(name), view ? *view : *m_webView, std::move(completion));
}

void HTMLExperienceWindowController::sendPageEvent(const std::string& name, const nlohmann::json& detail, ZelkWebView* view,
    std::function<void()> completion)
{
    deliverPageEvent(pageEventScript(name, detail), view ? *view : *m_webView, std::move(completion));
}

void HTMLExperienceWindowController::deliverPageEvent(const std::string& script, ZelkWebView& view, std::function<void()> completion)
{
    // Only the app's own page hears the host; the completion runs either way.
    if (!isAppPage(view)) {
        if (completion)
            core::env().loop().post(std::move(completion));
        return;
    }
    if (!completion) {
        view.view().evaluateScript(script, nullptr);
        return;
    }
    view.view().evaluateScript(script, [completion = std::move(completion)](core::Result<std::string>) { completion(); });
}

void HTMLExperienceWindowController::deliverDroppedFiles(const std::vector<std::filesystem::path>& files,
    platform::Point point, ZelkWebView& view)
{
    // Describing a file hands it to the app: only the app's own page gets them.
    if (files.empty() || !isAppPage(view))
        return;
    std::vector<std::filesystem::path> first(files.begin(), files.begin() + std::min(files.size(), kMaxDroppedFiles));
    auto descriptions = HostServices::shared().fileAccess().fileInfoForEach(*this, first);
    sendPageEvent("drop", { { "files", std::move(descriptions) }, { "x", point.x }, { "y", point.y } }, &view);
}

void HTMLExperienceWindowController::sendAppEvent(const std::string& name, const nlohmann::json& detail)
{
    // Each view hears it only while it holds the app's own page, so a window
    // whose page never loaded hears nothing, shown or not.
    if (m_backgroundWebView)
        sendPageEvent(name, detail, m_backgroundWebView.get());
    sendPageEvent(name, detail, m_webView.get());
    // A surface without a page of its own is skipped, not told in the main page.
    for (auto* view : surfaceWebViews())
        sendPageEvent(name, detail, view);
}

std::vector<ZelkWebView*> HTMLExperienceWindowController::surfaceWebViews() const
{
    return HostServices::shared().surfaces().surfaceWebViews(*this);
}

void HTMLExperienceWindowController::pushTokens()
{
    auto css = HostServices::shared().designTokens().designTokensCSS(*this);
    if (!css)
        return;
    auto script = tokensScript(*css);
    for (auto* view : { m_webView.get(), m_previewWebView.get() })
        if (isAppPage(*view))
            view->view().evaluateScript(script, nullptr);
}

// Small services

void HTMLExperienceWindowController::snapshotWebView(ZelkWebView& view, std::function<void(core::Result<std::string>)> completion)
{
    view.view().snapshot(std::move(completion));
}

nlohmann::json HTMLExperienceWindowController::currentModifiers() const
{
    return m_input->currentModifiers();
}

nlohmann::json HTMLExperienceWindowController::frontmostAppInfo() const
{
    return m_input->frontmostAppInfo();
}

std::vector<ZelkWebView*> HTMLExperienceWindowController::pageViews() const
{
    std::vector<ZelkWebView*> views = { m_webView.get(), m_previewWebView.get(), m_overlayWebView.get() };
    if (m_backgroundWebView)
        views.push_back(m_backgroundWebView.get());
    for (auto* view : surfaceWebViews())
        views.push_back(view);
    return views;
}

void HTMLExperienceWindowController::endCapture()
{
    for (auto* view : pageViews()) {
        if (view)
            view->view().endCapture();
    }
}

const std::string& HTMLExperienceWindowController::pageOrigin() const
{
    if (m_pageOrigin.empty())
        m_pageOrigin = core::env().platform().webViews().appPageURL(m_folder, "");
    return m_pageOrigin;
}

bool HTMLExperienceWindowController::isAppPage(const ZelkWebView& view) const
{
    // The document the view holds, not the address it may be on its way to.
    return view.view().documentURL().rfind(pageOrigin(), 0) == 0;
}

void HTMLExperienceWindowController::handleScriptMessage(ZelkWebView& sender, const platform::ScriptMessage& message,
    std::unique_ptr<platform::ScriptReply> reply)
{
    auto body = parsePageMessage(message.bodyJSON);
    // The page's API posts its message as one JSON text.
    if (body.is_string())
        body = parsePageMessage(body.get_ref<const std::string&>());
    const nlohmann::json* key = body.is_object() ? &body[kPageKeyField] : nullptr;
    auto keyText = key && key->is_string() ? key->get<std::string>() : std::string();
    auto action = body.is_object() && body.contains("action") && body["action"].is_string() ? body["action"].get<std::string>() : "";
    bool appPage = isAppPage(sender);
    // The main page the default replaced for being slow speaks after all: it
    // comes back, and the new load answers its calls.
    if (appPage && &sender == m_webView.get() && m_pages.pageAnsweredLate(keyText)) {
        if (action == "ready")
            reply->resolve("null");
        else
            reply->reject("this page is loading again: its calls are answered there");
        return;
    }
    bool fromOwnPage = appPage && sender.acceptsPageKey(keyText);
    if (!fromOwnPage && appPage && sender.takeKeyMadeAfterCommit(keyText)) {
        // The page ran the scripts meant for the next document; that one gets new ones.
        installPageScripts(sender);
        fromOwnPage = true;
    }
    if (!fromOwnPage && appPage && sender.heldPageKeyBefore(keyText)) {
        // A page replaced since (by a reload or the default), not a forger.
        core::logLine("ZelkAI: a late message (" + core::cappedText(action, 64) + ") from " + m_appId + "'s page that was replaced; not taken");
        reply->reject("this page was replaced: its calls no longer reach the app");
        return;
    }
    if (!fromOwnPage) {
        core::logLine("ZelkAI: refused a page message that did not come from " + m_appId + "'s own page");
        reply->reject("only the app's own page can call " + core::Identity::shared().bridgeAPIName());
        return;
    }
    if (&sender == m_webView.get())
        m_pages.mainPageSpoke();
    if (action == AnswerParts::kPartAction) {
        sender.answerParts().answerPart(body, keyText, *reply);
        return;
    }
    body.erase(kPageKeyField);
    HostServices::shared().bridgeEntry().receive(*this, sender, body, sender.answerParts().wrap(std::move(reply), keyText));
}

} // namespace host
