#include "host/PageLoader.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "host/AppAccessPolicy.h"
#include "host/AppLifecycleObserver.h"
#include "host/CacheClears.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/FallbackPageSource.h"
#include "host/FallbackPage.h"
#include "host/FilePoll.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/OfflineRule.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace host {

namespace {

std::chrono::milliseconds g_readyTime = 3s;
constexpr int kReadySeconds = 3;
// A page that starts late, rather than failing, has up to four ready times.
constexpr int kGraceTimes = 4;
// A page that answered late loads again with up to four times its ready time.
constexpr int kLargestScale = 4;
// A document the web process has not committed yet never had a chance to run:
// it is waited for longer before the default replaces it.
constexpr int kUncommittedGraceTimes = kGraceTimes * kLargestScale;
// A page that failed though its file is there loads again after 2, 4, 8, 16 and 32 seconds.
constexpr auto kFirstLoadRetry = 2s;
constexpr int kLoadRetries = 5;

bool fileExists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Fills {{support}}, {{brand}}, {{scheme}} and {{api}}; any other name stays.
std::string fillPlaceholders(const std::string& text)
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

} // namespace

PageLoader::PageLoader(HTMLExperienceWindowController& controller, FilePoll& filePoll)
    : m_controller(controller)
    , m_filePoll(filePoll)
    , m_readyTimeout(core::env().loop())
    , m_loadRetry(core::env().loop())
{
}

PageLoader::~PageLoader()
{
    finishTurn();
}

void PageLoader::finishTurn()
{
    m_waitsForTurn = false;
    m_holdsBack = false;
    auto turn = std::exchange(m_turn, 0);
    if (!turn)
        return;
    if (auto* starts = m_starts.get())
        starts->finish(turn);
}

void PageLoader::setPageReady(bool ready)
{
    m_pageReady = ready;
    if (ready) {
        m_loadRetries = 0;
        finishTurn();
    }
}

void PageLoader::load()
{
    if (m_controller.isTornDown())
        return;
    // The last load's check is over, whether or not this one gets to its pages.
    m_readyTimeout.invalidate();
    if (m_controller.window().isVisible()) {
        // The person waits for this load from now on, the wait for the
        // offline rule included: no other load starts meanwhile.
        auto previous = std::exchange(m_turn, 0);
        holdBackOtherLoads();
        if (auto* starts = m_starts.get())
            starts->finish(previous);
    } else {
        finishTurn();
    }
    m_loadRetry.invalidate();
    m_lateReadyKeys.clear();
    auto& rule = OfflineRule::shared();
    if (!rule.isSettled()) {
        // No page of the app loads before the rule can be applied; one load
        // follows the compilation however often it was asked for meanwhile.
        if (m_waitingForOfflineRule)
            return;
        m_waitingForOfflineRule = true;
        rule.request([weak = m_weakFactory.makeWeakPtr()] {
            auto* self = weak.get();
            if (!self)
                return;
            self->m_waitingForOfflineRule = false;
            self->load();
        });
        return;
    }
    auto& access = HostServices::shared().accessPolicy();
    access.applyOfflineRule(m_controller);
    // An app without Internet access never loads a page without the offline rule.
    if (!access.mayLoadPages(m_controller)) {
        finishTurn();
        return;
    }
    beginLoad();
}

void PageLoader::beginLoad()
{
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.appPagesWillLoad(m_controller); });
    m_controller.app().pageWillLoad();
    m_pageReady = false;
    m_isShowingFallback = false;
    m_isShowingPreviewFallback = false;
    m_previewReady = false;
    m_jsErrors.clear();
    m_filePoll.noteLoad();
    // The caches are emptied while the load waits for its turn.
    m_cachesCleared = false;
    m_filesWaitForClear = false;
    CacheClears::shared().request([weak = m_weakFactory.makeWeakPtr(), load = ++m_loadSerial] {
        auto* self = weak.get();
        if (self && self->m_loadSerial == load)
            self->cachesCleared();
    });
    // Pages on screen start at once, whatever else loads: the person waits for
    // them. The others take turns, widgets that show themselves once ready first.
    if (m_controller.window().isVisible()) {
        if (!m_holdsBack)
            holdBackOtherLoads();
        startPages();
        return;
    }
    bool shown = m_controller.style() == HTMLExperienceWindowController::Style::Widget && ExperienceSettings(m_controller.appId()).isAppOn();
    auto& starts = PageStarts::shared();
    m_starts = starts.weakPtr();
    m_waitsForTurn = true;
    auto turn = starts.request(shown ? PageStarts::Priority::Shown : PageStarts::Priority::Hidden, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->startPages();
    });
    // A turn that came at once has started its pages already.
    m_turn = turn;
    if (m_pageReady)
        finishTurn();
}

void PageLoader::windowShown()
{
    // Opened while its pages waited for their turn or loaded hidden: the
    // person waits for them now. Those that waited start at once; those
    // that wait for the offline rule start before any other load.
    if (m_holdsBack)
        return;
    if (m_waitingForOfflineRule) {
        holdBackOtherLoads();
        return;
    }
    if (!m_waitsForTurn && !m_turn)
        return;
    bool waited = m_waitsForTurn;
    auto hidden = std::exchange(m_turn, 0);
    holdBackOtherLoads();
    if (auto* starts = m_starts.get())
        starts->finish(hidden);
    if (waited)
        startPages();
}

