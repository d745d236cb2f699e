// A bare tray program with one page: a tray item with a two-entry menu and one
// window whose web view shows a page from a folder, served through a scheme
// of its own from an ephemeral web context, with the web settings the program
// gives its views. It is the baseline the resident-memory bench holds the
// program against. With a count of pages, that many more views load the same
// page, each in a window of its own that is not shown, as the program's apps
// at login (the quit bench's baseline). SIGTERM ends it as its Quit item does.
// Run: bench_bare_tray_program <folder> <title> [pages]

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kScheme = "bare-app";

std::string g_folder;

void serveFile(WebKitURISchemeRequest* request, gpointer) noexcept
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/")
        path = "/index.html";
    if (path.find("..") != std::string::npos) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents((g_folder + path).c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), "text/html");
    g_object_unref(stream);
}

void turnOffWorkers(WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        std::string identifier = webkit_feature_get_identifier(feature);
        if (identifier == "SharedWorker" || identifier == "ServiceWorkers")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

WebKitWebView* pageView(WebKitWebContext* context)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    turnOffWorkers(settings);
    return view;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <folder> <title>\n", argv[0]);
        return 2;
    }
    g_folder = argv[1];
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("Open");
    GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    g_signal_connect(quit, "activate", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(menu);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    AppIndicator* indicator = app_indicator_new("bare-tray-program", "applications-other", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    G_GNUC_END_IGNORE_DEPRECATIONS

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, kScheme, &serveFile, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    auto* view = pageView(context);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[2]);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    g_signal_connect_swapped(open, "activate", G_CALLBACK(gtk_window_present), window);
    const std::string page = std::string(kScheme) + "://page/index.html";
    webkit_web_view_load_uri(view, page.c_str());
    gtk_widget_show_all(window);
    int pages = argc > 3 ? std::atoi(argv[3]) : 0;
    for (int index = 0; index < pages; ++index) {
        auto* more = pageView(context);
        GtkWidget* hidden = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(hidden), 600, 500);
        gtk_container_add(GTK_CONTAINER(hidden), GTK_WIDGET(more));
        webkit_web_view_load_uri(more, page.c_str());
    }
    g_unix_signal_add(SIGTERM, +[](gpointer) noexcept -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);

    gtk_main();
    return 0;
}
