#include "host/TestRun.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppScreenshots.h"
#include "host/ExperienceApp.h"
#include "host/PageLoader.h"
#include "host/ZelkWebView.h"
#include "platform/Window.h"
#include "registry/ActivityOwner.h"

#include <nlohmann/json.hpp>

#include <utility>

using namespace std::chrono_literals;

namespace host {

namespace {

constexpr auto kAfterKeyEvent = 60ms;
constexpr auto kAfterClick = 120ms;
// A drive, or a script run, still counts this long after its last step.
constexpr auto kDriveWindDown = 500ms;
constexpr auto kSnapshotDelay = 500ms;

constexpr const char* kWindowNotOpen = "The app's window is not open: call try first.";
constexpr const char* kWindowReplaced = "this app's window was replaced; try again";
constexpr const char* kNoBackground = "Error: this app has no background.js running";
constexpr const char* kCopyNotHeard = "copied: not heard (Access › Clipboard is off)";
constexpr const char* kClipboardKindPrefix = "clipboard";

core::EventLoop& loop()
{
    return core::env().loop();
}

CheckResult windowReplaced()
{
    return CheckResult { false, { kWindowReplaced }, std::nullopt };
}

// The check's completion, answered exactly once: when every copy is dropped
// unanswered (the ready waiters cleared by a tear-down, the window gone, a
// snapshot lost with its view), it answers that the window was replaced, on
// a later turn.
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
                loop.post([completion = std::move(completion)] { completion(windowReplaced()); });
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

TestRun::TestRun(Host& host, registry::ActivityOwner& owner, registry::WindowStyle style, ExperienceApp& app,
    PageLoader& pages, AppScreenshots& screenshots, ZelkWebView& mainView, ZelkWebView& previewView,
    ZelkWebView& overlayView)
    : m_host(host)
    , m_owner(owner)
    , m_style(style)
    , m_app(app)
    , m_pages(pages)
    , m_screenshots(screenshots)
    , m_mainView(mainView)
    , m_previewView(previewView)
    , m_overlayView(overlayView)
{
}

void TestRun::armTest(std::optional<std::string> target)
{
    if (target && target->empty())
        target.reset();
    m_drive.setTarget(std::move(target));
    m_drive.setTesting(true);
    m_app.beginTestSandbox();
    m_host.testRunStarted();
    m_drive.clearLog();
    m_drive.setClipboard(std::nullopt);
    m_drive.setAlone(false);
    m_drive.forgetPress();
    rearmTestExpiry();
}

void TestRun::endTest()
{
    m_drive.cancelExpiry();
    if (!m_drive.isTesting())
        return;
    m_drive.setTesting(false);
    m_drive.clearLog();
    m_drive.clearLaunched();
    m_app.endTestSandbox();
    m_host.testRunEnded();
}

void TestRun::finishTestRun()
{
    if (!m_drive.isTesting() || m_drive.driving() > 0)
        return;
    endTest();
    m_host.closeApp();
}

void TestRun::rearmTestExpiry()
{
    if (!m_drive.isTesting())
        return;
    m_drive.armExpiry([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->testExpired();
    });
}

void TestRun::testExpired()
{
    if (!m_drive.isTesting())
        return;
    endTest();
    m_host.closeApp();
}

void TestRun::windDownDriving()
{
    loop().postDelayed(kDriveWindDown, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->m_drive.endDriving();
    });
}

// ---- The page check ----

void TestRun::checkPage(bool takeKey, bool launch, const platform::Rect& beside,
    std::function<void(CheckResult)> completion)
{
    if (m_host.isTornDown()) {
        completion(windowReplaced());
        return;
    }
    rearmTestExpiry();
    completion = answeredOnce(std::move(completion));
    auto weak = m_weakFactory.makeWeakPtr();
    if (!launch || m_style == registry::WindowStyle::Flow) {
        m_host.reloadApp();
        if (m_pages.pageReady()) {
            completion(m_host.checkResultNow());
            return;
        }
        m_pages.addReadyWaiter([weak, completion = std::move(completion)] {
            if (auto* self = weak.get())
                completion(self->m_host.checkResultNow());
        });
        return;
    }
    m_host.placeForCheck(beside, takeKey);
    m_host.reloadApp();
    if (m_pages.pageReady()) {
        answerCheckWithSnapshot(std::move(completion));
        return;
    }
    m_pages.addReadyWaiter([weak, completion = std::move(completion)]() mutable {
        if (auto* self = weak.get())
            self->answerCheckWithSnapshot(std::move(completion));
    });
}

void TestRun::answerCheckWithSnapshot(std::function<void(CheckResult)> completion)
{
    loop().postDelayed(kSnapshotDelay, [weak = m_weakFactory.makeWeakPtr(), completion = std::move(completion)] {
        auto* self = weak.get();
        if (!self) {
            completion(windowReplaced());
            return;
        }
        self->m_mainView.view().snapshot([weak, completion](core::Result<std::string> png) {
            auto* self = weak.get();
            if (!self) {
                completion(windowReplaced());
                return;
            }
            auto state = self->m_host.checkResultNow();
            std::optional<std::string> picture;
            if (png.has_value())
                picture = std::move(png).value();
            self->m_screenshots.writeCheckScreenshot(picture, state.loaded, std::move(state.errors), completion);
        });
    });
}

// ---- Presses ----

void TestRun::testPress(const std::vector<std::string>& entries, std::function<void(std::vector<std::string>)> completion)
{
    rearmTestExpiry();
    auto& window = m_host.window();
    if (!window.isVisible()) {
        completion({ kWindowNotOpen });
        return;
    }
    window.makeKey();
    m_pages.markErrorsReported();
    auto presses = parseTestPresses(entries);
    auto steps = std::make_shared<const std::vector<TestStep>>(std::move(presses.steps));
    auto log = std::make_shared<std::vector<std::string>>(std::move(presses.problems));
    m_drive.beginDriving();
    runTestSteps(std::move(steps), 0, std::move(log), std::move(completion));
}

void TestRun::runTestSteps(std::shared_ptr<const std::vector<TestStep>> steps, std::size_t index, TestLog log,
    PressCompletion completion)
{
    if (index >= steps->size()) {
        windDownDriving();
        completion(*log);
        return;
    }
    auto weak = m_weakFactory.makeWeakPtr();
    // The next step, or, once the window is gone, the log so far.
    auto next = [weak, steps, index, log, completion] {
        if (auto* self = weak.get())
            self->runTestSteps(steps, index + 1, log, completion);
        else
            completion(*log);
    };
    m_drive.notePress(loop().now());
    const auto& step = (*steps)[index];
    if (step.kind == TestStep::Kind::Key) {
        m_mainView.view().sendSyntheticKey(step.key);
        loop().postDelayed(kAfterKeyEvent, std::move(next));
        return;
    }
    // The selector travels as an argument, never as script text.
    nlohmann::json arguments = { { "sel", step.selector } };
    m_mainView.view().callAsyncFunction(kClickLocatorScript, arguments.dump(),
        [weak, selector = step.selector, log, completion, next = std::move(next)](core::Result<std::string> result) {
            auto outcome = readClickResult(result, selector);
            auto* self = weak.get();
            if (!self) {
                completion(*log);
                return;
            }
            if (outcome.line)
                log->push_back(*outcome.line);
            if (outcome.point) {
                auto& view = self->m_mainView.view();
                view.sendSyntheticClick(outcome.point->x, outcome.point->y, true);
                view.sendSyntheticClick(outcome.point->x, outcome.point->y, false);
            }
            loop().postDelayed(kAfterClick, next);
        });
}

// ---- Scripts and copies ----

void TestRun::testEval(const std::string& script, const std::optional<std::string>& target,
    std::function<void(std::string, bool)> completion)
{
    rearmTestExpiry();
    ZelkWebView* view = nullptr;
    if (target && !target->empty())
        view = m_host.surfacePage(*target);
    if (!view) {
        if (!target || target->empty() || *target == "main") {
            view = &m_mainView;
        } else if (*target == "preview") {
            view = &m_previewView;
        } else if (*target == "overlay") {
            view = &m_overlayView;
        } else if (*target == "background") {
            view = m_host.backgroundWebView();
            if (!view) {
                completion(kNoBackground, true);
                return;
            }
        } else {
            completion("Error: no surface " + *target + " open", true);
            return;
        }
    }
    m_drive.beginDriving();
    view->view().callAsyncFunction(evalScriptBody(script), "{}",
        [weak = m_weakFactory.makeWeakPtr(), completion = std::move(completion)](core::Result<std::string> result) {
            if (auto* self = weak.get())
                self->windDownDriving();
            auto answer = evalResultText(result);
            completion(answer.text, answer.isError);
        });
}

void TestRun::testCopy(const std::string& text)
{
    if (!m_drive.isTesting())
        return;
    rearmTestExpiry();
    m_app.simulateCopy(text);
    // The clipboard app hears the copy through its own hook.
    if (m_owner.appId().rfind(kClipboardKindPrefix, 0) == 0)
        return;
    m_drive.setClipboard(text);
    if (m_owner.hasAccess("clipboard"))
        m_host.sendAppEvent("copied", { { "kind", "text" } });
    else
        m_drive.appendLog(kCopyNotHeard);
}

} // namespace host
