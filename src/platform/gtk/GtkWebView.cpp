#include "platform/gtk/GtkWebView.h"

#include "core/Log.h"
#include "platform/ServedAppFile.h"
#include "platform/gtk/GObjectPtr.h"

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <cmath>
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string_view>
#include <utility>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {

namespace {

constexpr const char* kAppScheme = "zelk-app";

// Folder ↔ random host, for the whole process.
struct FolderHosts {
    std::mutex mutex;
    std::map<std::string, std::string> hostByFolder;
    std::map<std::string, std::filesystem::path> folderByHost;

    std::string hostFor(const std::filesystem::path& folder)
    {
        std::lock_guard lock(mutex);
        auto key = folder.lexically_normal().string();
        auto it = hostByFolder.find(key);
        if (it != hostByFolder.end())
            return it->second;
        std::random_device random;
        static const char digits[] = "0123456789abcdef";
        std::string host = "app-";
        for (int i = 0; i < 20; ++i)
            host += digits[random() % 16];
        hostByFolder[key] = host;
        folderByHost[host] = folder;
        return host;
    }

    std::optional<std::filesystem::path> folderFor(const std::string& host)
    {
        std::lock_guard lock(mutex);
        auto it = folderByHost.find(host);
        if (it == folderByHost.end())
            return std::nullopt;
        return it->second;
    }
};

FolderHosts& folderHosts()
{
    static FolderHosts hosts;
    return hosts;
}

std::string percentEncodePath(const std::string& path)
{
    char* escaped = g_uri_escape_string(path.c_str(), "/", FALSE);
    std::string result = escaped;
    g_free(escaped);
    return result;
}

// What a page that could not be opened for want of descriptors or memory
// fails with; such a load may work later.
constexpr const char* kPassingFailure = "The app's files can't be opened just now: the program is short of file descriptors or memory.";

void failRequest(WebKitURISchemeRequest* request, int code, const std::string& message)
{
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Files larger than this are read by a worker thread of their own, at most
// this many at once; WebKit takes the bytes from a pipe, without ever waiting.
constexpr std::uint64_t kWorkerServedSize = 4 * 1024 * 1024;
constexpr int kMostServingWorkers = 8;
constexpr int kServingPipeSize = 1024 * 1024;
std::atomic<int> g_servingWorkers { 0 };

// Copies the file into the pipe on a thread of its own, until its end, or
// until WebKit closes its end (a page that went away): that write fails,
// with no signal, and the thread ends.
void copyIntoPipe(int fileDescriptor, int pipeDescriptor, std::uint64_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    loff_t offset = 0;
    while (static_cast<std::uint64_t>(offset) < size) {
        auto moved = ::splice(fileDescriptor, &offset, pipeDescriptor, nullptr, kServingPipeSize, SPLICE_F_MOVE);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            break;
    }
    ::close(fileDescriptor);
    ::close(pipeDescriptor);
    // A SIGPIPE left pending for this thread goes with it.
    --g_servingWorkers;
}

// The stream WebKit reads a served file from: the file itself, or for a large
// one a pipe that a worker fills, so the main thread never reads the disk.
GObjectPtr<GInputStream> servedStream(core::ConfinedFile file)
{
    if (file.size() > kWorkerServedSize && ++g_servingWorkers <= kMostServingWorkers) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::fcntl(ends[1], F_SETPIPE_SZ, kServingPipeSize);
            ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
            auto size = file.size();
            std::thread(copyIntoPipe, file.release(), ends[1], size).detach();
            return GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(ends[0], TRUE));
        }
        --g_servingWorkers;
    } else if (file.size() > kWorkerServedSize) {
        --g_servingWorkers;
    }
    return GObjectPtr<GInputStream>::adopt(g_unix_input_stream_new(file.release(), TRUE));
}

