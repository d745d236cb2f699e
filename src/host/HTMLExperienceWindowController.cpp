#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "host/ExperienceApp.h"
#include "host/FallbackPage.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/OfflineRule.h"
#include "host/PageScripts.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace host {

namespace {

constexpr auto kReadyTime = 3s;
constexpr const char* kThemeManagerDidChange = "ThemeManagerDidChange";

std::unique_ptr<platform::Window> makeWindow(double width, double height)
{
    auto window = core::env().platform().createWindow();
    window->setFrame({ 0, 0, width, height });
    return window;
}

bool fileExists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

HTMLExperienceWindowController::HTMLExperienceWindowController(std::filesystem::path folder, Style style,
    const registry::ZelkAIApps::Kind& kind, std::string appId)
    : m_folder(std::move(folder))
    , m_appId(std::move(appId))
    , m_style(style)
    , m_readyTimeout(core::env().loop())
    , m_watchTimer(core::env().loop())
{
    m_previewPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(260, 226));
    m_overlayPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(100, 100));
    m_backgroundPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(10, 10));
    if (m_style == Style::Window)
        m_plainWindow = makeWindow(680, 480);
    else
        m_windowPanel = std::make_unique<HTMLExperiencePanel>(makeWindow(320, 449));

    applyWindowTraits();

    m_webView = makeWebView(window(), BecomesKey::Yes, Bridge::Yes, Throttling::Normal);
    m_previewWebView = makeWebView(m_previewPanel->window(), BecomesKey::No, Bridge::Yes, Throttling::Normal);
    m_overlayWebView = makeWebView(m_overlayPanel->window(), BecomesKey::No, Bridge::Yes, Throttling::Normal);

    if (kind.make)
        m_app = kind.make(*this, m_appId);
    if (!m_app)
        m_app = std::make_unique<ExperienceApp>(*this, m_appId);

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
}

HTMLExperienceWindowController::~HTMLExperienceWindowController()
{
    core::env().notifications().removeObserver(m_themeObserver);
}

platform::Window& HTMLExperienceWindowController::window() const
{
    return m_plainWindow ? *m_plainWindow : m_windowPanel->window();
}

bool HTMLExperienceWindowController::hasAccess(const std::string& kind) const
{
    auto& services = HostServices::shared();
    return services.hasAccess && services.hasAccess(*this, kind);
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
    view->view().onLoadFailed = [weakSelf, weakView](const std::string& error) {
        if (auto* self = weakSelf.get())
            if (auto* sender = weakView.get())
                self->navigationFailed(*sender, error);
    };
    view->view().onWebProcessTerminated = [weakSelf, weakView] {
        if (auto* self = weakSelf.get())
            if (auto* sender = weakView.get())
                self->webContentProcessDidTerminate(*sender);
    };
    container.setContent(view->view());
    return view;
}

void HTMLExperienceWindowController::installPageScripts(ZelkWebView& view)
{
    if (!view.hasBridge())
        return;
    auto& page = view.view();
    const auto& key = view.renewPageKey();
    page.removeAllUserScripts();
    page.addUserScript({ storageLockScript(), platform::InjectionFrames::All });
    page.addUserScript({ iconScript(key), platform::InjectionFrames::MainFrameOnly });
    page.addUserScript({ bridgeScript(key), platform::InjectionFrames::MainFrameOnly });
    page.addUserScript({ core::Identity::shared().bridgeAliasScript(), platform::InjectionFrames::MainFrameOnly });
    if (view.carriesAppScript() && m_app) {
        auto extra = m_app->bridgeJS();
        if (!extra.empty())
            page.addUserScript({ std::move(extra), platform::InjectionFrames::MainFrameOnly });
    }
}

// Page loading

void HTMLExperienceWindowController::clearWebCache()
{
    if (m_isTornDown)
        return;
    auto& rule = OfflineRule::shared();
    if (!rule.isSettled()) {
        // No page of the app loads before the rule can be applied; one load
        // follows the compilation however often it was asked for meanwhile.
        if (m_waitingForOfflineRule)
            return;
        m_waitingForOfflineRule = true;
        rule.request([weak = weakPtr()] {
            auto* self = weak.get();
            if (!self)
                return;
            self->m_waitingForOfflineRule = false;
            self->clearWebCache();
        });
        return;
    }
    applyOfflineRule();
    // An app without Internet access never loads a page without the offline rule.
    auto& services = HostServices::shared();
    if (services.mayLoadPages ? !services.mayLoadPages(*this) : !OfflineRule::shared().list())
        return;
    beginLoad();
}

