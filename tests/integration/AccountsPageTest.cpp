#include "bridge/BridgeDispatcher.h"
#include "recognition/GreyBitmap.h"
#include "clipboard/OCRService.h"
#include "connections/AccountsFamily.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/AlertFixture.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "support/LoopbackListener.h"
#include "support/TestFiles.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>

// Last: the X headers' macros would rewrite the test framework's names.
#include <gdk/gdkx.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using Controller = host::HTMLExperienceWindowController;

const std::string kBundle = "app.zelkai.AccountsPageTest";

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

// The text drawn in the window, read from a picture of it at twice its size.
std::string textOnScreen(GtkWidget* window, const std::string& keepAs)
{
    GdkWindow* drawn = gtk_widget_get_window(window);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn));
    if (!shot)
        return "";
    GdkPixbuf* larger = gdk_pixbuf_scale_simple(shot, gdk_pixbuf_get_width(shot) * 2, gdk_pixbuf_get_height(shot) * 2, GDK_INTERP_BILINEAR);
    gchar* bytes = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(larger, &bytes, &size, "png", nullptr, nullptr);
    std::string png(bytes ? bytes : "", size);
    g_free(bytes);
    g_object_unref(larger);
    g_object_unref(shot);
    if (!keepAs.empty())
        test::writeFile(keepAs, png);
    auto bitmap = recognition::GreyBitmap::fromImageData(png);
    auto text = bitmap ? clipboard::OCRService::recognizeBitmap(*bitmap).value_or("") : "";
    // Lines as the alert wrapped them, read as one.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// A service on the loopback address that answers with the key it was sent.
struct EchoService {
    EchoService()
    {
        server.Get("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(json { { "key", request.get_header_value("X-Weather-Key") }, { "city", request.get_param_value("city") },
                                     { "host", request.get_header_value("Host") } }
                                     .dump(),
                "application/json");
        });
        listener.emplace(server);
    }
    httplib::Server server;
    std::optional<test::LoopbackListener> listener;
};

// A real page in WebKitGTK connects a service with a key typed into the real
// GTK alert; the key lands in the desktop keyring and the page calls the
// service without ever seeing it.
struct AccountsPageTest : testing::Test, test::DesktopEnvironment {
    AccountsPageTest()
        : DesktopEnvironment(kBundle, R"({"CFBundleIdentifier":")" + kBundle + R"(","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "notes";
        bridge::installBridge();
        connections::installAccountsFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
    }
    ~AccountsPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
    }

    registry::ZelkAIApps::Kind kind;
    test::TestKeyring keyring;
    EchoService echo;
};

