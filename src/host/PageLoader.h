#pragma once

#include "core/EventLoop.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "host/PageErrorList.h"
#include "host/PageStarts.h"
#include "host/ShippedDefaults.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

namespace host {

class FilePoll;
class HTMLExperienceWindowController;
class ZelkWebView;

// The loading of an app's pages under the ready() rule: the wait for the
// offline rule, the reset of the readiness state, the clearing of the caches
// (CacheClears) during the wait for a turn among the loads of all apps
// (PageStarts), the ready check, the default page shown instead of a page
// that failed, and the waiters that run once a page is ready or its ready
// time is over. The ready time counts from the turn.
class PageLoader {
public:
    PageLoader(HTMLExperienceWindowController& controller, FilePoll& filePoll);
    ~PageLoader();
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    // Loads or reloads all pages: waits for the offline rule, applies it, resets
    // the readiness state, asks for the web caches to be cleared, waits for
    // its turn, arms the ready check and, once the caches are cleared, loads
    // the page files.
    void load();
    // How long a page has to call ready() (3 seconds); tests of real pages on a
    // busy machine give their pages longer.
    static void setReadyTime(std::chrono::milliseconds time);
    void scheduleReadyCheck();
    void loadPageFiles();
    void readyCheckFired();
    // The main page that the default replaced for missing its ready time
    // spoke after all (its key tells it: its ready() or any other call): the
    // pages load again, with twice the time each time this happens (up to
    // four times), so a busy machine does not keep a working page away. True
    // as well for the later calls of that page, which only the new load
    // answers; false for any other key.
    bool pageAnsweredLate(const std::string& pageKey);
    // The main view committed a document.
    void mainPageCommitted();
    // The main view's own page sent a message that was taken.
    void mainPageSpoke();
    // How long the pages of this app have to call ready() now.
    std::chrono::milliseconds readyTime() const;
    // The view's content process ended: the ready check no longer waits for
    // its page, and the default page replaces it.
    void pageProcessEnded(ZelkWebView& view);
    void showFallback(ZelkWebView& view, const std::string& reason);
    // A page that did not load shows the default; when that was for now
    // (the program was out of descriptors, say) the pages load again a few
    // times, each after a longer wait, until one gets ready.
    void pageFailedToLoad(ZelkWebView& view, const std::string& error, bool passing);
    // A view with no page and no scripts; the last load's key is void.
    void loadEmptyPage(ZelkWebView& view);
    // Nothing loads any more: no ready check, no waiters.
    void stop();

    bool pageReady() const { return m_pageReady; }
    // A ready main page ends the load's turn.
    void setPageReady(bool ready);
    // Whether the last load still waits for its turn.
    bool waitsForTurn() const { return m_waitsForTurn; }
    // The app's window came on screen: a load still waiting for its turn
    // starts, and until the load is over no hidden page starts loading.
    void windowShown();
    bool previewReady() const { return m_previewReady; }
    void setPreviewReady(bool ready) { m_previewReady = ready; }
    bool isShowingFallback() const { return m_isShowingFallback; }
    bool isShowingPreviewFallback() const { return m_isShowingPreviewFallback; }
    bool hasOverlay() const { return m_hasOverlay; }
    void addReadyWaiter(std::function<void()> waiter) { m_readyWaiters.push_back(std::move(waiter)); }
    void addPreviewWaiter(std::function<void()> waiter) { m_previewWaiters.push_back(std::move(waiter)); }
    void flushReadyWaiters();
    void flushPreviewWaiters();
    const std::vector<std::string>& jsErrors() const { return m_jsErrors.entries(); }
    void appendJSError(const std::string& error) { m_jsErrors.append(error); }
    // Errors appended since the last load, those dropped for room included.
    std::size_t jsErrorTotal() const { return m_jsErrors.entries().size() + m_jsErrors.droppedCount(); }
    std::int64_t errorCursor() const { return m_jsErrors.cursor(); }
    // Marks every error so far as reported.
    void markErrorsReported() { m_jsErrors.markReported(); }
    bool offlineApplied() const { return m_offlineApplied; }
    void setOfflineApplied(bool applied) { m_offlineApplied = applied; }

private:
    void beginLoad();
    // Whether the main page, not ready at its time, is one that starts
    // late rather than one that fails: its document committed only lately
    // or it is talking to the host. It gets more time then, up to a bound.
    std::optional<core::Duration> mainPageGrace() const;
    // The load's turn came: the ready time starts, and the files load once
    // the caches are cleared.
    void startPages();
    // The load is one the person waits for: no other load gets a turn
    // before it is over.
    void holdBackOtherLoads();
    void cachesCleared();
    void finishTurn();
    void loadOverlayFile();
    std::string appDefaultFile(const std::string& name) const;

    HTMLExperienceWindowController& m_controller;
    FilePoll& m_filePoll;
    bool m_pageReady = false;
    bool m_isShowingFallback = false;
    bool m_isShowingPreviewFallback = false;
    bool m_previewReady = false;
    bool m_hasOverlay = false;
    bool m_offlineApplied = false;
    bool m_waitingForOfflineRule = false;
    core::Timer m_readyTimeout;
    // Which load the cache clear asked for belongs to; whether it ended,
    // and whether the files wait for it.
    std::uint64_t m_loadSerial = 0;
    bool m_cachesCleared = false;
    bool m_filesWaitForClear = false;
    PageStarts::Turn m_turn = 0;
    bool m_waitsForTurn = false;
    bool m_holdsBack = false;
    core::WeakPtr<PageStarts> m_starts;
    core::Timer m_loadRetry;
    int m_loadRetries = 0;
    // The keys the main page the default replaced for missing its ready time
    // may hold (its commit may not have been seen yet).
    std::vector<std::string> m_lateReadyKeys;
    // The keys of the page brought back by its late call, until the next
    // default: its last calls are answered by the new load.
    std::vector<std::string> m_returningKeys;
    // When the ready time started, when the main page's document committed
    // since, and whether it spoke since.
    core::TimePoint m_readyStart {};
    std::optional<core::TimePoint> m_mainCommitted;
    bool m_mainSpoke = false;
    int m_readyTimeScale = 1;
    // The pages the armed ready check still waits for.
    bool m_checksMainPage = false;
    bool m_checksPreviewPage = false;
    std::vector<std::function<void()>> m_readyWaiters;
    std::vector<std::function<void()>> m_previewWaiters;
    PageErrorList m_jsErrors;

    core::WeakPtrFactory<PageLoader> m_weakFactory { this };
};

} // namespace host
