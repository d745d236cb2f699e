// The bare side of bench_first_launch: GTK and WebKitGTK alone, one window of
// the main window's size holding the main window's two pages side by side,
// each in a view made and filled as the program makes and fills its own. A
// page that says it has loaded is given the script of the optional file, if
// any (the chat's first-launch content), then asked for its next two frames;
// then a line on stderr tells that it is drawn, as the program's does.
// Usage: bench_first_launch_bare <chat.html> <sidebar.html> <width> <height> <sidebar width> [chat script]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char* kDrawnProbe = "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))); return true;";

struct Page {
    const char* name;    // what the line on stderr calls it
    const char* handler; // the message handler the page posts to
    WebKitWebView* view = nullptr;
    std::string filling; // evaluated once the page has loaded
    bool reported = false;
};

std::string readFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void drawnProbeFinished(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    auto* page = static_cast<Page*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        std::fprintf(stderr, "bare: the %s page's frames were not told: %s\n", page->name, error->message);
        g_error_free(error);
        return;
    }
    g_object_unref(value);
    std::fprintf(stderr, "bare: %s page drawn\n", page->name);
    std::fflush(stderr);
}

gboolean messageReceived(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) noexcept
{
    auto* page = static_cast<Page*>(data);
    JSCValue* reply_value = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, reply_value);
    g_object_unref(reply_value);
    JSCValue* action = jsc_value_object_get_property(value, "action");
    char* text = jsc_value_is_string(action) ? jsc_value_to_string(action) : nullptr;
    bool loaded = text && std::string(text) == "loaded";
    g_free(text);
    g_object_unref(action);
    if (loaded && !page->reported) {
        page->reported = true;
        if (!page->filling.empty())
            webkit_web_view_evaluate_javascript(page->view, page->filling.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        webkit_web_view_call_async_javascript_function(page->view, kDrawnProbe, -1, nullptr, nullptr, nullptr, nullptr,
            &drawnProbeFinished, page);
    }
    return TRUE;
}

void refuseScheme(WebKitURISchemeRequest* request, gpointer) noexcept
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "No such file.");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The settings the program gives every view of its own.
WebKitWebView* makeView(WebKitWebContext* context, Page& page)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        std::string identifier = webkit_feature_get_identifier(feature);
        if (identifier == "SharedWorker" || identifier == "ServiceWorkers")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    GdkRGBA clear = { 1, 1, 1, 0 };
    webkit_web_view_set_background_color(view, &clear);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, page.handler, nullptr);
    std::string signal = std::string("script-message-with-reply-received::") + page.handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&messageReceived), &page);
    page.view = view;
    return view;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s <chat.html> <sidebar.html> <width> <height> <sidebar width> [chat script]\n", argv[0]);
        return 2;
    }
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    std::string chatPage = readFile(argv[1]), sidebarPage = readFile(argv[2]);
    int width = std::atoi(argv[3]), height = std::atoi(argv[4]), sidebarWidth = std::atoi(argv[5]);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "zelk-app", &refuseScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zelk-app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zelk-app");

    Page chat { "chat", "personalize" }, sidebar { "sidebar", "sidebar" };
    if (argc == 7)
        chat.filling = readFile(argv[6]);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    GtkWidget* chatView = GTK_WIDGET(makeView(context, chat));
    GtkWidget* sidebarView = GTK_WIDGET(makeView(context, sidebar));
    gtk_widget_set_size_request(sidebarView, sidebarWidth, -1);
    gtk_paned_pack1(GTK_PANED(paned), sidebarView, FALSE, FALSE);
    gtk_paned_pack2(GTK_PANED(paned), chatView, TRUE, FALSE);
    gtk_paned_set_position(GTK_PANED(paned), sidebarWidth);
    gtk_container_add(GTK_CONTAINER(window), paned);

    // As the main window: centred in the work area, smaller when it would not fit there.
    GdkRectangle area { 0, 0, width, height };
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (monitor)
        gdk_monitor_get_workarea(monitor, &area);
    width = std::min(width, area.width);
    height = std::min(height, area.height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);

    webkit_web_view_load_html(chat.view, chatPage.c_str(), nullptr);
    webkit_web_view_load_html(sidebar.view, sidebarPage.c_str(), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