// Serves a file of an app folder; nothing outside it, links included, and
// nothing the host keeps for itself. The file is streamed, a large one from
// a worker thread.
void serveAppFile(WebKitURISchemeRequest* request, gpointer) noexcept
{
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) {
        failRequest(request, G_IO_ERROR_INVALID_ARGUMENT, "Bad address");
        return;
    }
    std::string host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
    g_uri_unref(parsed);

    auto folder = folderHosts().folderFor(host);
    if (!folder) {
        failRequest(request, G_IO_ERROR_NOT_FOUND, "Unknown app");
        return;
    }
    errno = 0;
    auto file = openServedAppFile(*folder, path);
    if (!file.has_value() && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
        core::logLine("An app page's file could not be opened: " + file.error().message());
        failRequest(request, G_IO_ERROR_TOO_MANY_OPEN_FILES, kPassingFailure);
        return;
    }
    if (!file.has_value()) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(*folder / std::filesystem::path(path).relative_path(), ec)))
            core::logLine("An app page asked for a file that is not served: " + file.error().message());
        failRequest(request, G_IO_ERROR_NOT_FOUND, "Not found");
        return;
    }
    auto name = std::filesystem::path(path).filename();
    if (name.empty())
        name = "index.html";
    // The type from the name, and from the first bytes where the name says little.
    guchar head[4096];
    ssize_t headLength = ::pread(file.value().fd(), head, sizeof head, 0);
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), head, headLength > 0 ? static_cast<gsize>(headLength) : 0, &uncertain);
    gchar* mime = g_content_type_get_mime_type(type);
    std::string mimeType = mime ? mime : "application/octet-stream";
    auto extension = name.extension().string();
    if (extension == ".js" || extension == ".mjs")
        mimeType = "text/javascript";
    else if (extension == ".css")
        mimeType = "text/css";
    else if (extension == ".html" || extension == ".htm")
        mimeType = "text/html";
    g_free(mime);
    g_free(type);
    auto length = static_cast<gint64>(file.value().size());
    auto stream = servedStream(std::move(file).value());
    webkit_uri_scheme_request_finish(request, stream.get(), length, mimeType.c_str());
}

std::string valueToJSON(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value))
        return "null";
    char* json = jsc_value_to_json(value, 0);
    if (!json)
        return "null";
    std::string result = json;
    g_free(json);
    return result;
}

GVariant* jsonToVariant(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return g_variant_new_boolean(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return g_variant_new_double(value.get<double>());
    case nlohmann::json::value_t::string:
        return g_variant_new_string(value.get<std::string>().c_str());
    case nlohmann::json::value_t::array: {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("av"));
        for (const auto& item : value)
            g_variant_builder_add(&builder, "v", jsonToVariant(item));
        return g_variant_builder_end(&builder);
    }
    case nlohmann::json::value_t::object: {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
        for (const auto& [key, item] : value.items())
            g_variant_builder_add(&builder, "{sv}", key.c_str(), jsonToVariant(item));
        return g_variant_builder_end(&builder);
    }
    default:
        // GVariant has no null: an empty maybe reads as null in the page.
        return g_variant_new_maybe(G_VARIANT_TYPE_VARIANT, nullptr);
    }
}

class GtkScriptReply final : public ScriptReply {
public:
    GtkScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply))
        , m_context(GObjectPtr<JSCContext>::retain(context))
    {
    }
    ~GtkScriptReply() override
    {
        if (m_reply)
            reject("The message was not answered.");
    }
    void resolve(const std::string& valueJSON) override
    {
        if (!m_reply)
            return;
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(m_context.get(), valueJSON.c_str()));
        if (!value)
            value = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(m_context.get()));
        webkit_script_message_reply_return_value(m_reply, value.get());
        release();
    }
    void resolveText(std::string text) override
    {
        if (!m_reply)
            return;
        // From bytes, which takes plain ASCII as it is; from a C string, the
        // text would go through UTF-16 first.
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(m_context.get(), bytes));
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(m_reply, value.get());
        release();
    }
    void reject(const std::string& message) override
    {
        if (!m_reply)
            return;
        webkit_script_message_reply_return_error_message(m_reply, message.c_str());
        release();
    }