void HTMLExperienceWindowController::applyOfflineRule()
{
    auto& services = HostServices::shared();
    if (services.applyOfflineRule) {
        services.applyOfflineRule(*this);
        return;
    }
    // Without per-app settings no app has Internet access.
    const auto& list = OfflineRule::shared().list();
    if (!list || m_offlineApplied)
        return;
    for (auto* view : pageViews())
        view->view().addContentRuleList(list);
    m_offlineApplied = true;
}

void HTMLExperienceWindowController::beginLoad()
{
    auto& services = HostServices::shared();
    if (services.restartBackgroundRunner)
        services.restartBackgroundRunner(*this);
    m_app->pagesWillLoad();
    m_pageReady = false;
    m_isShowingFallback = false;
    m_isShowingPreviewFallback = false;
    m_previewReady = false;
    m_jsErrors.clear();
    m_errorCursor = 0;
    m_lastModified = FolderSnapshot::of(m_folder);
    if (services.registerShortcuts)
        services.registerShortcuts(*this);
    scheduleReadyCheck();
    core::env().platform().webViews().clearCaches([weak = weakPtr()] {
        if (auto* self = weak.get())
            self->loadPageFiles();
    });
}

void HTMLExperienceWindowController::scheduleReadyCheck()
{
    m_readyTimeout.startSingleShot(kReadyTime, [this] { readyCheckFired(); });
}

void HTMLExperienceWindowController::loadPageFiles()
{
    if (m_isTornDown)
        return;
    installPageScripts(*m_webView);
    m_webView->view().loadAppPage(m_folder, "index.html");
    if (fileExists(m_folder / "preview.html")) {
        installPageScripts(*m_previewWebView);
        m_previewWebView->view().loadAppPage(m_folder, "preview.html");
    } else {
        loadEmptyPage(*m_previewWebView);
    }
    loadOverlayFile();
}

void HTMLExperienceWindowController::loadOverlayFile()
{
    m_hasOverlay = fileExists(m_folder / "overlay.html");
    if (m_hasOverlay) {
        moveOverlayToMouseScreen();
        installPageScripts(*m_overlayWebView);
        m_overlayWebView->view().loadAppPage(m_folder, "overlay.html");
        m_overlayPanel->orderFront();
    } else {
        m_overlayPanel->orderOut();
        loadEmptyPage(*m_overlayWebView);
    }
}

void HTMLExperienceWindowController::loadEmptyPage(ZelkWebView& view)
{
    // Nothing runs there: no scripts, and the last load's key is void.
    view.view().removeAllUserScripts();
    view.renewPageKey();
    view.view().loadHTMLString("");
}

void HTMLExperienceWindowController::readyCheckFired()
{
    const auto& api = core::Identity::shared().bridgeAPIName();
    if (!m_pageReady)
        showFallback(*m_webView, "index.html did not call " + api + ".ready() within 3 seconds");
    if (fileExists(m_folder / "preview.html") && !m_previewReady)
        showFallback(*m_previewWebView, "preview.html did not call " + api + ".ready() within 3 seconds");
}

void HTMLExperienceWindowController::showFallback(ZelkWebView& view, const std::string& reason)
{
    if (m_isTornDown)
        return;
    core::logLine("HTMLExperience: falling back to default (" + reason + ")");
    const auto& brand = core::Identity::shared().appDisplayName();
    if (&view == m_overlayWebView.get()) {
        m_jsErrors.push_back("[overlay.html] " + brand + " could not load it: " + reason + ".");
        m_overlayPanel->orderOut();
        return;
    }
    if (&view != m_webView.get() && &view != m_previewWebView.get()) {
        // The background page, or a page of no listed kind: its failure is
        // recorded, and the preview keeps its own state.
        std::string page = &view == m_backgroundWebView.get() ? "background.js" : "page";
        m_jsErrors.push_back("[" + page + "] " + brand + " could not load it: " + reason + ".");
        return;
    }
    m_jsErrors.push_back(brand + " could not load it: " + reason + ". Showing the default instead.");
    auto sheets = [this] {
        auto& services = HostServices::shared();
        return fallbackStyleSheets(services.designSystemCSS ? services.designSystemCSS() : std::string(),
            appDefaultFile("design.css"), services.kitCSS ? services.kitCSS() : std::string());
    };
    if (&view == m_webView.get()) {
        if (m_isShowingFallback)
            return;
        m_isShowingFallback = true;
        m_pageReady = false;
        auto page = inlineStyleSheets(appDefaultFile("index.html"), sheets());
        installPageScripts(view);
        view.view().loadHTMLString(page, m_folder);
        core::env().loop().postDelayed(kReadyTime, [weak = weakPtr()] {
            if (auto* self = weak.get())
                self->flushReadyWaiters();
        });
        return;
    }
    m_previewReady = false;
    m_isShowingPreviewFallback = true;
    auto& services = HostServices::shared();
    auto preview = services.defaultPreviewPage ? services.defaultPreviewPage() : std::string();
    auto page = inlineStyleSheets(fillPlaceholders(preview), sheets());
    installPageScripts(view);
    view.view().loadHTMLString(page, m_folder);
}

