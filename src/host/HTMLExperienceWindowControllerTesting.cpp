// The builder's test runs of an app: arming and expiry, the page check, key
// presses, typing and clicks in the page, scripts in its pages and pretended copies.

#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppManifest.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

using namespace std::chrono_literals;

namespace host {

namespace {

constexpr auto kAfterKeyEvent = 60ms;
constexpr auto kAfterClick = 120ms;
// A drive, or a script run, still counts this long after its last step.
constexpr auto kDriveWindDown = 500ms;
constexpr auto kSnapshotDelay = 500ms;
constexpr auto kPersonActivityWindow = 2s;

constexpr const char* kWindowNotOpen = "The app's window is not open: call try first.";
constexpr const char* kWindowReplaced = "this app's window was replaced; try again";
constexpr const char* kNoBackground = "Error: this app has no background.js running";
constexpr const char* kCopyNotHeard = "copied: not heard (Access › Clipboard is off)";
constexpr const char* kClipboardKindPrefix = "clipboard";

core::EventLoop& loop()
{
    return core::env().loop();
}

// The check's completion, answered exactly once: when every copy is dropped
// unanswered (the ready waiters cleared by a tear-down, the controller gone,
// a snapshot lost with its view), it answers that the window was replaced,
// on a later turn.
std::function<void(CheckResult)> answeredOnce(std::function<void(CheckResult)> completion)
{
    struct Answer {
        Answer(std::function<void(CheckResult)> given, core::EventLoop& loop)
            : completion(std::move(given))
            , loop(loop)
        {
        }
        Answer(const Answer&) = delete;
        Answer& operator=(const Answer&) = delete;
        ~Answer()
        {
            if (completion)
                loop.post([completion = std::move(completion)] { completion(CheckResult { false, { kWindowReplaced }, std::nullopt }); });
        }
        std::function<void(CheckResult)> completion;
        core::EventLoop& loop;
    };
    auto answer = std::make_shared<Answer>(std::move(completion), loop());
    return [answer](CheckResult result) {
        if (auto completion = std::exchange(answer->completion, nullptr))
            completion(std::move(result));
    };
}

} // namespace

void HTMLExperienceWindowController::armTest(std::optional<std::string> target)
{
    if (target && target->empty())
        target.reset();
    m_testDrive.setTarget(std::move(target));
    m_testDrive.setTesting(true);
    m_app->testDidStart();
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.testRunStarted(*this); });
    m_testDrive.clearLog();
    m_testDrive.setClipboard(std::nullopt);
    m_testDrive.setAlone(false);
    rearmTestExpiry();
}

void HTMLExperienceWindowController::endTest()
{
    m_testDrive.cancelExpiry();
    if (!m_testDrive.isTesting())
        return;
    m_testDrive.setTesting(false);
    m_testDrive.clearLog();
    m_testDrive.clearLaunched();
    m_app->testDidEnd();
    HostServices::shared().notify([this](AppLifecycleObserver& observer) { observer.testRunEnded(*this); });
}

void HTMLExperienceWindowController::finishTestRun()
{
    if (!m_testDrive.isTesting() || m_testDrive.driving() > 0)
        return;
    endTest();
    closeApp();
}

void HTMLExperienceWindowController::rearmTestExpiry()
{
    if (!m_testDrive.isTesting())
        return;
    m_testDrive.armExpiry([weak = weakPtr()] {
        if (auto* self = weak.get())
            self->testExpired();
    });
}

void HTMLExperienceWindowController::testExpired()
{
    if (!m_testDrive.isTesting())
        return;
    endTest();
    closeApp();
}

bool HTMLExperienceWindowController::personActedRecently() const
{
    const auto& last = m_testDrive.isTesting() ? m_testDrive.lastPress() : m_lastPersonInput;
    return last && loop().now() - *last < kPersonActivityWindow;
}

// ---- The page check ----

void HTMLExperienceWindowController::checkPage(bool takeKey, bool launch, const platform::Rect& beside,
    std::function<void(CheckResult)> completion)
{
    if (m_isTornDown) {
        completion(CheckResult { false, { kWindowReplaced }, std::nullopt });
        return;
    }
    rearmTestExpiry();
    completion = answeredOnce(std::move(completion));
    if (!launch || m_style == Style::Flow) {
        reloadApp();
        if (m_pages.pageReady()) {
            completion(checkResultNow());
            return;
        }
        addReadyWaiter([weak = weakPtr(), completion = std::move(completion)] {
            if (auto* self = weak.get())
                completion(self->checkResultNow());
        });
        return;
    }
    placeForCheck(beside, takeKey);
    reloadApp();
    if (m_pages.pageReady()) {
        answerCheckWithSnapshot(std::move(completion));
        return;
    }
    addReadyWaiter([weak = weakPtr(), completion = std::move(completion)]() mutable {
        if (auto* self = weak.get())
            self->answerCheckWithSnapshot(std::move(completion));
    });
}

void HTMLExperienceWindowController::placeForCheck(const platform::Rect& beside, bool takeKey)
{
    hidePreview();
    m_previousApp.reset();
    m_app->reloadItems();

    // A window placed once keeps its place (a widget its saved frame): a check
    // would otherwise move it over the chat that tells how the check went.
    auto saved = m_hasBeenShown ? std::nullopt : savedWidgetFrame();
    if (saved)
        window().setFrame(*saved);
    auto screens = core::env().platform().screens();
    if (!screens.empty() && !saved && (m_style == Style::Popup || !m_hasBeenShown)) {
        const auto* screen = &screens.front();
        for (const auto& candidate : screens) {
            if (rectsIntersect(candidate.frame, beside)) {
                screen = &candidate;
                break;
            }
        }
        const auto& visible = screen->visibleFrame;
        platform::Point centre { visible.x + visible.width / 2, visible.y + visible.height / 2 };
        auto frame = initialFrame(centre);
        if (AppManifest::read(m_folder).position().mode == AppManifest::Position::Mode::Mouse)
            frame = frameBeside(frame.width, frame.height, beside, visible);
        window().setFrame(frame);
        m_preview->setSide(previewSideFor(frame, visible));
    }
    m_hasBeenShown = true;
    applyWindowTitle();
    window().show();
    if (takeKey)
        window().makeKey();
    startFilePolling();
    if (m_style == Style::Popup)
        installClickMonitors();
}