private:
    void release()
    {
        webkit_script_message_reply_unref(m_reply);
        m_reply = nullptr;
    }
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
};

// Carries a completion through a GIO callback; does nothing once the view is gone.
struct PendingCall {
    std::weak_ptr<bool> alive;
    WebView::ScriptCompletion completion;
};

void finishScript(GObject* source, GAsyncResult* result, gpointer data, bool isAsyncFunction) noexcept
{
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall*>(data));
    GErrorPtr error;
    auto value = GObjectPtr<JSCValue>::adopt(isAsyncFunction
            ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out())
            : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
    if (pending->alive.expired() || !pending->completion)
        return;
    if (error) {
        pending->completion(core::Error(error.message("The script failed.")));
        return;
    }
    pending->completion(valueToJSON(value.get()));
}

// This process's script engine only carries page messages, their replies and
// script results; pages run their scripts in their own processes. Without its
// compilers and WebAssembly it starts on about 1 MB less, and speed is no
// concern here. Its options can be set only before its first context exists
// (setting one after that crashes): the first view comes before any, as
// contexts come from views.
void limitScriptEngine()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* option : { JSC_OPTIONS_USE_JIT, "useWasm" })
            if (!jsc_options_set_boolean(option, FALSE))
                core::logLine(std::string("ZelkAI: the script engine kept its option ") + option);
    });
}

// Shared and service workers run beside the page rather than in it: their
// loads pass its content rules by, and one started while an app had Internet
// access would keep it once the access is turned off. Pages have neither.
void turnOffWorkersOutsidePages(WebKitSettings* settings)
{
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize index = 0; index < webkit_feature_list_get_length(features); ++index) {
        WebKitFeature* feature = webkit_feature_list_get(features, index);
        std::string_view identifier = webkit_feature_get_identifier(feature);
        if (identifier == "SharedWorker" || identifier == "ServiceWorkers")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
}

class GtkContentRuleList final : public ContentRuleList {
public:
    GtkContentRuleList(std::string identifier, WebKitUserContentFilter* filter)
        : m_identifier(std::move(identifier)), m_filter(filter) { }
    ~GtkContentRuleList() override { webkit_user_content_filter_unref(m_filter); }
    const std::string& identifier() const override { return m_identifier; }
    WebKitUserContentFilter* filter() const { return m_filter; }

private:
    std::string m_identifier;
    WebKitUserContentFilter* m_filter;
};

} // namespace

struct GtkWebView::Handler {
    GtkWebView* view;
    std::string name;
    MessageHandler callback;
    gulong signal = 0;
};

