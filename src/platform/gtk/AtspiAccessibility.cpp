#include "platform/gtk/AtspiAccessibility.h"

#include "core/Log.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/GtkScreens.h"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cmath>
#include <memory>
#include <vector>

namespace platform::gtk {

namespace {

// Milliseconds a program may take to answer one call, and a program that has
// only just joined the bus.
constexpr int kCallTimeout = 1000;
constexpr int kStartupTimeout = 2000;
// How many controls the walk looks at when a program offers no search.
constexpr int kMostControlsWalked = 2000;
// How far up the walk from a control to its window goes.
constexpr int kDeepestControl = 200;

using Accessible = GObjectPtr<AtspiAccessible>;

bool hasState(AtspiAccessible* accessible, AtspiStateType state)
{
    auto states = GObjectPtr<AtspiStateSet>::adopt(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

AtspiRole roleOf(AtspiAccessible* accessible)
{
    GErrorPtr error;
    AtspiRole role = atspi_accessible_get_role(accessible, error.out());
    return error.get() ? ATSPI_ROLE_INVALID : role;
}

std::vector<Accessible> childrenOf(AtspiAccessible* accessible)
{
    std::vector<Accessible> children;
    GErrorPtr error;
    int count = atspi_accessible_get_child_count(accessible, error.out());
    for (int index = 0; index < count && !error.get(); ++index) {
        GErrorPtr childError;
        if (auto child = Accessible::adopt(atspi_accessible_get_child_at_index(accessible, index, childError.out())))
            children.push_back(std::move(child));
    }
    return children;
}

// The program's control with the focused state, through the bus's search.
Accessible searchFocused(AtspiAccessible* application)
{
    auto collection = GObjectPtr<AtspiCollection>::adopt(atspi_accessible_get_collection_iface(application));
    if (!collection)
        return {};
    auto states = GObjectPtr<AtspiStateSet>::adopt(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    auto rule = GObjectPtr<AtspiMatchRule>::adopt(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
        ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    GErrorPtr error;
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
    Accessible found;
    if (matches) {
        for (guint index = 0; index < matches->len; ++index) {
            auto match = Accessible::adopt(g_array_index(matches, AtspiAccessible*, index));
            if (!found)
                found = std::move(match);
        }
        g_array_free(matches, TRUE);
    }
    return found;
}

// The same by walking the program's active windows, for programs without the search.
Accessible walkToFocused(AtspiAccessible* application)
{
    // States read below come afresh from the program.
    atspi_accessible_clear_cache(application);
    std::vector<Accessible> pending;
    for (auto& window : childrenOf(application))
        if (hasState(window.get(), ATSPI_STATE_ACTIVE))
            pending.push_back(std::move(window));
    int walked = 0;
    while (!pending.empty() && walked++ < kMostControlsWalked) {
        auto control = std::move(pending.back());
        pending.pop_back();
        if (hasState(control.get(), ATSPI_STATE_FOCUSED))
            return control;
        auto children = childrenOf(control.get());
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(std::move(*child));
    }
    return {};
}

std::optional<Rect> screenFrameOf(AtspiAccessible* accessible)
{
    auto component = GObjectPtr<AtspiComponent>::adopt(atspi_accessible_get_component_iface(accessible));
    if (!component)
        return std::nullopt;
    GErrorPtr error;
    AtspiRect* extents = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out());
    std::optional<Rect> frame;
    if (extents && !error.get() && extents->width >= 0 && extents->height >= 0)
        frame = GtkScreens::toFrame({ extents->x, extents->y, extents->width, extents->height });
    g_free(extents);
    return frame;
}

class AtspiElement final : public AccessibleElement {
public:
    explicit AtspiElement(Accessible accessible)
        : m_accessible(std::move(accessible))
    {
    }

    std::string roleName() const override
    {
        AtspiRole role = roleOf(m_accessible.get());
        if (role == ATSPI_ROLE_INVALID)
            return {};
        gchar* name = atspi_role_get_name(role);
        std::string text = name ? name : "";
        g_free(name);
        return text;
    }
    bool isSingleLine() const override { return hasState(m_accessible.get(), ATSPI_STATE_SINGLE_LINE); }
    bool hasEditableText() const override
    {
        return static_cast<bool>(GObjectPtr<AtspiEditableText>::adopt(atspi_accessible_get_editable_text_iface(m_accessible.get())));
    }
    std::string busName() const override
    {
        auto* object = ATSPI_OBJECT(m_accessible.get());
        return object->app && object->app->bus_name ? object->app->bus_name : "";
    }
    std::string path() const override
    {
        auto* object = ATSPI_OBJECT(m_accessible.get());
        return object->path ? object->path : "";
    }

    std::optional<long> characterCount() const override
    {
        auto text = textInterface();
        if (!text)
            return std::nullopt;
        GErrorPtr error;
        int count = atspi_text_get_character_count(text.get(), error.out());
        if (error.get() || count < 0)
            return std::nullopt;
        return count;
    }
    std::optional<std::string> text() const override
    {
        auto text = textInterface();
        if (!text)
            return std::nullopt;
        GErrorPtr error;
        // -1: to the end.
        gchar* characters = atspi_text_get_text(text.get(), 0, -1, error.out());
        std::optional<std::string> value;
        if (characters && !error.get())
            value = characters;
        g_free(characters);
        return value;
    }
    std::optional<CharacterRange> selection() const override
    {
        auto text = textInterface();
        if (!text)
            return std::nullopt;
        GErrorPtr error;
        if (atspi_text_get_n_selections(text.get(), error.out()) <= 0 || error.get())
            return std::nullopt;
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, error.out());
        std::optional<CharacterRange> selected;
        if (range && !error.get() && range->start_offset >= 0 && range->end_offset >= range->start_offset)
            selected = CharacterRange { range->start_offset, range->end_offset };
        g_free(range);
        return selected;
    }
    std::optional<long> caretOffset() const override
    {
        auto text = textInterface();
        if (!text)
            return std::nullopt;
        GErrorPtr error;
        int offset = atspi_text_get_caret_offset(text.get(), error.out());
        if (error.get() || offset < 0)
            return std::nullopt;
        return offset;
    }

    std::optional<Rect> frame() const override { return screenFrameOf(m_accessible.get()); }
    std::optional<Rect> windowFrame() const override
    {
        // The window is the ancestor just below the program itself.
        auto control = Accessible::retain(m_accessible.get());
        for (int depth = 0; depth < kDeepestControl; ++depth) {
            GErrorPtr error;
            auto parent = Accessible::adopt(atspi_accessible_get_parent(control.get(), error.out()));
            if (!parent)
                return std::nullopt;
            if (roleOf(parent.get()) == ATSPI_ROLE_APPLICATION)
                return screenFrameOf(control.get());
            control = std::move(parent);
        }
        return std::nullopt;
    }

    bool selectCharacters(long start, long end) override
    {
        auto text = textInterface();
        if (!text)
            return false;
        GErrorPtr error;
        // A caret move drops the selection too.
        if (start == end)
            return atspi_text_set_caret_offset(text.get(), static_cast<gint>(start), error.out()) && !error.get();
        // The first selection is replaced; a field with none takes a new one.
        gint count = atspi_text_get_n_selections(text.get(), error.out());
        if (error.get())
            return false;
        bool done = count > 0 ? atspi_text_set_selection(text.get(), 0, static_cast<gint>(start), static_cast<gint>(end), error.out())
                              : atspi_text_add_selection(text.get(), static_cast<gint>(start), static_cast<gint>(end), error.out());
        return done && !error.get();
    }
    bool deleteCharacters(long start, long end) override
    {
        auto editable = GObjectPtr<AtspiEditableText>::adopt(atspi_accessible_get_editable_text_iface(m_accessible.get()));
        if (!editable)
            return false;
        GErrorPtr error;
        return atspi_editable_text_delete_text(editable.get(), static_cast<gint>(start), static_cast<gint>(end), error.out()) && !error.get();
    }
    bool insertText(long offset, const std::string& text) override
    {
        auto editable = GObjectPtr<AtspiEditableText>::adopt(atspi_accessible_get_editable_text_iface(m_accessible.get()));
        if (!editable)
            return false;
        GErrorPtr error;
        // The length is the text's in bytes, as the toolkits take it.
        return atspi_editable_text_insert_text(editable.get(), static_cast<gint>(offset), text.c_str(), static_cast<gint>(text.size()), error.out())
            && !error.get();
    }

    bool setTextContents(const std::string& text) override
    {
        auto editable = GObjectPtr<AtspiEditableText>::adopt(atspi_accessible_get_editable_text_iface(m_accessible.get()));
        if (!editable)
            return false;
        GErrorPtr error;
        return atspi_editable_text_set_text_contents(editable.get(), text.c_str(), error.out()) && !error.get();
    }

private:
    GObjectPtr<AtspiText> textInterface() const { return GObjectPtr<AtspiText>::adopt(atspi_accessible_get_text_iface(m_accessible.get())); }

    Accessible m_accessible;
};

} // namespace

// The launcher of the accessibility bus keeps the desktop's switch as the
// IsEnabled property of its status object.
constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";

struct AtspiAccessibility::Status {
    explicit Status(Accessibility& owner) : owner(owner) { }
    Accessibility& owner;
    GDBusProxy* proxy = nullptr;
    bool failed = false;
    ~Status()
    {
        if (proxy) {
            g_signal_handlers_disconnect_by_data(proxy, this);
            g_object_unref(proxy);
        }
    }
    static void propertiesChanged(GDBusProxy*, GVariant* changed, char**, gpointer data) noexcept
    {
        auto* status = static_cast<Status*>(data);
        GVariant* value = g_variant_lookup_value(changed, "IsEnabled", nullptr);
        if (!value)
            return;
        g_variant_unref(value);
        if (auto changedSwitch = status->owner.onDesktopSwitchChange)
            changedSwitch();
    }
};

AtspiAccessibility::AtspiAccessibility()
    : m_status(std::make_shared<Status>(*this))
{
    // The answer finds the status only while this object lives.
    auto* holder = new std::weak_ptr<Status>(m_status);
    g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_NONE, nullptr, kBusName, kBusPath, kStatusInterface, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<Status>> holder(static_cast<std::weak_ptr<Status>*>(data));
            GError* error = nullptr;
            GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
            g_clear_error(&error);
            auto status = holder->lock();
            if (!status) {
                if (proxy)
                    g_object_unref(proxy);
                return;
            }
            status->proxy = proxy;
            status->failed = !proxy;
            // The launcher tells each change of the switch; the proxy's copy follows it.
            if (proxy)
                g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(&Status::propertiesChanged), status.get());
        },
        holder);
}