void PageLoader::holdBackOtherLoads()
{
    auto& starts = PageStarts::shared();
    m_starts = starts.weakPtr();
    m_waitsForTurn = false;
    m_holdsBack = true;
    m_turn = starts.holdBack();
}

void PageLoader::startPages()
{
    m_waitsForTurn = false;
    scheduleReadyCheck();
    if (m_cachesCleared)
        loadPageFiles();
    else
        m_filesWaitForClear = true;
}

void PageLoader::cachesCleared()
{
    m_cachesCleared = true;
    if (std::exchange(m_filesWaitForClear, false))
        loadPageFiles();
}

void PageLoader::setReadyTime(std::chrono::milliseconds time)
{
    g_readyTime = time;
}

void PageLoader::scheduleReadyCheck()
{
    m_checksMainPage = true;
    m_checksPreviewPage = true;
    m_readyStart = core::env().loop().now();
    m_mainCommitted.reset();
    m_mainSpoke = false;
    m_readyTimeout.startSingleShot(readyTime(), [this] { readyCheckFired(); });
}

void PageLoader::mainPageCommitted()
{
    if (m_checksMainPage && !m_isShowingFallback && !m_pageReady)
        m_mainCommitted = core::env().loop().now();
}

void PageLoader::mainPageSpoke()
{
    if (m_checksMainPage && !m_isShowingFallback && m_mainCommitted)
        m_mainSpoke = true;
}

std::optional<core::Duration> PageLoader::mainPageGrace() const
{
    auto now = core::env().loop().now();
    auto ready = readyTime();
    core::TimePoint last;
    if (!m_mainCommitted)
        last = m_readyStart + ready * kUncommittedGraceTimes;
    else if (m_mainSpoke)
        // Talking to the host: its grace counts from its commit, as a slow start is not its fault.
        last = std::max(m_readyStart, *m_mainCommitted) + ready * kGraceTimes;
    else
        // A document that committed lately gets its whole ready time from then.
        last = std::min(m_readyStart + ready * kUncommittedGraceTimes, *m_mainCommitted + ready);
    if (now >= last)
        return std::nullopt;
    core::Duration wait = last - now;
    if (!m_mainCommitted || m_mainSpoke)
        // Not committed yet, or talking: looked at again after another ready time.
        wait = std::min<core::Duration>(wait, ready);
    return wait;
}

std::chrono::milliseconds PageLoader::readyTime() const
{
    return g_readyTime * m_readyTimeScale;
}

bool PageLoader::pageAnsweredLate(const std::string& pageKey)
{
    if (ZelkWebView::keyAmong(pageKey, m_returningKeys))
        return true;
    if (!m_isShowingFallback || !ZelkWebView::keyAmong(pageKey, m_lateReadyKeys))
        return false;
    m_readyTimeScale = std::min(m_readyTimeScale * 2, kLargestScale);
    core::logLine("HTMLExperience: index.html answered late; loading it again with "
        + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(readyTime()).count()) + " ms to get ready");
    m_returningKeys = m_lateReadyKeys;
    load();
    return true;
}

void PageLoader::loadPageFiles()
{
    if (m_controller.isTornDown())
        return;
    const auto& folder = m_controller.folder();
    auto& main = m_controller.webView();
    m_controller.installPageScripts(main);
    main.view().loadAppPage(folder, "index.html");
    auto& preview = m_controller.previewWebView();
    if (fileExists(folder / "preview.html")) {
        m_controller.installPageScripts(preview);
        preview.view().loadAppPage(folder, "preview.html");
    } else {
        loadEmptyPage(preview);
    }
    loadOverlayFile();
}

void PageLoader::loadOverlayFile()
{
    const auto& folder = m_controller.folder();
    auto& overlay = m_controller.overlayWebView();
    m_hasOverlay = fileExists(folder / "overlay.html");
    if (m_hasOverlay) {
        m_controller.moveOverlayToMouseScreen();
        m_controller.installPageScripts(overlay);
        overlay.view().loadAppPage(folder, "overlay.html");
        m_controller.overlayPanel().orderFront();
    } else {
        m_controller.overlayPanel().orderOut();
        loadEmptyPage(overlay);
    }
}

void PageLoader::loadEmptyPage(ZelkWebView& view)
{
    // Nothing runs there: no scripts, and the last load's key is void. A view
    // that never showed a page stays unloaded, so no web process starts for it.
    view.view().removeAllUserScripts();
    view.setCarriesPageScripts(false);
    view.documentEnded();
    if (!view.view().url().empty())
        view.view().loadHTMLString("");
}

