#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

using platform::gtk::GErrorPtr;
using platform::gtk::GObjectPtr;

// An object that notes when it is finalised.
struct Watched {
    Watched() { g_object_weak_ref(G_OBJECT(object), [](gpointer data, GObject*) { *static_cast<bool*>(data) = true; }, &gone); }
    GCancellable* object = g_cancellable_new();
    bool gone = false;
};

TEST(GObjectPtr, HoldsExactlyTheReferencesItTakes)
{
    Watched adopted;
    {
        auto held = GObjectPtr<GCancellable>::adopt(adopted.object);
        auto moved = std::move(held);
        EXPECT_FALSE(held);
        EXPECT_EQ(moved.get(), adopted.object);
        EXPECT_FALSE(adopted.gone);
    }
    EXPECT_TRUE(adopted.gone);

    Watched retained;
    {
        auto held = GObjectPtr<GCancellable>::retain(retained.object);
        GObjectPtr<GCancellable> other;
        other = std::move(held);
    }
    EXPECT_FALSE(retained.gone) << "retain() released the caller's reference too";
    g_object_unref(retained.object);
    EXPECT_TRUE(retained.gone);

    Watched released;
    auto held = GObjectPtr<GCancellable>::adopt(released.object);
    GCancellable* raw = held.release();
    held.reset();
    EXPECT_FALSE(released.gone);
    g_object_unref(raw);
    EXPECT_TRUE(released.gone);
}

TEST(GErrorPtr, TakesTheErrorACallSetsAndGivesItsMessage)
{
    GErrorPtr error;
    EXPECT_FALSE(error);
    EXPECT_EQ(error.message("none"), "none");
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "first");
    EXPECT_TRUE(error.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
    // A second call starts from no error, as GLib requires.
    g_set_error_literal(error.out(), G_IO_ERROR, G_IO_ERROR_EXISTS, "second");
    EXPECT_EQ(error.message("none"), "second");
    EXPECT_FALSE(error.matches(G_IO_ERROR, G_IO_ERROR_NOT_FOUND));
}

} // namespace
