#pragma once

#include "core/Environment.h"
#include "core/Result.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "host/AppPlacement.h"
#include "host/AppPreview.h"
#include "host/AppScreenshots.h"
#include "host/CheckResult.h"
#include "host/ClipboardItem.h"
#include "host/FilePoll.h"
#include "host/PasteAndDrag.h"
#include "host/PageLoader.h"
#include "host/PopupClicks.h"
#include "host/ShippedDefaults.h"
#include "host/StateReports.h"
#include "host/TestRun.h"
#include "host/WindowInput.h"
#include "host/WorkOverlay.h"
#include "platform/Application.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ActivityOwner.h"
#include "registry/WindowStyle.h"
#include "registry/ZelkAIApps.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class NativeEvent;
enum class DragOperation;
struct DragItem;
class ScriptReply;
class Window;
struct MonitoredEvent;
struct ScriptMessage;
} // namespace platform

namespace host {

class AppFolderUpkeep;
class ExperienceApp;
class HTMLExperiencePanel;
class ZelkWebView;

// The one handle of a running app: its folder, the web views of index.html,
// preview.html, overlay.html and the background page with their window and
// panels, its app object, and its life (start, show, close, on and off, tear
// down). The loading of its pages, the upkeep of its folder, the file poll,
// the placement of its windows, the preview and test driving are parts it
// owns and fronts.
// Made once per app id; everything runs on the main thread.
class HTMLExperienceWindowController final : public registry::ActivityOwner,
                                                   private AppPlacement::Host,
                                                   private AppPreview::Host,
                                                   private WorkOverlay::Host,
                                                   private PasteAndDrag::Host,
                                                   private AppScreenshots::Host,
                                                   private TestRun::Host,
                                                   private StateReports::Host,
                                                   private WindowInput::Host,
                                                   private PopupClicks::Host {
public:
    using Style = registry::WindowStyle;

    // Builds the window of the style, the preview, overlay and background
    // panels, the main, preview and overlay web views and the app object.
    // Nothing is loaded or shown.
    HTMLExperienceWindowController(std::filesystem::path folder, Style style, const registry::ZelkAIApps::Kind& kind,
        std::string appId);
    ~HTMLExperienceWindowController() override;
    HTMLExperienceWindowController(const HTMLExperienceWindowController&) = delete;
    HTMLExperienceWindowController& operator=(const HTMLExperienceWindowController&) = delete;

    // registry::ActivityOwner
    std::filesystem::path folder() const override { return m_folder; }
    std::string appId() const override { return m_appId; }
    bool isTesting() const override { return m_testRun->drive().isTesting(); }
    void appendTestLog(const std::string& line) override { m_testRun->drive().appendLog(line); }
    bool hasAccess(const std::string& kind) const override;
    const void* notificationObject() const override { return this; }

    Style style() const { return m_style; }
    platform::Window& window() const override;
    HTMLExperiencePanel* windowPanel() const { return m_windowPanel.get(); }
    HTMLExperiencePanel& previewPanel() const { return *m_previewPanel; }
    HTMLExperiencePanel& overlayPanel() const { return *m_overlayPanel; }
    HTMLExperiencePanel& backgroundPanel() const { return *m_backgroundPanel; }
    ZelkWebView& webView() const { return *m_webView; }
    // The view holds one of the app's own pages, not a page it was led to.
    bool isAppPage(const ZelkWebView& view) const;
    ZelkWebView& previewWebView() const { return *m_previewWebView; }
    ZelkWebView& overlayWebView() const { return *m_overlayWebView; }
    // Present while the background page runs.
    ZelkWebView* backgroundWebView() const override { return m_backgroundWebView.get(); }
    void setBackgroundWebView(std::unique_ptr<ZelkWebView> view);
    ExperienceApp& app() const { return *m_app; }

    // Web views of every app page, surfaces included, come from here.
    enum class BecomesKey { No, Yes };
    enum class Bridge { No, Yes };
    enum class Throttling { Normal, Unthrottled };
    std::unique_ptr<ZelkWebView> makeWebView(platform::Window& container, BecomesKey becomesKey, Bridge bridge,
        Throttling throttling);
    // Gives the view a new page key and its scripts again; call before each load.
    // The main-frame scripts run only in documents of the app's folder.
    void installPageScripts(ZelkWebView& view);
    // A new document in the view: it holds the key only when it is the app's
    // own page, and the scripts get a new key for the next one.
    void pageCommitted(ZelkWebView& view);

    // Loads or reloads all pages: waits for the offline rule, applies it, resets
    // the readiness state, arms the ready check, clears the web caches and then
    // loads the page files.
    void clearWebCache();
    void scheduleReadyCheck();
    void loadPageFiles();
    void readyCheckFired();
    void showFallback(ZelkWebView& view, const std::string& reason);
    void navigationFailed(ZelkWebView& view, const std::string& error,
        platform::WebView::LoadFailure failure = platform::WebView::LoadFailure::Lasting);
    void webContentProcessDidTerminate(ZelkWebView& view);

    bool pageReady() const { return m_pages.pageReady(); }
    void setPageReady(bool ready) { m_pages.setPageReady(ready); }
    bool previewReady() const { return m_pages.previewReady(); }
    void setPreviewReady(bool ready) { m_pages.setPreviewReady(ready); }
    bool isShowingFallback() const { return m_pages.isShowingFallback(); }
    bool isShowingPreviewFallback() const { return m_pages.isShowingPreviewFallback(); }
    bool hasOverlay() const override { return m_pages.hasOverlay(); }
    // Run once, in order, when the page is ready or its ready time is over.
    void addReadyWaiter(std::function<void()> waiter) { m_pages.addReadyWaiter(std::move(waiter)); }
    void addPreviewWaiter(std::function<void()> waiter) { m_pages.addPreviewWaiter(std::move(waiter)); }
    void flushReadyWaiters() { m_pages.flushReadyWaiters(); }
    void flushPreviewWaiters() { m_pages.flushPreviewWaiters(); }
    const std::vector<std::string>& jsErrors() const { return m_pages.jsErrors(); }
    // Errors appended since the last load, those dropped for room included.
    std::size_t jsErrorTotal() const { return m_pages.jsErrorTotal(); }
    void appendJSError(const std::string& error) { m_pages.appendJSError(error); }
    std::int64_t errorCursor() const { return m_pages.errorCursor(); }

    // The reload of every start, show, file change and page check: the
    // offline rule, the background runner, the page state, the web caches and
    // then the page files.
    void reloadApp() override;
    // The file poll, every 0.5 s while the window is on screen: a change of
    // the folder's files since the last load reloads the app.
    void startFilePolling();
    void stopFilePolling();
    void filesChangedCheck();
    bool filesChangedSinceLoad() const;
    // The newest modification date below the folder, hidden items skipped; none
    // when there is no item or the folder cannot be read.
    static std::optional<std::filesystem::file_time_type> newestModificationDate(const std::filesystem::path& folder);

    // Makes sure the folder holds what the host needs before a start, a show
    // or a builder run: the folder, a page, a manifest, the support files and
    // the design update. Reports nothing. Git runs off the main thread;
    // `versionsRecorded` runs on the main loop once it is done.
    void ensureAppFolder(std::function<void()> versionsRecorded = {});
    // The app object's default files with their placeholders filled.
    DefaultFiles defaultAppFiles() const;
    // An untouched app takes the current default files as a design version;
    // a customised one that uses the design system keeps design version 1.
    void refreshDefaultDesign();
    void pinDesignVersion();
    // After the builder changed the app: a customised app that follows the
    // latest design keeps version 1, and ".support/system.css" is written for
    // the version its manifest names.
    void updateDesign();
    // A default file is untouched when it is missing or as the program shipped it.
    bool isUntouchedDefault(const std::string& fileName) const;
    bool allDefaultsUntouched() const;
    // The folder of the app's version repository: its project's, else its own.
    std::filesystem::path repositoryRoot() const;

    // Life of the app: started once after creation, shown and closed (hidden,
    // never destroyed) any number of times, torn down before it is dropped.
    // Prepares the folder, loads the pages and starts what runs in the
    // background; a widget that is on is shown once its page is ready.
    void startApp();
    // Shows the app at a screen point (normally the pointer's place), switching
    // it on first when it is off. A flow app shows nothing.
    void showApp(const platform::Point& point) override;
    // Hides the window and what hangs on it; the page gets "close".
    void closeApp() override;
    // Stops everything the app runs; it shows nothing any more.
    void tearDown();
    // The controller's half of switching the app on or off.
    void applyAppOnOff(bool on);
    // Notes the program and window the person came from; false when nothing changed.
    bool rememberPreviousApp() override;
    // Brings the window on screen, as its style does.
    void presentWindow();
    // The edit button of a window or popup, and its key twin Ctrl+K: opens
    // the app's chat in the main window, a popup hiding first.
    void editPressed() override;
    // "Edit " + the app's name + "  " + the keys; set again whenever the
    // window comes on screen, so a new name shows.
    std::string editButtonTip() const;
    void refreshEditButton();
    // The app's folder name inside its project; empty outside one or when
    // the app is the project folder itself.
    std::string appFolderName() const;
    // The window's delegate: closing only closes the app; a widget remembers its place.
    bool windowShouldClose() override;
    void windowDidMove() override;

    bool hasBeenShown() const { return m_placement->hasBeenShown(); }
    bool isTornDown() const override { return m_isTornDown; }
    const std::optional<platform::RunningApplication>& previousApp() const override { return m_previousApp; }
    platform::Window* previousWindow() const { return m_previousWindow.get(); }

    // Where the app's windows go and how they look; the part holds the place.
    AppPlacement& placement() const { return *m_placement; }
    std::optional<platform::Rect> savedWidgetFrame() const { return m_placement->savedWidgetFrame(); }
    void moveOverlayToMouseScreen() override { m_placement->moveOverlayToMouseScreen(); }
    std::vector<std::uint64_t> ownWindowNumbers() const { return m_placement->ownWindowNumbers(); }

    // The preview panel beside a cell of the main page; the part holds its state.
    AppPreview& previewPart() const { return *m_preview; }
    void showPreview(std::int64_t itemId, const platform::Rect& cell) { m_preview->showPreview(itemId, cell); }
    void placePreview(double width, double height, double cardHeight) { m_preview->placePreview(width, height, cardHeight); }
    void runPreviewAction(const std::string& name, const nlohmann::json& arguments) { m_preview->runPreviewAction(name, arguments); }
    void hidePreview() override { m_preview->hidePreview(); }
    const PreviewState& preview() const { return m_preview->state(); }
    void setPreviewSide(PreviewSide side) override { m_preview->setSide(side); }
    platform::Rect windowVisibleFrame() const override { return m_placement->windowVisibleFrame(); }

    // Page events: "zelk:<name>" in one page (the main page when none is given),
    // delivered only while that view holds one of the app's own pages.
    void sendPageEvent(const std::string& name, ZelkWebView* view = nullptr, std::function<void()> completion = {});
    void sendPageEvent(const std::string& name, const nlohmann::json& detail, ZelkWebView* view = nullptr,
        std::function<void()> completion = {});
    // Files the person dropped on one of the app's pages: "drop" to that page
    // with the descriptions of the first 500, each now the app's to use, and
    // the drop point. Nothing for a view that holds no page of the app.
    void deliverDroppedFiles(const std::vector<std::filesystem::path>& files, platform::Point point, ZelkWebView& view);
    // An event that tells where the pointer is: to the main page while the
    // window is on screen, with "cursor" {x, y} from the window's top left;
    // and to the overlay page, moved to the pointer's screen first, with
    // "cursor" in the overlay's coordinates. Nothing else gets it.
    void sendCursorEvent(const std::string& name, nlohmann::json detail);
    // One event to the background page, the main page and each surface, in that order.
    void sendAppEvent(const std::string& name, const nlohmann::json& detail) override;
    // The pages of the app's extra surfaces, as the surfaces service lists them.
    std::vector<ZelkWebView*> surfaceWebViews() const override;
    void pushTokens();

    bool internetAllowed() const;
    // Every web view of the app: main, preview, overlay, background and surfaces.
    std::vector<ZelkWebView*> pageViews() const;
    // Ends every capture of the app's pages; the next one is decided again.
    void endCapture();
    bool offlineApplied() const { return m_pages.offlineApplied(); }
    void setOfflineApplied(bool applied) { m_pages.setOfflineApplied(applied); }

    // A picture of the view's visible content as PNG bytes.
    void snapshotWebView(ZelkWebView& view, std::function<void(core::Result<std::string> png)> completion);
    // What ready() answers a visible app's main page; the input part keeps the modifiers.
    nlohmann::json currentModifiers() const;
    void noteModifierKeys(bool command, bool shift) { m_input->noteModifierKeys(command, shift); }
    CheckResult checkResultNow() override;
    // The picture of a page check and the person's screenshots; the part holds them.
    void writeCheckScreenshot(const std::optional<std::string>& png, bool loaded, std::vector<std::string> errors,
        const std::function<void(CheckResult)>& completion)
    {
        m_screenshots->writeCheckScreenshot(png, loaded, std::move(errors), completion);
    }
    void deliverScreenshot(const std::filesystem::path& source, std::chrono::system_clock::time_point date)
    {
        m_screenshots->deliverScreenshot(source, date);
    }

    bool pageIsEditing() const override { return m_pageIsEditing; }
    void setPageIsEditing(bool value) { m_pageIsEditing = value; }
    bool pageHasMultipleSelected() const override { return m_pageHasMultipleSelected; }
    void setPageHasMultipleSelected(bool value) { m_pageHasMultipleSelected = value; }

    void setTesting(bool testing) { m_testRun->drive().setTesting(testing); }
    // Counts the test runs begun so far: what one run keeps aside is told apart by it.
    std::uint64_t testRun() const { return m_testRun->drive().run(); }
    const std::vector<std::string>& testLog() const { return m_testRun->drive().log(); }
    const std::optional<std::string>& testTarget() const { return m_testRun->drive().target(); }
    void setTestTarget(std::optional<std::string> target) { m_testRun->drive().setTarget(std::move(target)); }
    const std::optional<std::string>& testClipboard() const { return m_testRun->drive().clipboard(); }
    void setTestClipboard(std::optional<std::string> text) { m_testRun->drive().setClipboard(std::move(text)); }

    // Builder test runs; the part holds their state.
    TestRun& testRunPart() const { return *m_testRun; }
    void armTest(std::optional<std::string> target) { m_testRun->armTest(std::move(target)); }
    void endTest() override { m_testRun->endTest(); }
    void finishTestRun() override { m_testRun->finishTestRun(); }
    void checkPage(bool takeKey, bool launch, const platform::Rect& beside, std::function<void(CheckResult)> completion)
    {
        m_testRun->checkPage(takeKey, launch, beside, std::move(completion));
    }
    void testPress(const std::vector<std::string>& entries, std::function<void(std::vector<std::string>)> completion)
    {
        m_testRun->testPress(entries, std::move(completion));
    }
    void testEval(const std::string& script, const std::optional<std::string>& target,
        std::function<void(std::string text, bool isError)> completion)
    {
        m_testRun->testEval(script, target, std::move(completion));
    }
    void testCopy(const std::string& text) { m_testRun->testCopy(text); }
    // The state report after a test action; the part makes it.
    StateReports& stateReports() const { return *m_reports; }
    using ReportCompletion = StateReports::ReportCompletion;
    void probePage(bool loaded, std::vector<std::string> errors, ReportCompletion completion)
    {
        m_reports->probePage(loaded, std::move(errors), std::move(completion));
    }
    void runDesignProbe(ZelkWebView& view, std::function<void(std::vector<std::string>)> completion)
    {
        m_reports->runDesignProbe(view, std::move(completion));
    }

    // The builder's step while it works on the app; the window shows a dim
    // and a pill with it over the page's surface while it is set.
    const std::optional<std::string>& workLabel() const { return m_workOverlay->label(); }
    void setWorkLabel(std::optional<std::string> label) { m_workOverlay->setLabel(std::move(label)); }
    void updateWorkOverlay() { m_workOverlay->update(); }
    void hideWorkOverlay() { m_workOverlay->hide(); }
    // The person acted in the last 2 s; during a run, the run's keys and clicks count instead.
    bool personActedRecently() const { return m_input->personActedRecently(); }
    int testDriving() const { return m_testRun->drive().driving(); }
    bool isTestAlone() const { return m_testRun->drive().isAlone(); }
    void setTestAlone(bool alone) { m_testRun->drive().setAlone(alone); }
    const std::vector<std::string>& testLaunched() const { return m_testRun->drive().launched(); }
    void appendTestLaunched(const std::string& what) { m_testRun->drive().appendLaunched(what); }
    // The page of one of the app's surfaces by its id, if open (attached by the surfaces service).
    std::function<ZelkWebView*(const std::string& surfaceId)> surfaceWebView;

    std::optional<std::int64_t> previewItemId() const { return m_preview->state().itemId(); }
    PreviewSide previewSide() const { return m_preview->state().side(); }

    // A page message from one of the app's views; only the view's own main
    // frame, showing the app's own page, may send it.
    void handleScriptMessage(ZelkWebView& sender, const platform::ScriptMessage& message,
        std::unique_ptr<platform::ScriptReply> reply);

    // Keyboard triggers and the person's input; the part keeps what it saw.
    WindowInput& input() const { return *m_input; }
    void handleShortcut(const FiredShortcut& shortcut) { m_input->handleShortcut(shortcut); }
    nlohmann::json frontmostAppInfo() const;
    bool isPersonActive() const { return m_input->isPersonActive(); }
    bool personActedWithin(core::Duration window) const { return m_input->personActedWithin(window); }
    const std::shared_ptr<const platform::NativeEvent>& lastMouseEvent() const override { return m_input->lastMouseEvent(); }
    // How small the page may be made.
    using ContentSize = AppPlacement::ContentSize;
    ContentSize minimumContentSize() const { return m_placement->minimumContentSize(); }

    // Paste and drag out of the window; the part holds their state.
    PasteAndDrag& pasteAndDrag() const { return *m_pasteAndDrag; }
    static ClipboardItem bridgeClipboardItem(const std::string& text) { return PasteAndDrag::bridgeClipboardItem(text); }
    static ClipboardItem imageClipboardItem(const std::string& imageData) { return PasteAndDrag::imageClipboardItem(imageData); }
    bool returnToPreviousApp() { return m_pasteAndDrag->returnToPreviousApp(); }
    bool hasPasteTarget() const { return m_pasteAndDrag->hasPasteTarget(); }
    void pasteIntoPreviousApp(const ClipboardItem& item, PasteboardWriter& writer) { m_pasteAndDrag->pasteIntoPreviousApp(item, writer); }
    void leaveForPaste(std::function<void()> pasteKeys) { m_pasteAndDrag->leaveForPaste(std::move(pasteKeys)); }
    bool beginDrag(ZelkWebView& sender, const platform::DragItem& item) { return m_pasteAndDrag->beginDrag(sender, item); }
    void dragEnded(const platform::Point& end, platform::DragOperation operation) { m_pasteAndDrag->dragEnded(end, operation); }

    core::WeakPtr<HTMLExperienceWindowController> weakPtr() const { return m_weakFactory.makeWeakPtr(); }

private:
    // AppPreview::Host
    void sendPreviewEvent(const std::string& name, const nlohmann::json* detail) override;
    // AppScreenshots::Host
    void sendOverlayEvent(const std::string& name, const nlohmann::json& detail) override;
    std::optional<std::string> reachableFileId(const std::filesystem::path& file) const override;
    // WorkOverlay::Host
    double cornerRadius() const override { return m_placement->cornerRadius(); }
    // AppPlacement::Host
    bool appHasContent() const override;
    std::vector<platform::Window*> surfaceWindows() const override;
    // WindowInput::Host
    void sendEventToPage(ZelkWebView& view, const std::string& name, const nlohmann::json& detail) override
    {
        sendPageEvent(name, detail, &view);
    }

    // A popup closes on a click outside it and its preview; the part watches.
    void installClickMonitors() { m_popupClicks->installClickMonitors(); }
    void removeClickMonitors() override { m_popupClicks->removeClickMonitors(); }

    // TestRun::Host
    void placeForCheck(const platform::Rect& beside, bool takeKey) override;
    void testRunStarted() override;
    void testRunEnded() override;
    ZelkWebView* surfacePage(const std::string& surfaceId) const override;

    // StateReports::Host
    const std::string& pageOrigin() const override;
    void deliverPageEvent(const std::string& script, ZelkWebView& view, std::function<void()> completion);
    void filesChanged();

    std::filesystem::path m_folder;
    mutable std::string m_pageOrigin; // the address prefix of the folder's pages
    std::string m_appId;
    Style m_style;
    std::unique_ptr<platform::Window> m_plainWindow;
    std::unique_ptr<HTMLExperiencePanel> m_windowPanel;
    std::unique_ptr<HTMLExperiencePanel> m_previewPanel;
    std::unique_ptr<HTMLExperiencePanel> m_overlayPanel;
    std::unique_ptr<HTMLExperiencePanel> m_backgroundPanel;
    std::unique_ptr<ZelkWebView> m_webView;
    std::unique_ptr<ZelkWebView> m_previewWebView;
    std::unique_ptr<ZelkWebView> m_overlayWebView;
    std::unique_ptr<ZelkWebView> m_backgroundWebView;
    std::unique_ptr<ExperienceApp> m_app;

    FilePoll m_filePoll;
    PageLoader m_pages;
    std::unique_ptr<AppFolderUpkeep> m_folderUpkeep;
    std::unique_ptr<AppPlacement> m_placement;
    std::unique_ptr<AppPreview> m_preview;
    std::unique_ptr<WorkOverlay> m_workOverlay;
    std::unique_ptr<AppScreenshots> m_screenshots;

    bool m_pageIsEditing = false;
    bool m_pageHasMultipleSelected = false;
    std::uint64_t m_themeObserver = 0;
    bool m_isTornDown = false;
    // Written by the app's life (noted when summoned, forgotten on close),
    // a test check (forgotten) and PasteAndDrag (used and forgotten).
    std::optional<platform::RunningApplication> m_previousApp;
    core::WeakPtr<platform::Window> m_previousWindow;
    std::unique_ptr<PasteAndDrag> m_pasteAndDrag;
    std::unique_ptr<TestRun> m_testRun;
    std::unique_ptr<StateReports> m_reports;
    std::unique_ptr<WindowInput> m_input;
    std::unique_ptr<PopupClicks> m_popupClicks;

    core::WeakPtrFactory<HTMLExperienceWindowController> m_weakFactory { this };
};

} // namespace host
