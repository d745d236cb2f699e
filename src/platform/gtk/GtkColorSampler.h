#pragma once

#include "platform/ColorSampler.h"

#include <gtk/gtk.h>

#include <string>

namespace platform::gtk {

// Our own eyedropper for X11, where the desktop offers none: an input-only
// window takes the pointer and the keyboard with a crosshair over every
// screen; a click reads the pixel under it from the root window, Escape
// (or any other button than the first) cancels. In a Wayland session, where
// the X server sees only its own windows and reads the others as black, the
// desktop portal's colour picker is asked instead, and no colour is read
// when no portal answers.
class GtkColorSampler final : public ColorSampler {
public:
    GtkColorSampler() = default;
    ~GtkColorSampler() override;
    GtkColorSampler(const GtkColorSampler&) = delete;
    GtkColorSampler& operator=(const GtkColorSampler&) = delete;

    void pickColor(Picked done) override;
    void cancelPick() override { finish(std::nullopt); }

private:
    void startEyedropper();
    // The portal can't pick: no colour.
    void withoutPortal();
    static gboolean answerNone(gpointer self);
    void askPortal();
    static void onPortalCalled(GObject* bus, GAsyncResult* result, gpointer self);
    static void onPortalResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        gpointer self);
    void stopPortal();
    void closePortal();
    bool grab();
    void finish(std::optional<SampledColor> color);
    static gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean onGrabBroken(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean retryGrab(gpointer self);

    GtkWidget* m_invisible = nullptr;
    Picked m_done;
    int m_grabTries = 0;
    guint m_retry = 0;
    guint m_noneLater = 0;
    GDBusConnection* m_bus = nullptr;
    guint m_portalSubscription = 0;
    GCancellable* m_portalCall = nullptr;
    std::string m_requestPath;
};

} // namespace platform::gtk
