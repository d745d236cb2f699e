// What a page's script values cost the main process: the bare tray program's
// page (a tray item, one window, one web view), and then one of the ways a
// script value comes into this process: a message the page posts (with and
// without a reply), a script's result, an async function's result; and, for
// comparison, a message to the page's process that carries no script value
// (a user message, unanswered as no extension listens). Each case
// runs in a process of its own, rounds alternating, and reads the process's
// resident size (VmRSS) and how much of the script engine's library and of
// anonymous memory is resident after it sat idle.
// Options of this process's script engine can be set for a case
// (name=value, before any view exists), to see which ones shrink it.
// Run: bash scripts/with-desktop.sh build/bench/bench_script_value_memory [rounds] [case[:option=value,...] ...]
// (cases: none, message, message-reply, evaluate, evaluate-ignored, call-async, user-message)

#include "BenchSupport.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kScheme = "bare-app";
constexpr guint kIdleSeconds = 12;

// Answers the host when asked to (`?post=1`).
const std::string kPage = bench::notesPage(R"JS(const post = new URLSearchParams(location.search).get('post');
if (post && window.webkit && window.webkit.messageHandlers.bench) {
  const answer = window.webkit.messageHandlers.bench.postMessage({ kind: 'ready', items: [1, 2, 3], text: 'hello' });
  if (answer && answer.then) answer.then(value => { document.title = 'answered ' + JSON.stringify(value); });
})JS");

void serveFile(WebKitURISchemeRequest* request, gpointer) noexcept
{
    GInputStream* stream = g_memory_input_stream_new_from_data(kPage.data(), static_cast<gssize>(kPage.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kPage.size()), "text/html");
    g_object_unref(stream);
}

// Sizes in kB: the whole process and the parts that tell where it went.
struct Reading {
    long rss = 0;
    long engine = 0;    // libjavascriptcoregtk's mappings
    long webkit = 0;    // libwebkit2gtk's mappings
    long anonymous = 0; // anonymous mappings and the heap
};

Reading readOwnMemory()
{
    Reading reading;
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> reading.rss;
        status.ignore(1 << 12, '\n');
    }
    std::string current;
    bench::readSmaps("/proc/self/smaps", [&](const std::string& name, const std::string&) { current = name; },
        [&](std::string_view key, long size) {
            if (key != "Rss")
                return;
            if (current.find("libjavascriptcoregtk") != std::string::npos)
                reading.engine += size;
            else if (current.find("libwebkit2gtk") != std::string::npos)
                reading.webkit += size;
            else if (current.empty() || current == "[heap]")
                reading.anonymous += size;
        });
    return reading;
}

struct Case {
    std::string action;
    WebKitWebView* view = nullptr;
    bool started = false;
};

void measureLater()
{
    g_timeout_add_seconds(kIdleSeconds, [](gpointer) -> gboolean {
        auto reading = readOwnMemory();
        std::printf("%ld %ld %ld %ld\n", reading.rss, reading.engine, reading.webkit, reading.anonymous);
        std::fflush(stdout);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

void scriptFinished(GObject* source, GAsyncResult* result, gpointer asyncFunction) noexcept
{
    GError* error = nullptr;
    JSCValue* value = asyncFunction
        ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
        : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        g_free(jsc_value_to_json(value, 0));
        g_object_unref(value);
    } else {
        std::fprintf(stderr, "script failed: %s\n", error ? error->message : "?");
        g_clear_error(&error);
    }
    measureLater();
}

void pageLoaded(Case& test)
{
    if (test.started)
        return;
    test.started = true;
    const char* script = "({ kind: 'result', items: [1, 2, 3], text: document.title })";
    if (test.action == "evaluate") {
        webkit_web_view_evaluate_javascript(test.view, script, -1, nullptr, nullptr, nullptr, scriptFinished, nullptr);
    } else if (test.action == "evaluate-ignored") {
        webkit_web_view_evaluate_javascript(test.view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        measureLater();
    } else if (test.action == "call-async") {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&builder, "{sv}", "n", g_variant_new_double(2));
        webkit_web_view_call_async_javascript_function(test.view, "return { n: n * 2, title: document.title };", -1,
            g_variant_builder_end(&builder), nullptr, nullptr, nullptr, scriptFinished, GINT_TO_POINTER(1));
    } else if (test.action == "user-message") {
        // A message to the page's web process, with no script value on this
        // side: the transport a web process extension would answer.
        WebKitUserMessage* message = webkit_user_message_new("bench.ping", g_variant_new_string(R"({"kind": "ping"})"));
        webkit_web_view_send_message_to_page(test.view, message, nullptr, +[](GObject* source, GAsyncResult* result, gpointer) noexcept {
            GError* error = nullptr;
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (reply)
                g_object_unref(reply);
            g_clear_error(&error);
            measureLater();
        }, nullptr);
    } else if (test.action == "none") {
        measureLater();
    }
    // The message cases measure once their message has come.
}

int runCase(const std::string& action, const std::vector<std::pair<std::string, std::string>>& options, int argc, char** argv)
{
    for (const auto& [name, value] : options) {
        bool set = false;
        if (value == "true" || value == "false")
            set = jsc_options_set_boolean(name.c_str(), value == "true");
        else if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0])))
            set = jsc_options_set_uint(name.c_str(), static_cast<guint>(std::stoul(value)))
                || jsc_options_set_size(name.c_str(), std::stoul(value)) || jsc_options_set_double(name.c_str(), std::stod(value));
        else
            set = jsc_options_set_string(name.c_str(), value.c_str());
        if (!set) {
            std::fprintf(stderr, "no such engine option: %s\n", name.c_str());
            return 2;
        }
    }
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);

    GtkWidget* menu = gtk_menu_new();
    GtkWidget* open = gtk_menu_item_new_with_label("Open");
    GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
    gtk_widget_show_all(menu);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    AppIndicator* indicator = app_indicator_new("script-value-memory", "applications-other", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    G_GNUC_END_IGNORE_DEPRECATIONS

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, kScheme, &serveFile, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    static Case test;
    test.action = action;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    bool posts = action == "message" || action == "message-reply";
    if (action == "message") {
        webkit_user_content_manager_register_script_message_handler(content, "bench");
        g_signal_connect(content, "script-message-received::bench", G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) noexcept {
            g_free(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
            measureLater();
        }), nullptr);
    } else if (action == "message-reply") {
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::bench",
            G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) noexcept -> gboolean {
                g_free(jsc_value_to_json(value, 0));
                JSCValue* answer = jsc_value_new_from_json(jsc_value_get_context(value), R"({"ok": true, "items": [1, 2]})");
                webkit_script_message_reply_return_value(reply, answer);
                g_object_unref(answer);
                measureLater();
                return TRUE;
            }), nullptr);
    }
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    test.view = view;
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) noexcept {
        if (event == WEBKIT_LOAD_FINISHED)
            pageLoaded(test);
    }), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Notes 1");
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 500);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, (std::string(kScheme) + "://page/index.html" + (posts ? "?post=1" : "")).c_str());
    gtk_widget_show_all(window);
    // A case that never reaches its measure ends here.
    g_timeout_add_seconds(90, [](gpointer) -> gboolean {
        std::fprintf(stderr, "the case did not finish\n");
        std::exit(1);
    }, nullptr);
    gtk_main();
    return 0;
}