GtkWebView::GtkWebView(WebKitWebContext* context)
    : m_alive(std::make_shared<bool>(true))
{
    limitScriptEngine();
    m_contentManager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    m_view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW,
        "web-context", context, "user-content-manager", m_contentManager.get(), nullptr))));
    WebKitSettings* settings = webkit_web_view_get_settings(m_view.get());
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
    // A document always comes back through a new load, with the scripts of that
    // moment: one kept from before would hold what its scripts held then.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // getUserMedia exists; each capture is decided by the owner (permission-request).
    webkit_settings_set_enable_media_stream(settings, TRUE);
    turnOffWorkersOutsidePages(settings);

    g_signal_connect(m_view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept {
        auto* self = static_cast<GtkWebView*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            self->m_loadFailed = false;
            self->m_loadsAskedAtStart = self->m_loadsAsked;
        }
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(view);
            self->m_documentURL = uri ? uri : "";
            if (self->onLoadCommitted)
                self->onLoadCommitted();
        }
        if (event == WEBKIT_LOAD_FINISHED && !self->m_loadFailed && self->onLoadFinished)
            self->onLoadFinished();
    }), this);
    g_signal_connect(m_view.get(), "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkWebView*>(data);
        // A load replaced by another one is not a failure. WebKit reports
        // some replaced loads as interrupted rather than cancelled.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
            return FALSE;
        if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
            && self->m_loadsAsked != self->m_loadsAskedAtStart)
            return FALSE;
        self->m_loadFailed = true;
        std::string message = error && error->message ? error->message : "The page did not load.";
        auto failure = message == kPassingFailure ? LoadFailure::Passing : LoadFailure::Lasting;
        if (self->onLoadFailed)
            self->onLoadFailed(message, failure);
        return FALSE;
    }), this);
    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) noexcept -> gboolean {
        return static_cast<GtkWebView*>(data)->decidePolicy(decision, type);
    }), this);
    g_signal_connect(m_view.get(), "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer data) noexcept -> gboolean {
        return static_cast<GtkWebView*>(data)->permissionRequest(request);
    }), this);
    g_signal_connect(m_view.get(), "run-file-chooser", G_CALLBACK(+[](WebKitWebView*, WebKitFileChooserRequest* request, gpointer data) noexcept -> gboolean {
        return static_cast<GtkWebView*>(data)->fileChooser(request);
    }), this);
    // Drops: WebKit asks for the drag's data while the pointer moves over
    // the view and handles the drop itself; the file list is read on the way.
    g_signal_connect(m_view.get(), "drag-data-received", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) noexcept {
        static_cast<GtkWebView*>(self)->dragDataReceived(context, data);
    }), this);
    g_signal_connect(m_view.get(), "drag-drop", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer self) noexcept -> gboolean {
        static_cast<GtkWebView*>(self)->dragDropped(context, x, y);
        // WebKit's own handler runs next, so the page gets the drop too.
        return FALSE;
    }), this);
    g_signal_connect(m_view.get(), "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) noexcept {
        auto* self = static_cast<GtkWebView*>(data);
        self->m_documentURL.clear();
        if (self->onWebProcessTerminated)
            self->onWebProcessTerminated();
    }), this);
}

GtkWebView::~GtkWebView()
{
    *m_alive = false;
    for (auto& [name, handler] : m_handlers) {
        g_signal_handler_disconnect(m_contentManager.get(), handler->signal);
        webkit_user_content_manager_unregister_script_message_handler(m_contentManager.get(), name.c_str());
    }
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
    webkit_web_view_stop_loading(m_view.get());
    GtkWidget* widget = GTK_WIDGET(m_view.get());
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
}

GtkWidget* GtkWebView::widget() const
{
    return GTK_WIDGET(m_view.get());
}

void GtkWebView::focus()
{
    gtk_widget_grab_focus(widget());
}

void GtkWebView::endCapture()
{
    // Setting the state to none also drops the grants the page holds.
    webkit_web_view_set_camera_capture_state(m_view.get(), WEBKIT_MEDIA_CAPTURE_STATE_NONE);
    webkit_web_view_set_microphone_capture_state(m_view.get(), WEBKIT_MEDIA_CAPTURE_STATE_NONE);
}

void GtkWebView::terminateWebProcess()
{
    // "web-process-terminated" follows, as for a process that ended by itself.
    webkit_web_view_terminate_web_process(m_view.get());
}

namespace {

// The local files of a text/uri-list; other addresses are left out.
std::vector<std::filesystem::path> droppedFiles(GtkSelectionData* data)
{
    std::vector<std::filesystem::path> files;
    gchar** uris = gtk_selection_data_get_uris(data);
    if (!uris)
        return files;
    for (gchar** uri = uris; *uri; ++uri) {
        gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
        if (path)
            files.emplace_back(path);
        g_free(path);
    }
    g_strfreev(uris);
    return files;
}

} // namespace

