#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "media/MediaCapture.h"
#include "media/MediaFamily.h"
#include "platform/gtk/DesktopPermissions.h"
#include "platform/gtk/GtkWebView.h"
#include "support/LogCapture.h"
#include "support/LoopbackListener.h"

#include <httplib.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
    // The loopback pages of the test load without the offline rule.
    void applyOfflineRule(Controller&) override { }
    bool mayLoadPages(const Controller&) const override { return true; }
};

// A page on another origin: alone, or as a frame that tells its parent.
class OtherOrigin {
public:
    OtherOrigin()
    {
        const std::string ask = "navigator.mediaDevices.getUserMedia({audio: true}).then(() => 'granted', (e) => e.name)";
        m_server.Get("/page", [ask](const httplib::Request&, httplib::Response& response) {
            response.set_content("<!doctype html><script>window.asked = " + ask + ";</script>", "text/html");
        });
        m_server.Get("/frame", [ask](const httplib::Request&, httplib::Response& response) {
            response.set_content("<!doctype html><script>(" + ask + ").then((r) => parent.postMessage(r, '*'));</script>", "text/html");
        });
        m_listener.emplace(m_server);
    }
    std::string url(const std::string& path) const { return m_listener->address() + path; }

private:
    httplib::Server m_server;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

// getUserMedia of a real app page, with WebKit's made-up camera and microphone.
struct MediaCapturePageTest : testing::Test {
    MediaCapturePageTest()
    {
        bridge::installBridge();
        media::installMediaFamily(bridge::BridgeDispatcher::shared());
        media::installCaptureDecisions();
        // Counts the requests that reach the decision.
        auto decide = host::HostServices::shared().decideCapture;
        host::HostServices::shared().decideCapture = [this, decide](Controller& controller, host::ZelkWebView& view,
                                                         const platform::CaptureRequest& request, std::function<void(bool)> answer) {
            ++decisions;
            decide(controller, view, request, std::move(answer));
        };
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        kind.id = "recorder";
    }
    ~MediaCapturePageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The app's controller, kept where the program keeps it.
    Controller* start(const std::string& body = "")
    {
        auto folder = desktop.home.path() / "apps" / "recorder";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << "<!doctype html><html><body>" << body << "<script>zelk.ready();</script></body></html>";
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "recorder");
        auto* view = dynamic_cast<platform::gtk::GtkWebView*>(&controller->webView().view());
        webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view->webKitView()), TRUE);
        controller->clearWebCache();
        // The engine holds a capture back until its page is on screen.
        controller->presentWindow();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s));
        auto* kept = controller.get();
        host::AppControllers::shared().addController("recorder", std::move(controller));
        return kept;
    }
    static json ask(Controller& controller, const std::string& call = "navigator.mediaDevices.getUserMedia({audio: true})")
    {
        return test::awaitedValueInPage(controller.webView().view(),
            call + ".then((stream) => stream.getAudioTracks().length + ' track', (e) => e.name + ': ' + e.message)");
    }

    // Enough short-lived objects that the page's engine collects its older ones too.
    static void collectGarbage(Controller& controller)
    {
        test::awaitedValueInPage(controller.webView().view(),
            "Promise.resolve((() => { let kept = []; for (let round = 0; round < 8; ++round) { kept = []; "
            "for (let i = 0; i < 400000; ++i) kept.push({ i, text: 'x' + i }); } return kept.length; })())");
    }

    test::DesktopEnvironment desktop { "app.zelkai.MediaCaptureTest",
        R"({"CFBundleIdentifier":"app.zelkai.MediaCaptureTest","CFBundleDisplayName":"ZelkAI"})" };
    registry::ZelkAIApps::Kind kind;
    int decisions = 0;
    test::LogCapture log;
};

// The page's own call, past the bridge's check, straight to the engine.
constexpr const char* kUnchecked = "MediaDevices.prototype.getUserMedia.call(navigator.mediaDevices, {audio: true})";

