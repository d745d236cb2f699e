#include "core/UserDefaults.h"
#include "integration/AlertFixture.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/Messages.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/fake/FakeDesktopApps.h"
#include "support/BackendStub.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

// Last: the X headers' macros would rewrite the test framework's names.
#include <gdk/gdkx.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using mainwindow::PersonalizeWindowController;

constexpr const char* kMessages = "/functions/v1/messages";
constexpr const char* kFeedback = "/functions/v1/feedback";

std::string information(const std::string& host)
{
    return json { { "CFBundleIdentifier", "app.zelkai.MessagesAndFeedbackTest" }, { "CFBundleDisplayName", "ZelkAI" },
        { "CFBundleShortVersionString", "0.1.0" }, { "BackendHost", host }, { "BackendPublishableKey", "sb_publishable_test" } }
        .dump();
}

// The X window of the window an alert is kept above; 0 without one.
std::uint64_t transientParent(GtkWidget* alert)
{
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(alert));
    return parent ? gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(parent))) : 0;
}

// The first widget of this type inside the alert; null when there is none.
GtkWidget* partOf(GtkWidget* widget, GType type)
{
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type))
        return widget;
    if (!GTK_IS_CONTAINER(widget))
        return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = partOf(GTK_WIDGET(child->data), type);
    g_list_free(children);
    return found;
}

// The real main window and its sidebar, with the maker's backend on the
// loopback address and links opened in a recording opener.
struct MessagesAndFeedbackTest : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        desktop.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        online::Messages::shared().setLinkOpener(opener);
        PersonalizeWindowController::showMainWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller().sidebar().loaded(); }, 30s)) << "the sidebar never said it loaded";
    }

    PersonalizeWindowController& controller() { return PersonalizeWindowController::shared(); }
    std::string inSidebar(const std::string& script) { return test::evaluateInPage(controller().sidebar().webView(), script); }
    bool sidebarShows(const std::string& expression, const json& value)
    {
        return test::runMainLoopUntil([&] { return inSidebar(expression) == value.dump(); }, 20s);
    }
    void fetch()
    {
        bool done = false;
        online::Messages::shared().fetchMessages([&] { done = true; });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return done; }, 20s));
    }
    std::vector<test::BackendStub::Request> requestsTo(const std::string& path)
    {
        std::vector<test::BackendStub::Request> found;
        for (auto& request : backend.requests())
            if (request.path == path)
                found.push_back(std::move(request));
        return found;
    }
    void xdotool(const std::vector<std::string>& arguments) { ASSERT_TRUE(test::xdotool(arguments)); }

    test::BackendStub backend;
    test::DesktopEnvironment desktop { "app.zelkai.MessagesAndFeedbackTest", information(backend.host()) };
    platform::fake::FakeDesktopApps opener;
};

