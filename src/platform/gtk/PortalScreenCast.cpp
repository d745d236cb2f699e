#include "platform/gtk/PortalScreenCast.h"

#include "core/Log.h"
#include "platform/gtk/PortalRequest.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

namespace platform::gtk {

namespace {

using portal::kResponseCancelled;
using portal::kSession;
using portal::nextToken;

constexpr const char* kPortal = portal::kName;
constexpr const char* kPortalPath = portal::kPath;
constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

constexpr std::uint32_t kMonitor = 1;
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kCursorEmbedded = 2;
constexpr std::uint32_t kCursorMetadata = 4;
// The choice is kept while the person doesn't take it back.
constexpr std::uint32_t kPersistUntilRevoked = 2;

// A D-Bus error the portal's absence gives, rather than its failure.
bool portalMissing(const GError* error)
{
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
}

} // namespace

PortalScreenCast::PortalScreenCast(bool showsCursor, std::string restoreToken)
    : m_showsCursor(showsCursor)
    , m_restoreToken(std::move(restoreToken))
    , m_cancellable(g_cancellable_new())
    , m_request(std::make_unique<PortalRequest>([this](std::uint32_t code, GVariant* results) { responded(m_step, code, results); },
          [this](const GError* error) { callFailed(error); }))
{
}

PortalScreenCast::~PortalScreenCast()
{
    if (m_idle)
        g_source_remove(m_idle);
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    m_request->stop();
    if (m_bus && !m_session.empty())
        g_dbus_connection_call(m_bus, kPortal, m_session.c_str(), kSession, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr, nullptr);
    if (m_stream.fd >= 0)
        close(m_stream.fd);
    if (m_bus)
        g_object_unref(m_bus);
}

std::optional<PortalScreenCast::Crop> PortalScreenCast::cropOf(const Stream& stream, int x, int y, int width, int height, double scale)
{
    if (!stream.width || !stream.height || width < 1 || height < 1)
        return std::nullopt;
    if (scale <= 0)
        scale = 1;
    // The frames are in pixels; the portal tells the monitor's place and size
    // in the desktop's coordinates.
    auto pixels = [scale](int value) { return static_cast<int>(std::lround(value * scale)); };
    int left = x - pixels(stream.x.value_or(0));
    int top = y - pixels(stream.y.value_or(0));
    int right = pixels(*stream.width) - left - width;
    int bottom = pixels(*stream.height) - top - height;
    if (left < 0 || top < 0 || right < 0 || bottom < 0)
        return std::nullopt;
    return Crop { left, top, right, bottom };
}

void PortalScreenCast::start(std::function<void(const Answer&)> done)
{
    m_done = std::move(done);
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_bus) {
        core::logLine(std::string("Screen capture: no session bus: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        // No bus, no portal: the desktop shares nothing.
        m_idle = g_idle_add(
            [](gpointer data) noexcept -> gboolean {
                auto* self = static_cast<PortalScreenCast*>(data);
                self->m_idle = 0;
                self->finish(Outcome::Refused, "no session bus");
                return G_SOURCE_REMOVE;
            },
            this);
        return;
    }
    auto token = nextToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(nextToken().c_str()));
    request(Step::CreateSession, "CreateSession", g_variant_new("(a{sv})", &options), token);
}

void PortalScreenCast::request(Step step, const char* method, GVariant* parameters, const std::string& token)
{
    m_step = step;
    m_request->send(m_bus, kScreenCast, method, parameters, token, m_cancellable);
}

void PortalScreenCast::callFailed(const GError* error)
{
    std::string message = error ? error->message : "the portal did not answer";
    core::logLine("Screen capture: the desktop portal: " + message);
    finish(portalMissing(error) ? Outcome::Refused : Outcome::Failed, message);
}

void PortalScreenCast::responded(Step step, std::uint32_t code, GVariant* results)
{
    if (code != 0) {
        finish(code == kResponseCancelled ? Outcome::Refused : Outcome::Failed,
            code == kResponseCancelled ? "the person cancelled"
                                        : "it could not share the screen; an X11 session records it, and so does a desktop whose "
                                          "portal shares a screen drawn without a graphics card");
        return;
    }
    switch (step) {
    case Step::CreateSession: {
        const char* session = nullptr;
        if (!g_variant_lookup(results, "session_handle", "&s", &session) || !session) {
            finish(Outcome::Failed, "the portal named no session");
            return;
        }
        m_session = session;
        // Which cursor modes the portal has decides how the pointer is shown.
        g_dbus_connection_call(m_bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kScreenCast, "AvailableCursorModes"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
            m_cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
                GError* error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                    g_error_free(error);
                    return;
                }
                g_clear_error(&error);
                std::uint32_t modes = 0;
                if (reply) {
                    GVariant* value = nullptr;
                    g_variant_get(reply, "(v)", &value);
                    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
                        modes = g_variant_get_uint32(value);
                    if (value)
                        g_variant_unref(value);
                    g_variant_unref(reply);
                }
                static_cast<PortalScreenCast*>(data)->selectSources(modes);
            },
            this);
        return;
    }
    case Step::SelectSources: {
        auto token = nextToken();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        request(Step::Start, "Start", g_variant_new("(osa{sv})", m_session.c_str(), "", &options), token);
        return;
    }
    case Step::Start: {
        const char* restore = nullptr;
        if (g_variant_lookup(results, "restore_token", "&s", &restore) && restore)
            m_newRestoreToken = restore;
        GVariant* streams = g_variant_lookup_value(results, "streams", G_VARIANT_TYPE("a(ua{sv})"));
        if (!streams || g_variant_n_children(streams) == 0) {
            if (streams)
                g_variant_unref(streams);
            finish(Outcome::Refused, "the portal shared no screen");
            return;
        }
        GVariant* properties = nullptr;
        g_variant_get_child(streams, 0, "(u@a{sv})", &m_stream.node, &properties);
        int first = 0, second = 0;
        if (g_variant_lookup(properties, "position", "(ii)", &first, &second)) {
            m_stream.x = first;
            m_stream.y = second;
        }
        if (g_variant_lookup(properties, "size", "(ii)", &first, &second)) {
            m_stream.width = first;
            m_stream.height = second;
        }
        g_variant_unref(properties);
        g_variant_unref(streams);
        openRemote();
        return;
    }
    }
}