struct AtspiAccessibility::TextListener {
    GObjectPtr<AtspiEventListener> listener;
    TextChanged changed;
};

AtspiAccessibility::~AtspiAccessibility()
{
    watchTextChanges({});
}

bool AtspiAccessibility::watchTextChanges(TextChanged changed)
{
    if (!changed) {
        if (m_textListener)
            atspi_event_listener_deregister(m_textListener->listener.get(), "object:text-changed", nullptr);
        m_textListener.reset();
        return true;
    }
    if (m_textListener) {
        m_textListener->changed = std::move(changed);
        return true;
    }
    if (!start())
        return false;
    auto listener = std::make_unique<TextListener>();
    listener->changed = std::move(changed);
    // The bus's events come on the main loop; the listener lives as long as this object.
    listener->listener = GObjectPtr<AtspiEventListener>::adopt(atspi_event_listener_new(
        +[](AtspiEvent* event, void* data) noexcept {
            auto* self = static_cast<TextListener*>(data);
            if (event->source && self->changed) {
                auto* object = ATSPI_OBJECT(event->source);
                self->changed(object->app && object->app->bus_name ? object->app->bus_name : "", object->path ? object->path : "");
            }
            g_boxed_free(ATSPI_TYPE_EVENT, event);
        },
        listener.get(), nullptr));
    GErrorPtr error;
    if (!listener->listener || !atspi_event_listener_register(listener->listener.get(), "object:text-changed", error.out())) {
        core::logLine(std::string("ZelkAI: accessibility: no text changes from the bus: ") + (error.get() ? error.get()->message : "no listener"));
        return false;
    }
    m_textListener = std::move(listener);
    return true;
}