void HTMLExperienceWindowController::navigationFailed(ZelkWebView& view, const std::string& error)
{
    showFallback(view, error);
}

void HTMLExperienceWindowController::webContentProcessDidTerminate(ZelkWebView& view)
{
    showFallback(view, "the web content process crashed");
}

void HTMLExperienceWindowController::flushReadyWaiters()
{
    auto waiters = std::move(m_readyWaiters);
    m_readyWaiters.clear();
    for (auto& waiter : waiters)
        if (waiter)
            waiter();
}

void HTMLExperienceWindowController::flushPreviewWaiters()
{
    auto waiters = std::move(m_previewWaiters);
    m_previewWaiters.clear();
    for (auto& waiter : waiters)
        if (waiter)
            waiter();
}

std::string HTMLExperienceWindowController::fillPlaceholders(const std::string& text) const
{
    const auto& identity = core::Identity::shared();
    std::string result;
    result.reserve(text.size());
    size_t position = 0;
    while (position < text.size()) {
        auto open = text.find("{{", position);
        if (open == std::string::npos) {
            result.append(text, position, std::string::npos);
            break;
        }
        auto close = text.find("}}", open + 2);
        if (close == std::string::npos) {
            result.append(text, position, std::string::npos);
            break;
        }
        result.append(text, position, open - position);
        auto name = text.substr(open + 2, close - open - 2);
        if (name == "support")
            result += ".support";
        else if (name == "brand")
            result += identity.appDisplayName();
        else if (name == "scheme")
            result += identity.appURLScheme();
        else if (name == "api")
            result += identity.bridgeAPIName();
        else
            result.append(text, open, close + 2 - open);
        position = close + 2;
    }
    return result;
}

std::string HTMLExperienceWindowController::appDefaultFile(const std::string& name) const
{
    auto files = m_app->defaultFiles();
    auto it = files.find(name);
    return it == files.end() ? std::string() : fillPlaceholders(it->second);
}

void HTMLExperienceWindowController::hidePreview()
{
    m_previewRequest.reset();
    m_previewItemId.reset();
    m_previewPlaced = false;
    if (!m_previewPanel->isVisible())
        return;
    bool hadKeyboard = m_previewPanel->window().isKey() || m_previewPanel->pointerInside();
    m_previewPanel->orderOut();
    sendPageEvent("hide", m_previewWebView.get());
    if (hadKeyboard && window().isVisible())
        window().show();
}

// Page events

void HTMLExperienceWindowController::sendPageEvent(const std::string& name, ZelkWebView* view, std::function<void()> completion)
{
    auto* target = view ? view : m_webView.get();
    target->view().evaluateScript(pageEventScript(name), [completion = std::move(completion)](core::Result<std::string>) {
        if (completion)
            completion();
    });
}

void HTMLExperienceWindowController::sendPageEvent(const std::string& name, const nlohmann::json& detail, ZelkWebView* view,
    std::function<void()> completion)
{
    auto* target = view ? view : m_webView.get();
    target->view().evaluateScript(pageEventScript(name, detail), [completion = std::move(completion)](core::Result<std::string>) {
        if (completion)
            completion();
    });
}

void HTMLExperienceWindowController::sendAppEvent(const std::string& name, const nlohmann::json& detail)
{
    if (m_backgroundWebView)
        sendPageEvent(name, detail, m_backgroundWebView.get());
    sendPageEvent(name, detail, m_webView.get());
    if (surfaceWebViews)
        for (auto* view : surfaceWebViews())
            if (view)
                sendPageEvent(name, detail, view);
}

void HTMLExperienceWindowController::pushTokens()
{
    auto& services = HostServices::shared();
    if (!services.designTokensCSS)
        return;
    auto script = tokensScript(services.designTokensCSS(*this));
    m_webView->view().evaluateScript(script, nullptr);
    m_previewWebView->view().evaluateScript(script, nullptr);
}