void PortalScreenCast::selectSources(std::uint32_t cursorModes)
{
    // The pointer sent beside the frames tells where it is over every
    // window; it is drawn into the frames here when it is to be shown.
    std::uint32_t cursor = 0;
    if (cursorModes & kCursorMetadata)
        cursor = kCursorMetadata;
    else if (m_showsCursor && (cursorModes & kCursorEmbedded))
        cursor = kCursorEmbedded;
    else if (cursorModes & kCursorHidden)
        cursor = kCursorHidden;
    m_stream.cursorInFrames = cursor == kCursorEmbedded;
    m_stream.cursorMetadata = cursor == kCursorMetadata;
    auto token = nextToken();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kMonitor));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (cursor)
        g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(cursor));
    g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
    if (!m_restoreToken.empty())
        g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(m_restoreToken.c_str()));
    request(Step::SelectSources, "SelectSources", g_variant_new("(oa{sv})", m_session.c_str(), &options), token);
}

void PortalScreenCast::openRemote()
{
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_call_with_unix_fd_list(m_bus, kPortal, kPortalPath, kScreenCast, "OpenPipeWireRemote",
        g_variant_new("(oa{sv})", m_session.c_str(), &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        m_cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            GError* error = nullptr;
            GUnixFDList* fds = nullptr;
            GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            auto* self = static_cast<PortalScreenCast*>(data);
            int fd = -1;
            if (reply && fds) {
                gint32 index = -1;
                g_variant_get(reply, "(h)", &index);
                fd = g_unix_fd_list_get(fds, index, &error);
            }
            std::string message = error ? error->message : "the portal gave no PipeWire connection";
            g_clear_error(&error);
            if (reply)
                g_variant_unref(reply);
            if (fds)
                g_object_unref(fds);
            if (fd < 0) {
                self->finish(Outcome::Failed, message);
                return;
            }
            self->m_stream.fd = fd;
            self->finish(Outcome::Shared);
        },
        this);
}

void PortalScreenCast::finish(Outcome outcome, std::string error)
{
    if (!m_done)
        return;
    auto done = std::move(m_done);
    m_done = nullptr;
    Answer answer { outcome, m_stream, std::move(error), m_newRestoreToken };
    done(answer);
}

} // namespace platform::gtk