Accessibility::DesktopSwitch AtspiAccessibility::desktopSwitch()
{
    if (m_status->failed)
        return DesktopSwitch::NoBus;
    if (!m_status->proxy)
        return DesktopSwitch::Unknown;
    gchar* owner = g_dbus_proxy_get_name_owner(m_status->proxy);
    bool running = owner != nullptr;
    g_free(owner);
    GVariant* value = g_dbus_proxy_get_cached_property(m_status->proxy, "IsEnabled");
    if (!value)
        return running ? DesktopSwitch::Unknown : DesktopSwitch::NoBus;
    bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    return on ? DesktopSwitch::On : DesktopSwitch::Off;
}

void AtspiAccessibility::turnOnDesktopSwitch()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    g_dbus_connection_call(bus, kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Set",
        g_variant_new("(ssv)", kStatusInterface, "IsEnabled", g_variant_new_boolean(TRUE)), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            if (GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error))
                g_variant_unref(answer);
            if (error) {
                core::logLine(std::string("accessibility: the desktop's switch stayed off: ") + error->message);
                g_error_free(error);
            }
        },
        nullptr);
    g_object_unref(bus);
}

bool AtspiAccessibility::start()
{
    if (m_tried)
        return m_started;
    m_tried = true;
    // 0: connected now; 1: someone in this process already did.
    int status = atspi_init();
    if (status != 0 && status != 1)
        return false;
    if (!atspi_get_a11y_bus())
        return false;
    // The cache stays on: without it, a state change the bus delivers while
    // a call waits is looked up with a call of its own, which waits on the
    // first one for ever.
    atspi_set_timeout(kCallTimeout, kStartupTimeout);
    m_started = true;
    return true;
}

std::unique_ptr<AccessibleElement> AtspiAccessibility::focusedElement(int processId)
{
    if (processId <= 0 || !start())
        return nullptr;
    auto desktop = Accessible::adopt(atspi_get_desktop(0));
    if (!desktop)
        return nullptr;
    for (auto& application : childrenOf(desktop.get())) {
        GErrorPtr error;
        if (atspi_accessible_get_process_id(application.get(), error.out()) != static_cast<guint>(processId) || error.get())
            continue;
        auto focused = searchFocused(application.get());
        if (!focused)
            focused = walkToFocused(application.get());
        if (focused)
            return std::make_unique<AtspiElement>(std::move(focused));
        // A program may have joined the bus twice (a toolkit and a plugin).
    }
    return nullptr;
}

} // namespace platform::gtk