void GtkWebView::dragDataReceived(GdkDragContext* context, GtkSelectionData* data)
{
    GdkAtom uriList = gdk_atom_intern_static_string("text/uri-list");
    if (!data || gtk_selection_data_get_target(data) != uriList || gtk_selection_data_get_length(data) < 0)
        return;
    m_drag = Drag { context, droppedFiles(data), m_drag && m_drag->context == context ? m_drag->dropPoint : std::nullopt };
    // A drop that came before its data is told now.
    if (m_drag->dropPoint)
        finishDrop();
}

void GtkWebView::dragDropped(GdkDragContext* context, int x, int y)
{
    Point point { static_cast<double>(x), static_cast<double>(y) };
    if (!m_drag || m_drag->context != context) {
        // Nothing read yet: the files come with the data WebKit asks for.
        m_drag = Drag { context, {}, point };
        return;
    }
    m_drag->dropPoint = point;
    finishDrop();
}

void GtkWebView::finishDrop()
{
    auto drag = std::move(*m_drag);
    m_drag.reset();
    if (onFilesDropped && !drag.files.empty())
        onFilesDropped(drag.files, *drag.dropPoint);
}

void GtkWebView::addUserScript(const UserScript& script)
{
    std::vector<const gchar*> allowList;
    for (const auto& pattern : script.allowList)
        allowList.push_back(pattern.c_str());
    allowList.push_back(nullptr);
    WebKitUserScript* userScript = webkit_user_script_new(script.source.c_str(),
        script.frames == InjectionFrames::All ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, script.allowList.empty() ? nullptr : allowList.data(), nullptr);
    webkit_user_content_manager_add_script(m_contentManager.get(), userScript);
    webkit_user_script_unref(userScript);
}

void GtkWebView::removeAllUserScripts()
{
    webkit_user_content_manager_remove_all_scripts(m_contentManager.get());
}

void GtkWebView::addScriptMessageHandler(const std::string& name, MessageHandler callback)
{
    removeScriptMessageHandler(name);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(m_contentManager.get(), name.c_str(), nullptr)) {
        core::logLine("ZelkAI: could not register the message handler " + name);
        return;
    }
    auto handler = std::make_unique<Handler>(Handler { this, name, std::move(callback), 0 });
    std::string signal = "script-message-with-reply-received::" + name;
    handler->signal = g_signal_connect(m_contentManager.get(), signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) noexcept -> gboolean {
            auto* handler = static_cast<Handler*>(data);
            auto scriptReply = std::make_unique<GtkScriptReply>(reply, jsc_value_get_context(value));
            auto callback = handler->callback;
            callback(ScriptMessage { handler->name, valueToJSON(value) }, std::move(scriptReply));
            return TRUE;
        }), handler.get());
    m_handlers[name] = std::move(handler);
}

void GtkWebView::removeScriptMessageHandler(const std::string& name)
{
    auto it = m_handlers.find(name);
    if (it == m_handlers.end())
        return;
    g_signal_handler_disconnect(m_contentManager.get(), it->second->signal);
    webkit_user_content_manager_unregister_script_message_handler(m_contentManager.get(), name.c_str());
    m_handlers.erase(it);
}

void GtkWebView::loadAppPage(const std::filesystem::path& folder, const std::string& relativePath)
{
    auto address = GtkWebViewFactory::appURL(folder, relativePath);
    ++m_loadsAsked;
    m_programLoadURL = address;
    webkit_web_view_load_uri(m_view.get(), address.c_str());
}

void GtkWebView::loadHTMLString(const std::string& html, const std::filesystem::path& baseFolder)
{
    std::string base = baseFolder.empty() ? std::string() : GtkWebViewFactory::appURL(baseFolder, "");
    ++m_loadsAsked;
    m_programLoadURL = base.empty() ? "about:blank" : base;
    webkit_web_view_load_html(m_view.get(), html.c_str(), base.empty() ? nullptr : base.c_str());
}

