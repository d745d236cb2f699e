#pragma once

#include "core/WeakPtr.h"
#include "host/CheckResult.h"
#include "host/TestDrive.h"
#include "host/TestDriving.h"
#include "registry/WindowStyle.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
struct Rect;
class Window;
} // namespace platform

namespace registry {
class ActivityOwner;
}

namespace host {

class AppScreenshots;
class ExperienceApp;
class PageLoader;
class ZelkWebView;

// The builder's test runs of an app: arming and expiry, the page check, key
// presses, typing and clicks in the main page, scripts in its pages and
// pretended copies. It owns the run's state (TestDrive).
class TestRun {
public:
    // What a test run needs of its app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        virtual bool isTornDown() const = 0;
        virtual void closeApp() = 0;
        virtual void reloadApp() = 0;
        // Whether the page loaded and its errors, which count as reported from now on.
        virtual CheckResult checkResultNow() = 0;
        // Shows the window for a launched check beside `beside`.
        virtual void placeForCheck(const platform::Rect& beside, bool takeKey) = 0;
        // The subsystems hear that a run began or ended.
        virtual void testRunStarted() = 0;
        virtual void testRunEnded() = 0;
        // Present while the background page runs.
        virtual ZelkWebView* backgroundWebView() const = 0;
        // The page of one of the app's surfaces by its id, if open.
        virtual ZelkWebView* surfacePage(const std::string& surfaceId) const = 0;
        // One event to the background page, the main page and each surface.
        virtual void sendAppEvent(const std::string& name, const nlohmann::json& detail) = 0;
    };

    // `owner` is the app as its access and id are known; the views are the
    // main, preview and overlay pages of its window.
    TestRun(Host& host, registry::ActivityOwner& owner, registry::WindowStyle style, ExperienceApp& app, PageLoader& pages,
        AppScreenshots& screenshots, ZelkWebView& mainView, ZelkWebView& previewView, ZelkWebView& overlayView);
    TestRun(const TestRun&) = delete;
    TestRun& operator=(const TestRun&) = delete;

    TestDrive& drive() { return m_drive; }
    const TestDrive& drive() const { return m_drive; }

    // A run lasts from armTest to endTest; each tool call keeps it 60 s more, and a
    // run left alone that long ends and closes the window.
    void armTest(std::optional<std::string> target);
    void endTest();
    // Ends a run that no key, click or script drives, and closes the window.
    void finishTestRun();
    // Reloads the app and answers whether it loaded and its errors; launched,
    // the window shows beside `beside` and the answer carries a picture of the
    // page. The completion runs exactly once, on the main loop, even when the
    // window goes away on the way.
    void checkPage(bool takeKey, bool launch, const platform::Rect& beside, std::function<void(CheckResult)> completion);
    // Keys, typing and clicks in the main page, in order; the completion gets
    // the problems met.
    void testPress(const std::vector<std::string>& entries, std::function<void(std::vector<std::string>)> completion);
    // Runs a script as an async function body in one page: a surface by its
    // id, else "main" (also with no target), "preview", "overlay" or "background".
    void testEval(const std::string& script, const std::optional<std::string>& target,
        std::function<void(std::string text, bool isError)> completion);
    // Pretends the person copied the text in another program; only during a run.
    void testCopy(const std::string& text);

private:
    using TestLog = std::shared_ptr<std::vector<std::string>>;
    using PressCompletion = std::function<void(std::vector<std::string>)>;

    void rearmTestExpiry();
    void testExpired();
    void answerCheckWithSnapshot(std::function<void(CheckResult)> completion);
    void runTestSteps(std::shared_ptr<const std::vector<TestStep>> steps, std::size_t index, TestLog log, PressCompletion completion);
    // A run of keys, clicks or a script counts a little after its last step.
    void windDownDriving();

    Host& m_host;
    registry::ActivityOwner& m_owner;
    registry::WindowStyle m_style;
    ExperienceApp& m_app;
    PageLoader& m_pages;
    AppScreenshots& m_screenshots;
    ZelkWebView& m_mainView;
    ZelkWebView& m_previewView;
    ZelkWebView& m_overlayView;
    TestDrive m_drive;
    core::WeakPtrFactory<TestRun> m_weakFactory { this };
};

} // namespace host
