#include "platform/gtk/FreedesktopNotifications.h"

#include <memory>
#include <utility>

namespace platform::gtk {

namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr int kCallTimeout = 10000; // milliseconds
// Notifications with sound use the sound theme's message sound.
constexpr const char* kSoundName = "message-new-instant";

// One bus call's answer; the call holds it until it finishes.
template<typename Answer>
struct PendingCall {
    GObjectPtr<GDBusConnection> bus;
    GObjectPtr<GCancellable> cancellable;
    Answer answer;
};

template<typename Answer>
std::unique_ptr<PendingCall<Answer>> pendingCall(GDBusConnection* bus, GCancellable* cancellable, Answer answer)
{
    auto pending = std::make_unique<PendingCall<Answer>>();
    pending->bus = GObjectPtr<GDBusConnection>::retain(bus);
    pending->cancellable = GObjectPtr<GCancellable>::retain(cancellable);
    pending->answer = std::move(answer);
    return pending;
}

// The call's reply, or null with the error set.
GVariant* finishCall(GObject* source, GAsyncResult* result, GErrorPtr& error)
{
    return g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
}

void askActivatable(std::unique_ptr<PendingCall<std::function<void(bool)>>> pending)
{
    auto* cancellable = pending->cancellable.get();
    auto* bus = pending->bus.get();
    g_dbus_connection_call(bus, kBusName, kBusPath, kBusName, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeout, cancellable,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<PendingCall<std::function<void(bool)>>> pending(static_cast<PendingCall<std::function<void(bool)>>*>(data));
            GErrorPtr error;
            GVariant* reply = finishCall(source, result, error);
            // Cancelled: the backend is gone, and so is the program.
            if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return;
            bool activatable = false;
            if (reply) {
                GVariantIter* names = nullptr;
                const gchar* name = nullptr;
                g_variant_get(reply, "(as)", &names);
                while (g_variant_iter_next(names, "&s", &name))
                    activatable = activatable || g_strcmp0(name, kServerName) == 0;
                g_variant_iter_free(names);
                g_variant_unref(reply);
            }
            pending->answer(activatable);
        },
        pending.release());
}

} // namespace

FreedesktopNotifications::FreedesktopNotifications(std::string applicationName)
    : m_applicationName(std::move(applicationName))
    , m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new()))
{
}

FreedesktopNotifications::~FreedesktopNotifications()
{
    g_cancellable_cancel(m_cancellable.get());
    if (m_subscription)
        g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

GDBusConnection* FreedesktopNotifications::bus()
{
    if (!m_bus) {
        m_bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        // Both signals, from whoever owns the server's name at the time.
        if (m_bus)
            m_subscription = g_dbus_connection_signal_subscribe(m_bus.get(), kServerName, kServerInterface, nullptr, kServerPath,
                nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &FreedesktopNotifications::serverSignal, this, nullptr);
    }
    return m_bus.get();
}

void FreedesktopNotifications::setDelegate(Delegate* delegate)
{
    m_delegate = delegate;
    if (delegate)
        bus();
}

void FreedesktopNotifications::checkServer(std::function<void(bool)> answer)
{
    auto* connection = bus();
    if (!connection) {
        answer(false);
        return;
    }
    auto pending = pendingCall(connection, m_cancellable.get(), std::move(answer));
    g_dbus_connection_call(connection, kBusName, kBusPath, kBusName, "NameHasOwner", g_variant_new("(s)", kServerName),
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeout, m_cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<PendingCall<std::function<void(bool)>>> pending(static_cast<PendingCall<std::function<void(bool)>>*>(data));
            GErrorPtr error;
            GVariant* reply = finishCall(source, result, error);
            if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return;
            gboolean owned = FALSE;
            if (reply) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            if (owned) {
                pending->answer(true);
                return;
            }
            // No server now; the bus may start one on the first call.
            askActivatable(std::move(pending));
        },
        pending.release());
}

void FreedesktopNotifications::show(const Content& content, std::function<void(core::Result<Id>)> answer)
{
    auto* connection = bus();
    if (!connection) {
        answer(core::Error("no session bus for notifications"));
        return;
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (content.sound)
        g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(kSoundName));
    else
        g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    auto* parameters = g_variant_new("(susssasa{sv}i)", m_applicationName.c_str(), 0u, "", content.title.c_str(),
        content.body.c_str(), &actions, &hints, -1);

    using Answer = std::function<void(core::Result<Id>)>;
    auto pending = pendingCall<Answer>(connection, m_cancellable.get(), std::move(answer));
    g_dbus_connection_call(connection, kServerName, kServerPath, kServerInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeout, m_cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<PendingCall<Answer>> pending(static_cast<PendingCall<Answer>*>(data));
            GErrorPtr error;
            GVariant* reply = finishCall(source, result, error);
            if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED))
                return;
            if (!reply) {
                pending->answer(core::Error(error.message("the notification server did not answer")));
                return;
            }
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            pending->answer(Id { id });
        },
        pending.release());
}

void FreedesktopNotifications::close(Id id)
{
    auto* connection = bus();
    if (!connection)
        return;
    // Fire and forget: an id the server no longer shows answers an error.
    g_dbus_connection_call(connection, kServerName, kServerPath, kServerInterface, "CloseNotification", g_variant_new("(u)", id),
        nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeout, nullptr, nullptr, nullptr);
}

void FreedesktopNotifications::serverSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
    GVariant* parameters, gpointer data) noexcept
{
    auto* self = static_cast<FreedesktopNotifications*>(data);
    if (!self->m_delegate)
        return;
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (g_strcmp0(action, "default") == 0)
            self->m_delegate->notificationClicked(id);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        self->m_delegate->notificationClosed(id);
    }
}

} // namespace platform::gtk