void GtkWebView::setDrawsBackground(bool draws)
{
    GdkRGBA color = { 1, 1, 1, draws ? 1.0 : 0.0 };
    webkit_web_view_set_background_color(m_view.get(), &color);
}

bool GtkWebView::decidePolicy(WebKitPolicyDecision* decision, int type)
{
    if (!decideNavigation)
        return false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return true;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return false;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    Navigation navigation;
    navigation.url = uri ? uri : "";
    switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        navigation.kind = NavigationKind::Link;
        break;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        navigation.kind = NavigationKind::FormSubmission;
        break;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        navigation.kind = NavigationKind::BackForward;
        break;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        navigation.kind = NavigationKind::Reload;
        break;
    default:
        // The load the program itself started last counts once; a script or
        // a drop that goes elsewhere is some other navigation.
        if (m_programLoadURL && navigation.url == *m_programLoadURL && !webkit_navigation_action_is_user_gesture(action)) {
            navigation.kind = NavigationKind::ProgramLoad;
            m_programLoadURL.reset();
        }
        break;
    }
    if (decideNavigation(navigation))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return true;
}

bool GtkWebView::fileChooser(WebKitFileChooserRequest* request)
{
    if (!runFileChooser)
        return false;
    FileChooserRequest wanted;
    wanted.multiple = webkit_file_chooser_request_get_select_multiple(request);
    if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
        for (; *types; ++types)
            wanted.mimeTypes.emplace_back(*types);
    g_object_ref(request);
    runFileChooser(wanted, [request, answered = std::make_shared<bool>(false)](std::vector<std::filesystem::path> files) {
        if (std::exchange(*answered, true))
            return;
        if (files.empty()) {
            webkit_file_chooser_request_cancel(request);
        } else {
            std::vector<std::string> paths;
            for (const auto& file : files)
                paths.push_back(file.string());
            std::vector<const gchar*> list;
            for (const auto& path : paths)
                list.push_back(path.c_str());
            list.push_back(nullptr);
            webkit_file_chooser_request_select_files(request, list.data());
        }
        g_object_unref(request);
    });
    return true;
}

namespace {

// A capture request waiting for its one answer; one never given is a denial.
struct PendingCapture {
    explicit PendingCapture(WebKitPermissionRequest* request)
        : request(WEBKIT_PERMISSION_REQUEST(g_object_ref(request)))
    {
    }
    ~PendingCapture()
    {
        answer(false);
        g_object_unref(request);
    }
    void answer(bool grant)
    {
        if (std::exchange(answered, true))
            return;
        if (grant)
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
    }
    WebKitPermissionRequest* request;
    bool answered = false;
};

} // namespace

bool GtkWebView::permissionRequest(WebKitPermissionRequest* request)
{
    // Other kinds of request keep the engine's own answer.
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request))
        return false;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    CaptureRequest wanted;
    wanted.camera = webkit_user_media_permission_is_for_video_device(media);
    wanted.microphone = webkit_user_media_permission_is_for_audio_device(media);
    auto pending = std::make_shared<PendingCapture>(request);
    if (!decideCapture) {
        pending->answer(false);
        return true;
    }
    decideCapture(wanted, [pending](bool grant) { pending->answer(grant); });
    return true;
}

void GtkWebView::reload()
{
    ++m_loadsAsked;
    webkit_web_view_reload(m_view.get());
}

void GtkWebView::stopLoading()
{
    webkit_web_view_stop_loading(m_view.get());
}

std::string GtkWebView::url() const
{
    const char* uri = webkit_web_view_get_uri(m_view.get());
    return uri ? uri : "";
}

void GtkWebView::evaluateScript(const std::string& script, ScriptCompletion completion)
{
    // WebKit brings the result back into this process as a script value
    // either way; without a completion it is dropped unread.
    auto* pending = completion ? new PendingCall { m_alive, std::move(completion) } : nullptr;
    GAsyncReadyCallback finished
        = +[](GObject* source, GAsyncResult* result, gpointer data) noexcept { finishScript(source, result, data, false); };
    webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
        nullptr, pending ? finished : nullptr, pending);
}