TEST_F(MessagesAndFeedbackTest, ASidebarMessageShowsActsAndOnceClosedNeverReturns)
{
    backend.reply(kMessages, { 200, json { { "messages",
                                              { { { "id", "news-1" }, { "placement", "sidebar" }, { "title", "<b>New</b> in town" },
                                                    { "body", "Read <i>all</i> about it" }, { "priority", 2 },
                                                    { "action", { { "kind", "open_link" }, { "label", "Read" }, { "url", "https://example.com/news" } } } },
                                                  { { "id", "tip-2" }, { "placement", "sidebar" }, { "title", "A tip" } } } } }
                                        .dump() });
    fetch();
    // The card holds the backend's texts as they were written, none of them markup.
    ASSERT_TRUE(sidebarShows("document.querySelector('#note .c-title')?.textContent ?? null", "<b>New</b> in town"));
    EXPECT_EQ(inSidebar("document.querySelector('#note .c-body').textContent"), json("Read <i>all</i> about it").dump());
    EXPECT_EQ(inSidebar("document.querySelectorAll('#note b, #note i').length"), "0");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return desktop.defaults.value(online::Messages::kShownKey) == json::array({ "news-1" }); }, 10s));

    // Its button opens the link and the next message takes its place.
    inSidebar("document.querySelector('#note .c-act').click(), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !opener.opened.empty(); }, 10s));
    EXPECT_EQ(opener.opened[0].link, "https://example.com/news");
    ASSERT_TRUE(sidebarShows("document.querySelector('#note .c-title')?.textContent ?? null", "A tip"));
    EXPECT_EQ(inSidebar("document.querySelector('#note .c-act')"), "null");

    // Closed, it is gone, and after a restart the backend's same list shows nothing.
    inSidebar("document.querySelector('#note .c-close').click(), true");
    ASSERT_TRUE(sidebarShows("document.getElementById('note').hidden", true));
    desktop.defaults.flush();
    core::UserDefaults stored(desktop.loop, desktop.defaults.file());
    EXPECT_EQ(stored.value(online::Messages::kDoneKey), json::array({ "news-1", "tip-2" }));
    online::Messages::shared().setMessages({});
    fetch();
    EXPECT_EQ(online::Messages::shared().messages().size(), 2u);
    EXPECT_TRUE(sidebarShows("document.getElementById('note').hidden", true));
}

TEST_F(MessagesAndFeedbackTest, FeedbackTypedInTheAlertReachesTheMakerAndIsThanked)
{
    backend.reply(kFeedback, { 200, "{}" });
    inSidebar("document.getElementById('account').click(), true");
    inSidebar("[...document.querySelectorAll('#accountMenu .a-item')].find((i) => i.textContent === 'Send Feedback\\u2026').click(), true");
    GtkWidget* alert = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (alert = test::alertSaying("Send feedback")) != nullptr && gtk_widget_get_mapped(alert); }, 20s));
    EXPECT_EQ(transientParent(alert), controller().window().windowNumber());
    auto xid = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(alert)));
    xdotool({ "windowactivate", "--sync", xid });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_window_is_active(GTK_WINDOW(alert)); }, 10s));

    // The note in the box that has the keys, a second line included; then a
    // click into the address field, the address, and Return sends.
    xdotool({ "type", "--delay", "30", "  Love the notes app" });
    xdotool({ "key", "--delay", "30", "Return" });
    xdotool({ "type", "--delay", "30", "and the sidebar" });
    GtkWidget* field = partOf(alert, GTK_TYPE_ENTRY);
    ASSERT_NE(field, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(gtk_widget_translate_coordinates(field, alert, 20, gtk_widget_get_allocated_height(field) / 2, &x, &y));
    xdotool({ "mousemove", "--window", xid, std::to_string(x), std::to_string(y), "click", "1" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gtk_widget_has_focus(field); }, 10s)) << "the click never reached the field";
    xdotool({ "type", "--delay", "30", " me@example.com " });
    xdotool({ "key", "--delay", "30", "Return" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !requestsTo(kFeedback).empty(); }, 20s)) << "nothing reached the backend";
    auto body = json::parse(requestsTo(kFeedback)[0].body);
    EXPECT_EQ(body["kind"], "feedback");
    EXPECT_EQ(body["text"], "Love the notes app\nand the sidebar");
    EXPECT_EQ(body["email"], "me@example.com");
    EXPECT_EQ(body["app_version"], "0.1.0");
    EXPECT_TRUE(body["context"].contains("claude_code"));
    EXPECT_TRUE(body["context"].contains("app_key"));

    GtkWidget* thanks = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (thanks = test::alertSaying("Thank you")) != nullptr; }, 20s));
    EXPECT_EQ(transientParent(thanks), controller().window().windowNumber());
    gtk_dialog_response(GTK_DIALOG(thanks), GTK_RESPONSE_DELETE_EVENT);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::alertSaying("Thank you") == nullptr; }, 10s));
}

} // namespace