// Small services

nlohmann::json HTMLExperienceWindowController::screenshotPaths(const std::vector<std::string>& fileNames)
{
    auto list = nlohmann::json::array();
    for (const auto& name : fileNames)
        list.push_back({ { "id", name }, { "src", ".support/screenshots/" + name } });
    return list;
}

nlohmann::json HTMLExperienceWindowController::featureDescriptor(const std::string& id, const nlohmann::json& manifest,
    std::vector<std::string> fileNames, const nlohmann::json* code)
{
    auto text = [&manifest](const char* key, const std::string& fallback) {
        auto it = manifest.is_object() ? manifest.find(key) : manifest.end();
        return manifest.is_object() && it != manifest.end() && it->is_string() ? it->get<std::string>() : fallback;
    };
    nlohmann::json order = 50;
    if (manifest.is_object() && manifest.contains("order") && manifest["order"].is_number())
        order = manifest["order"];
    std::sort(fileNames.begin(), fileNames.end());
    nlohmann::json descriptor = {
        { "id", id },
        { "name", text("name", id) },
        { "description", text("description", "") },
        { "icon", text("icon", "puzzle") },
        { "order", order },
        { "files", fileNames },
    };
    if (code)
        descriptor["code"] = *code;
    return descriptor;
}

void HTMLExperienceWindowController::snapshotWebView(ZelkWebView& view, std::function<void(core::Result<std::string>)> completion)
{
    // FIXME: the platform snapshots the visible content only, not a chosen rectangle.
    view.view().snapshot(std::move(completion));
}

nlohmann::json HTMLExperienceWindowController::currentModifiers() const
{
    auto state = m_app->pageState();
    if (!state.is_object())
        state = nlohmann::json::object();
    state["modifiers"] = { { "cmd", m_commandHeld }, { "shift", m_shiftHeld } };
    state["testing"] = m_isTesting;
    std::optional<std::string> target;
    if (m_isTesting) {
        target = m_testTarget.value_or("TextEdit");
    } else {
        auto& services = HostServices::shared();
        if (services.frontmostAppName)
            target = services.frontmostAppName();
    }
    state["target"] = target ? nlohmann::json(*target) : nlohmann::json(nullptr);
    return state;
}

void HTMLExperienceWindowController::noteModifierKeys(bool command, bool shift)
{
    m_commandHeld = command;
    m_shiftHeld = shift;
}

CheckResult HTMLExperienceWindowController::checkResultNow()
{
    m_errorCursor = static_cast<std::int64_t>(m_jsErrors.size());
    return CheckResult { !m_isShowingFallback, m_jsErrors, std::nullopt };
}

std::vector<ZelkWebView*> HTMLExperienceWindowController::pageViews() const
{
    std::vector<ZelkWebView*> views = { m_webView.get(), m_previewWebView.get(), m_overlayWebView.get() };
    if (m_backgroundWebView)
        views.push_back(m_backgroundWebView.get());
    return views;
}

bool HTMLExperienceWindowController::isAppPage(const ZelkWebView& view) const
{
    if (m_pageOrigin.empty())
        m_pageOrigin = core::env().platform().webViews().appPageURL(m_folder, "");
    return view.view().url().rfind(m_pageOrigin, 0) == 0;
}

void HTMLExperienceWindowController::handleScriptMessage(ZelkWebView& sender, const platform::ScriptMessage& message,
    std::unique_ptr<platform::ScriptReply> reply)
{
    auto body = nlohmann::json::parse(message.bodyJSON, nullptr, false);
    const nlohmann::json* key = body.is_object() ? &body[kPageKeyField] : nullptr;
    bool fromOwnPage = key && key->is_string() && sender.acceptsPageKey(key->get<std::string>()) && isAppPage(sender);
    if (!fromOwnPage) {
        core::logLine("ZelkAI: refused a page message that did not come from " + m_appId + "'s own page");
        reply->reject("only the app's own page can call " + core::Identity::shared().bridgeAPIName());
        return;
    }
    body.erase(kPageKeyField);
    auto& entry = HostServices::shared().bridgeEntry;
    if (!entry) {
        auto action = body.contains("action") && body["action"].is_string() ? body["action"].get<std::string>() : std::string();
        reply->reject("unknown action: " + action);
        return;
    }
    entry(*this, sender, body, std::move(reply));
}

} // namespace host