void GtkWebView::callAsyncFunction(const std::string& body, const std::string& argumentsJSON, ScriptCompletion completion)
{
    auto arguments = nlohmann::json::parse(argumentsJSON, nullptr, false);
    if (!arguments.is_object())
        arguments = nlohmann::json::object();
    GVariant* variant = jsonToVariant(arguments);
    auto* pending = new PendingCall { m_alive, std::move(completion) };
    webkit_web_view_call_async_javascript_function(m_view.get(), body.c_str(), static_cast<gssize>(body.size()), variant,
        nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept { finishScript(source, result, data, true); }, pending);
}

void GtkWebView::addContentRuleList(std::shared_ptr<ContentRuleList> list)
{
    auto* rules = dynamic_cast<GtkContentRuleList*>(list.get());
    if (rules)
        webkit_user_content_manager_add_filter(m_contentManager.get(), rules->filter());
}

void GtkWebView::removeAllContentRuleLists()
{
    webkit_user_content_manager_remove_all_filters(m_contentManager.get());
}

void GtkWebView::snapshot(std::function<void(core::Result<std::string>)> completion)
{
    auto* widget = GTK_WIDGET(m_view.get());
    Rect whole { 0, 0, static_cast<double>(gtk_widget_get_allocated_width(widget)),
        static_cast<double>(gtk_widget_get_allocated_height(widget)) };
    snapshotArea(whole, std::move(completion));
}

namespace {

// The area of the view's snapshot (in points) as a new surface of one pixel
// per point; null when the area is empty.
cairo_surface_t* cropToPoints(cairo_surface_t* snapshot, const Rect& area, int viewWidth)
{
    int width = static_cast<int>(area.width);
    int height = static_cast<int>(area.height);
    if (width <= 0 || height <= 0)
        return nullptr;
    // The snapshot has the display's pixels; undo its scale so that one unit is one pixel.
    cairo_surface_set_device_scale(snapshot, 1, 1);
    int pixels = cairo_image_surface_get_width(snapshot);
    double scale = viewWidth > 0 && pixels > 0 ? static_cast<double>(pixels) / viewWidth : 1;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, 1 / scale, 1 / scale);
    cairo_set_source_surface(cr, snapshot, -area.x * scale, -area.y * scale);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

} // namespace

void GtkWebView::snapshotArea(const Rect& area, std::function<void(core::Result<std::string>)> completion)
{
    struct Pending {
        std::weak_ptr<bool> alive;
        Rect area;
        int viewWidth;
        std::function<void(core::Result<std::string>)> completion;
    };
    auto* pending = new Pending { m_alive, area, gtk_widget_get_allocated_width(GTK_WIDGET(m_view.get())), std::move(completion) };
    webkit_web_view_get_snapshot(m_view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GErrorPtr error;
            cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out());
            if (pending->alive.expired()) {
                if (surface)
                    cairo_surface_destroy(surface);
                return;
            }
            if (!surface) {
                pending->completion(core::Error(error.message("No snapshot.")));
                return;
            }
            cairo_surface_t* cropped = cropToPoints(surface, pending->area, pending->viewWidth);
            cairo_surface_destroy(surface);
            if (!cropped) {
                pending->completion(core::Error("No snapshot: the area is empty."));
                return;
            }
            std::string png;
            auto status = cairo_surface_write_to_png_stream(cropped, +[](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
            }, &png);
            cairo_surface_destroy(cropped);
            if (status != CAIRO_STATUS_SUCCESS) {
                pending->completion(core::Error("No snapshot: the picture could not be written."));
                return;
            }
            pending->completion(std::move(png));
        }, pending);
}