void HTMLExperienceWindowController::answerCheckWithSnapshot(std::function<void(CheckResult)> completion)
{
    loop().postDelayed(kSnapshotDelay, [weak = weakPtr(), completion = std::move(completion)] {
        auto* self = weak.get();
        if (!self) {
            completion(CheckResult { false, { kWindowReplaced }, std::nullopt });
            return;
        }
        self->snapshotWebView(*self->m_webView, [weak, completion](core::Result<std::string> png) {
            auto* self = weak.get();
            if (!self) {
                completion(CheckResult { false, { kWindowReplaced }, std::nullopt });
                return;
            }
            auto state = self->checkResultNow();
            std::optional<std::string> picture;
            if (png.has_value())
                picture = std::move(png).value();
            self->writeCheckScreenshot(picture, state.loaded, std::move(state.errors), completion);
        });
    });
}

// ---- Presses ----

void HTMLExperienceWindowController::testPress(const std::vector<std::string>& entries,
    std::function<void(std::vector<std::string>)> completion)
{
    rearmTestExpiry();
    if (!window().isVisible()) {
        completion({ kWindowNotOpen });
        return;
    }
    window().makeKey();
    m_pages.markErrorsReported();
    auto presses = parseTestPresses(entries);
    auto steps = std::make_shared<const std::vector<TestStep>>(std::move(presses.steps));
    auto log = std::make_shared<std::vector<std::string>>(std::move(presses.problems));
    m_testDrive.beginDriving();
    runTestSteps(std::move(steps), 0, std::move(log), std::move(completion));
}

void HTMLExperienceWindowController::runTestSteps(std::shared_ptr<const std::vector<TestStep>> steps, size_t index,
    TestLog log, PressCompletion completion)
{
    if (index >= steps->size()) {
        loop().postDelayed(kDriveWindDown, [weak = weakPtr()] {
            if (auto* self = weak.get())
                self->m_testDrive.endDriving();
        });
        completion(*log);
        return;
    }
    // The next step, or, once the controller is gone, the log so far.
    auto next = [weak = weakPtr(), steps, index, log, completion] {
        if (auto* self = weak.get())
            self->runTestSteps(steps, index + 1, log, completion);
        else
            completion(*log);
    };
    m_testDrive.notePress(loop().now());
    const auto& step = (*steps)[index];
    if (step.kind == TestStep::Kind::Key) {
        m_webView->view().sendSyntheticKey(step.key);
        loop().postDelayed(kAfterKeyEvent, std::move(next));
        return;
    }
    // The selector travels as an argument, never as script text.
    nlohmann::json arguments = { { "sel", step.selector } };
    m_webView->view().callAsyncFunction(kClickLocatorScript, arguments.dump(),
        [weak = weakPtr(), selector = step.selector, log, completion, next = std::move(next)](core::Result<std::string> result) {
            auto outcome = readClickResult(result, selector);
            auto* self = weak.get();
            if (!self) {
                completion(*log);
                return;
            }
            if (outcome.line)
                log->push_back(*outcome.line);
            if (outcome.point) {
                auto& view = self->m_webView->view();
                view.sendSyntheticClick(outcome.point->x, outcome.point->y, true);
                view.sendSyntheticClick(outcome.point->x, outcome.point->y, false);
            }
            loop().postDelayed(kAfterClick, next);
        });
}

// ---- Scripts and copies ----

void HTMLExperienceWindowController::testEval(const std::string& script, const std::optional<std::string>& target,
    std::function<void(std::string, bool)> completion)
{
    rearmTestExpiry();
    ZelkWebView* view = nullptr;
    if (target && !target->empty() && surfaceWebView)
        view = surfaceWebView(*target);
    if (!view) {
        if (!target || target->empty() || *target == "main") {
            view = m_webView.get();
        } else if (*target == "preview") {
            view = m_previewWebView.get();
        } else if (*target == "overlay") {
            view = m_overlayWebView.get();
        } else if (*target == "background") {
            view = m_backgroundWebView.get();
            if (!view) {
                completion(kNoBackground, true);
                return;
            }
        } else {
            completion("Error: no surface " + *target + " open", true);
            return;
        }
    }
    m_testDrive.beginDriving();
    view->view().callAsyncFunction(evalScriptBody(script), "{}",
        [weak = weakPtr(), completion = std::move(completion)](core::Result<std::string> result) {
            loop().postDelayed(kDriveWindDown, [weak] {
                if (auto* self = weak.get())
                    self->m_testDrive.endDriving();
            });
            auto answer = evalResultText(result);
            completion(answer.text, answer.isError);
        });
}

void HTMLExperienceWindowController::testCopy(const std::string& text)
{
    if (!m_testDrive.isTesting())
        return;
    rearmTestExpiry();
    m_app->pretendCopy(text);
    // The clipboard app hears the copy through its own hook.
    if (m_appId.rfind(kClipboardKindPrefix, 0) == 0)
        return;
    m_testDrive.setClipboard(text);
    if (hasAccess("clipboard"))
        sendAppEvent("copied", { { "kind", "text" } });
    else
        m_testDrive.appendLog(kCopyNotHeard);
}

} // namespace host