// "case" or "case:name=value,name=value".
struct Variant {
    std::string label;
    std::string action;
    std::vector<std::pair<std::string, std::string>> options;
};

Variant parseVariant(const std::string& text)
{
    Variant variant { text, text.substr(0, text.find(':')), {} };
    if (auto colon = text.find(':'); colon != std::string::npos) {
        std::stringstream list(text.substr(colon + 1));
        std::string option;
        while (std::getline(list, option, ','))
            if (auto equals = option.find('='); equals != std::string::npos)
                variant.options.emplace_back(option.substr(0, equals), option.substr(equals + 1));
    }
    return variant;
}

bool runChild(const char* self, const std::string& variant, Reading& reading)
{
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::string flag = "--case";
    std::vector<char*> argv { const_cast<char*>(self), flag.data(), const_cast<char*>(variant.c_str()), nullptr };
    pid_t pid = 0;
    bool started = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string output;
    char buffer[256];
    ssize_t length;
    while (started && (length = read(ends[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<size_t>(length));
    close(ends[0]);
    int status = 0;
    if (started)
        waitpid(pid, &status, 0);
    std::istringstream line(output);
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0
        && static_cast<bool>(line >> reading.rss >> reading.engine >> reading.webkit >> reading.anonymous);
}

double median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2] / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--case") == 0) {
        auto variant = parseVariant(argv[2]);
        int childArgc = 1;
        return runCase(variant.action, variant.options, childArgc, argv);
    }
    int rounds = 3;
    std::vector<std::string> variants;
    for (int index = 1; index < argc; ++index) {
        if (std::isdigit(static_cast<unsigned char>(argv[index][0])))
            rounds = std::max(1, std::atoi(argv[index]));
        else
            variants.emplace_back(argv[index]);
    }
    if (variants.empty())
        variants = { "none", "message", "message-reply", "evaluate", "evaluate-ignored", "call-async", "user-message" };
    std::map<std::string, std::vector<Reading>> readings;
    for (int round = 0; round < rounds; ++round) {
        for (const auto& variant : variants) {
            Reading reading;
            if (!runChild(argv[0], variant, reading)) {
                std::fprintf(stderr, "%s failed\n", variant.c_str());
                return 1;
            }
            readings[variant].push_back(reading);
            std::fprintf(stderr, "round %d %-40s VmRSS %6.1f MB  engine %5.1f MB\n", round + 1, variant.c_str(), reading.rss / 1024.0,
                reading.engine / 1024.0);
        }
    }
    std::printf("medians of %d rounds (MB; \"more\" is VmRSS beside the first case):\n", rounds);
    std::printf("  %-40s %8s %8s %8s %8s %8s\n", "case", "VmRSS", "more", "engine", "webkit", "anon");
    double first = 0;
    for (const auto& variant : variants) {
        std::vector<long> rss, engine, webkit, anonymous;
        for (const auto& reading : readings[variant]) {
            rss.push_back(reading.rss);
            engine.push_back(reading.engine);
            webkit.push_back(reading.webkit);
            anonymous.push_back(reading.anonymous);
        }
        if (variant == variants.front())
            first = median(rss);
        std::printf("  %-40s %8.1f %+8.1f %8.1f %8.1f %8.1f\n", variant.c_str(), median(rss), median(rss) - first, median(engine),
            median(webkit), median(anonymous));
    }
    return 0;
}