GtkWebViewFactory::GtkWebViewFactory(std::filesystem::path filterStoreFolder)
    : m_filterStoreFolder(std::move(filterStoreFolder))
{
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    webkit_web_context_register_uri_scheme(m_context.get(), kAppScheme, &serveAppFile, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

GtkWebViewFactory::~GtkWebViewFactory() = default;

std::unique_ptr<WebView> GtkWebViewFactory::createWebView()
{
    return std::make_unique<GtkWebView>(m_context.get());
}

namespace {

// A realized GtkOffscreenWindow exactly the view's size, so the view's
// visible content is the whole picture.
class GtkOffscreenWebView final : public OffscreenWebView {
public:
    GtkOffscreenWebView(WebKitWebContext* context, double width, double height)
        : m_view(context)
    {
        webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(m_view.webKitView()), FALSE);
        m_window = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(m_window), m_view.widget());
        resize(width, height);
        gtk_widget_show_all(m_window);
    }
    ~GtkOffscreenWebView() override
    {
        gtk_container_remove(GTK_CONTAINER(m_window), m_view.widget());
        gtk_widget_destroy(m_window);
    }
    WebView& view() override { return m_view; }
    void resize(double width, double height) override
    {
        int w = std::max(1, static_cast<int>(std::lround(width)));
        int h = std::max(1, static_cast<int>(std::lround(height)));
        gtk_widget_set_size_request(m_view.widget(), w, h);
        gtk_window_resize(GTK_WINDOW(m_window), w, h);
    }

private:
    GtkWebView m_view;
    GtkWidget* m_window = nullptr;
};

} // namespace

std::unique_ptr<OffscreenWebView> GtkWebViewFactory::createOffscreenView(double width, double height)
{
    return std::make_unique<GtkOffscreenWebView>(m_context.get(), width, height);
}

std::string GtkWebViewFactory::appPageURL(const std::filesystem::path& folder, const std::string& relativePath) const
{
    return appURL(folder, relativePath);
}

void GtkWebViewFactory::clearCaches(std::function<void()> completion)
{
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(m_context.get());
    auto* pending = new std::function<void()>(std::move(completion));
    webkit_website_data_manager_clear(manager,
        static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<std::function<void()>> completion(static_cast<std::function<void()>*>(data));
            webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
            if (*completion)
                (*completion)();
        }, pending);
}

std::string GtkWebViewFactory::appURL(const std::filesystem::path& folder, const std::string& relativePath)
{
    std::string host = folderHosts().hostFor(folder);
    std::string path = relativePath;
    if (path.empty() || path[0] != '/')
        path = "/" + path;
    return std::string(kAppScheme) + "://" + host + percentEncodePath(path);
}

void GtkWebViewFactory::compileContentRuleList(const std::string& identifier, const std::string& rulesJSON,
    std::function<void(core::Result<std::shared_ptr<ContentRuleList>>)> completion)
{
    std::error_code ec;
    std::filesystem::create_directories(m_filterStoreFolder, ec);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(m_filterStoreFolder.c_str());
    GBytes* source = g_bytes_new(rulesJSON.data(), rulesJSON.size());
    struct Pending {
        std::string identifier;
        std::function<void(core::Result<std::shared_ptr<ContentRuleList>>)> completion;
    };
    auto* pending = new Pending { identifier, std::move(completion) };
    webkit_user_content_filter_store_save(store, identifier.c_str(), source, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            // The store lives as long as its save.
            auto store = GObjectPtr<GObject>::adopt(object);
            GErrorPtr error;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(object), result, error.out());
            if (!filter) {
                pending->completion(core::Error(error.message("The rule list did not compile.")));
                return;
            }
            pending->completion(std::shared_ptr<ContentRuleList>(std::make_shared<GtkContentRuleList>(pending->identifier, filter)));
        }, pending);
    g_bytes_unref(source);
}

} // namespace platform::gtk