TEST_F(AccountsPageTest, AKeyTypedIntoTheAlertIsKeptAndAddedToTheAppsRequests)
{
    auto folder = home.path() / "apps" / "notes";
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><body><script>
window.connect = async (host) => zelk.accounts.connect('weather', {name: 'Weather', hosts: [host], header: 'X-Weather-Key', prefix: '',
  help: 'Your key is on the Weather account page.'});
window.use = async (address, otherPort) => ({
  list: await zelk.accounts.list(),
  fetched: await zelk.accounts.fetch('weather', address, {headers: {Accept: 'application/json', Host: 'evil.example'}}),
  elsewhere: await zelk.accounts.fetch('weather', 'https://example.com/echo').catch(error => error.message),
  otherPort: await zelk.accounts.fetch('weather', 'http://127.0.0.1:' + otherPort + '/echo').catch(error => error.message),
  forgotten: await zelk.accounts.disconnect('Weather'),
  after: await zelk.accounts.list(),
});
zelk.ready();
</script></body></html>)HTML");
    host::ExperienceSettings("notes").setAppSetting("name", std::string("Forecast"));
    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s)) << "the page never became ready";

    auto connected = std::make_shared<std::optional<core::Result<std::string>>>();
    const std::string place = "127.0.0.1:" + std::to_string(echo.listener->port());
    controller.webView().view().callAsyncFunction("return JSON.stringify(await window.connect(host));", json { { "host", place } }.dump(),
        [connected](core::Result<std::string> result) { *connected = std::move(result); });
    GtkWidget* alert = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (alert = test::alertSaying("Forecast wants to connect to Weather")) && gtk_widget_get_mapped(alert); }, 20s));
    gchar* informative = nullptr;
    g_object_get(alert, "secondary-text", &informative, nullptr);
    EXPECT_EQ(std::string(informative ? informative : ""),
        "Your key is on the Weather account page.\n\nIt's kept in this computer's keyring. The app never sees it: only " + place
            + " receives it. The service's own answers can still show it to the app.");
    g_free(informative);

    // What the person sees names where the key goes. It is read once GTK has
    // painted the alert: a reading takes seconds on a busy machine, and the
    // main loop turns only once between readings, too seldom for a paint.
    bool painted = false;
    gulong paints = g_signal_connect_after(alert, "draw",
        G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return FALSE;
        }),
        &painted);
    gtk_widget_queue_draw(alert);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return painted; }, 20s)) << "the alert was never painted";
    g_signal_handler_disconnect(alert, paints);
    const char* keep = std::getenv("ZELKAI_SCREENSHOT");
    std::string seen;
    test::runMainLoopUntil([&] {
        seen = textOnScreen(alert, keep ? std::string(keep) + "-paste-key.png" : "");
        return seen.find(place + " receives it") != std::string::npos;
    }, 20s);
    EXPECT_NE(seen.find(place + " receives it"), std::string::npos) << seen;

    auto xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(alert)));
    ASSERT_TRUE(test::xdotool({ "windowactivate", "--sync", xid }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(alert)); }, 10s));
    ASSERT_TRUE(test::xdotool({ "type", "--delay", "30", "  wk-live-42  " }));
    ASSERT_TRUE(test::xdotool({ "key", "--delay", "30", "Return" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return connected->has_value(); }, 20s)) << "the connect call never settled";
    ASSERT_TRUE((*connected)->has_value()) << (*connected)->error().message();
    EXPECT_EQ(json::parse(json::parse((*connected)->value()).get<std::string>()), json::parse(R"({"provider":"weather","name":"Weather"})"));

    auto stored = test::TestKeyring::secretTool({ "lookup", "service", kBundle + ".connections", "account", "weather" });
    ASSERT_TRUE(stored);
    EXPECT_EQ(json::parse(*stored).value("token", ""), "wk-live-42");
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), R"({"weather":"weather"})");
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("accounts"), "on");

    auto used = test::awaitedValueInPage(controller.webView().view(), "window.use('" + echo.listener->address() + "/echo?city=Oslo', "
            + std::to_string(echo.listener->port() + 1) + ")");
    ASSERT_TRUE(used.contains("list")) << used;
    ASSERT_EQ(used["list"].size(), 1u) << used;
    EXPECT_EQ(used["list"][0]["provider"], "weather");
    EXPECT_EQ(used["list"][0]["name"], "Weather");
    EXPECT_TRUE(used["list"][0]["since"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(used["fetched"]["status"], 200) << used;
    // The page's Host field stays behind: the key goes to the allowed place only, at its port only.
    EXPECT_EQ(used["fetched"]["body"], json({ { "key", "•••" }, { "city", "Oslo" }, { "host", place } })) << used;
    EXPECT_EQ(used["elsewhere"], "Weather's key only goes to " + place + ", over https");
    EXPECT_EQ(used["otherPort"], "Weather's key goes to 127.0.0.1 only at port " + std::to_string(echo.listener->port()) + ", not "
            + std::to_string(echo.listener->port() + 1));
    EXPECT_EQ(used["forgotten"], true);
    EXPECT_EQ(used["after"], json::array());
    EXPECT_TRUE(test::TestKeyring::secretTool({ "lookup", "service", kBundle + ".connections", "account", "weather" }).has_value());
}

} // namespace