void PageLoader::readyCheckFired()
{
    const auto& api = core::Identity::shared().bridgeAPIName();
    // The time the page had: the rule's 3 seconds, what a page that was late
    // before has now, or that and the grace of a page still starting.
    auto had = std::chrono::duration<double>(core::env().loop().now() - m_readyStart) / g_readyTime;
    auto within = ".ready() within " + std::to_string(std::lround(kReadySeconds * had)) + " seconds";
    std::optional<core::Duration> grace;
    if (m_checksMainPage && !m_pageReady) {
        // Still starting on a busy machine, or busy talking to the host: not replaced yet.
        grace = mainPageGrace();
        if (!grace) {
            // A page that was only slow may still speak: it is let back then.
            m_lateReadyKeys = m_controller.webView().keysInPlay();
            m_returningKeys.clear();
            showFallback(m_controller.webView(), "index.html did not call " + api + within);
        }
    }
    if (m_checksPreviewPage && fileExists(m_controller.folder() / "preview.html") && !m_previewReady)
        showFallback(m_controller.previewWebView(), "preview.html did not call " + api + within);
    m_checksPreviewPage = false;
    finishTurn();
    if (grace)
        m_readyTimeout.startSingleShot(*grace, [this] { readyCheckFired(); });
}

void PageLoader::pageProcessEnded(ZelkWebView& view)
{
    // The page that called ready() is gone; what replaces it is not what this check waited for.
    if (&view == &m_controller.webView())
        m_checksMainPage = false;
    else if (&view == &m_controller.previewWebView())
        m_checksPreviewPage = false;
    if (!m_checksMainPage && !m_checksPreviewPage) {
        m_readyTimeout.invalidate();
        finishTurn();
    }
    showFallback(view, "the web content process crashed");
}

void PageLoader::pageFailedToLoad(ZelkWebView& view, const std::string& error, bool passing)
{
    showFallback(view, error);
    bool page = &view == &m_controller.webView() || &view == &m_controller.previewWebView();
    if (!passing || !page || m_loadRetries >= kLoadRetries)
        return;
    auto wait = kFirstLoadRetry * (1 << m_loadRetries);
    ++m_loadRetries;
    core::logLine("HTMLExperience: loading the pages again in "
        + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s (" + error + ")");
    m_loadRetry.startSingleShot(wait, [this] { load(); });
}

void PageLoader::showFallback(ZelkWebView& view, const std::string& reason)
{
    if (m_controller.isTornDown())
        return;
    core::logLine("HTMLExperience: falling back to default (" + reason + ")");
    const auto& brand = core::Identity::shared().appDisplayName();
    auto* main = &m_controller.webView();
    auto* preview = &m_controller.previewWebView();
    if (&view == &m_controller.overlayWebView()) {
        m_jsErrors.append("[overlay.html] " + brand + " could not load it: " + reason + ".");
        m_controller.overlayPanel().orderOut();
        return;
    }
    if (&view != main && &view != preview) {
        // The background page, or a page of no listed kind: its failure is
        // recorded, and the preview keeps its own state.
        std::string page = &view == m_controller.backgroundWebView() ? "background.js" : "page";
        m_jsErrors.append("[" + page + "] " + brand + " could not load it: " + reason + ".");
        return;
    }
    m_jsErrors.append(brand + " could not load it: " + reason + ". Showing the default instead.");
    const auto& fallbackPages = HostServices::shared().fallbackPages();
    auto sheets = [this, &fallbackPages] {
        return fallbackStyleSheets(fallbackPages.designSystemCSS(), appDefaultFile("design.css"), fallbackPages.kitCSS());
    };
    const auto& folder = m_controller.folder();
    if (&view == main) {
        if (m_isShowingFallback)
            return;
        m_isShowingFallback = true;
        m_pageReady = false;
        auto page = inlineStyleSheets(appDefaultFile("index.html"), sheets());
        m_controller.installPageScripts(view);
        view.view().loadHTMLString(page, folder);
        core::env().loop().postDelayed(readyTime(), [weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->flushReadyWaiters();
        });
        return;
    }
    m_previewReady = false;
    m_isShowingPreviewFallback = true;
    auto page = inlineStyleSheets(fillPlaceholders(fallbackPages.defaultPreviewPage()), sheets());
    m_controller.installPageScripts(view);
    view.view().loadHTMLString(page, folder);
}

void PageLoader::flushReadyWaiters()
{
    auto waiters = std::move(m_readyWaiters);
    m_readyWaiters.clear();
    for (auto& waiter : waiters)
        if (waiter)
            waiter();
}

void PageLoader::flushPreviewWaiters()
{
    auto waiters = std::move(m_previewWaiters);
    m_previewWaiters.clear();
    for (auto& waiter : waiters)
        if (waiter)
            waiter();
}

void PageLoader::stop()
{
    m_readyTimeout.invalidate();
    finishTurn();
    ++m_loadSerial;
    m_filesWaitForClear = false;
    m_loadRetry.invalidate();
    m_readyWaiters.clear();
    m_previewWaiters.clear();
}

std::string PageLoader::appDefaultFile(const std::string& name) const
{
    auto files = m_controller.app().defaultFiles();
    auto it = files.find(name);
    return it == files.end() ? std::string() : fillPlaceholders(it->second);
}

} // namespace host