TEST_F(MediaCapturePageTest, TheMicrophoneFollowsItsSwitch)
{
    host::ExperienceSettings("recorder").setAppSetting("microphone", "on");
    auto controller = start();
    EXPECT_EQ(ask(*controller), "1 track");
    EXPECT_EQ(decisions, 1);

    host::ExperienceSettings("recorder").setAccess("microphone", false);
    // The engine's collections don't take the check away.
    collectGarbage(*controller);
    EXPECT_EQ(ask(*controller), "NotAllowedError: microphone is off for this app: ask with `ACCESS: microphone — why`");
    // Past the bridge's check, the engine asks again and is denied.
    EXPECT_EQ(ask(*controller, kUnchecked).get<std::string>().rfind("NotAllowedError", 0), 0u);
    EXPECT_EQ(decisions, 2);
    EXPECT_TRUE(log.contains("Brenthaw: recorder asked for the microphone without Access › microphone"));
}

TEST_F(MediaCapturePageTest, ACameraRequestSettlesAtOnceWithoutACameraOrWithoutAccess)
{
    // The test desktop has no video device.
    ASSERT_EQ(platform::gtk::DesktopPermissions::cameraAccess("/dev"), platform::gtk::DesktopPermissions::CameraAccess::NoDevice);
    struct Case {
        const char* name;
        bool access;
        std::string error;
    };
    const Case cases[] = {
        { "no camera", true, "NotFoundError" },
        { "camera off for the app", false, "NotAllowedError" },
    };
    host::ExperienceSettings("recorder").setAppSetting("camera", "on");
    auto controller = start();
    for (const auto& c : cases) {
        host::ExperienceSettings("recorder").setAccess("camera", c.access);
        auto answer = test::awaitedValueInPage(controller->webView().view(),
            "(() => { const from = performance.now(); return navigator.mediaDevices.getUserMedia({video: true}).then("
            "() => ({name: 'stream'}), (e) => ({name: e.name, ms: performance.now() - from})); })()");
        EXPECT_EQ(answer["name"], c.error) << c.name << ": " << answer;
        EXPECT_LT(answer.value("ms", 1e9), 2000) << c.name;
    }
}

TEST_F(MediaCapturePageTest, NothingIsCapturedInATest)
{
    host::ExperienceSettings("recorder").setAppSetting("microphone", "on");
    auto controller = start();
    EXPECT_EQ(ask(*controller), "1 track");
    // A test run starting ends the grant the page held.
    controller->armTest(std::nullopt);
    EXPECT_EQ(ask(*controller), "NotAllowedError: no microphone or camera in a test: the person tries it for real");
    EXPECT_EQ(ask(*controller, kUnchecked).get<std::string>().rfind("NotAllowedError", 0), 0u);
    EXPECT_EQ(controller->testLog(), std::vector<std::string>(2, "getUserMedia microphone: refused in a test (no microphone or camera in tests)"));
}

TEST_F(MediaCapturePageTest, OnlyTheAppsOwnPageCaptures)
{
    OtherOrigin other;
    host::ExperienceSettings("recorder").setAppSetting("microphone", "on");
    auto controller = start("<iframe src=\"" + other.url("/frame") + "\"></iframe>"
        + "<script>window.framed = new Promise((done) => addEventListener('message', (e) => done(e.data)));</script>");
    // A frame of another origin is refused by the engine, which never asks.
    EXPECT_EQ(test::awaitedValueInPage(controller->webView().view(), "window.framed"), "NotAllowedError");
    EXPECT_EQ(decisions, 0);

    // The view led elsewhere asks, and is denied.
    controller->webView().view().evaluateScript("location.href = '" + other.url("/page") + "'", nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->webView().view().documentURL() == other.url("/page"); }, 30s));
    EXPECT_EQ(test::awaitedValueInPage(controller->webView().view(), "window.asked"), "NotAllowedError");
    EXPECT_EQ(decisions, 1);
    EXPECT_TRUE(log.contains("Brenthaw: recorder denied the microphone to a page that is not the app's own"));
}

} // namespace
