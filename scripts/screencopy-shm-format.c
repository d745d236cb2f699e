// Loaded into xdg-desktop-portal-wlr 0.7 on the test desktop. That portal
// shares a screen only once the compositor has named a DMA-BUF format for its
// frames, though with no DMA-BUF modifiers to offer it then streams shared
// memory all the same. A compositor drawing in software names none, so each
// screencopy frame's shared-memory format is told to the portal as that
// DMA-BUF format too; one the compositor does name comes later and wins.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);

struct frame_listener {
    void (*buffer)(void*, void*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride);
    void (*flags)(void*, void*, uint32_t);
    void (*ready)(void*, void*, uint32_t, uint32_t, uint32_t);
    void (*failed)(void*, void*);
    void (*damage)(void*, void*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*linux_dmabuf)(void*, void*, uint32_t format, uint32_t width, uint32_t height);
    void (*buffer_done)(void*, void*);
};

struct wrapped {
    const struct frame_listener* listener;
    void* data;
};

static struct wrapped wrappings[64];
static size_t wrapping_count;

static uint32_t drm_format(uint32_t shm_format)
{
    // wl_shm names its two first formats 0 and 1; the others are DRM's codes.
    if (shm_format == 0)
        return 0x34325241; // AR24
    if (shm_format == 1)
        return 0x34325258; // XR24
    return shm_format;
}

static void buffer(void* data, void* frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride)
{
    const struct wrapped* w = data;
    w->listener->buffer(w->data, frame, format, width, height, stride);
    if (w->listener->linux_dmabuf)
        w->listener->linux_dmabuf(w->data, frame, drm_format(format), width, height);
}
static void flags(void* data, void* frame, uint32_t value)
{
    const struct wrapped* w = data;
    w->listener->flags(w->data, frame, value);
}
static void ready(void* data, void* frame, uint32_t high, uint32_t low, uint32_t nanoseconds)
{
    const struct wrapped* w = data;
    w->listener->ready(w->data, frame, high, low, nanoseconds);
}
static void failed(void* data, void* frame)
{
    const struct wrapped* w = data;
    w->listener->failed(w->data, frame);
}
static void damage(void* data, void* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    const struct wrapped* w = data;
    w->listener->damage(w->data, frame, x, y, width, height);
}
static void linux_dmabuf(void* data, void* frame, uint32_t format, uint32_t width, uint32_t height)
{
    const struct wrapped* w = data;
    w->listener->linux_dmabuf(w->data, frame, format, width, height);
}
static void buffer_done(void* data, void* frame)
{
    const struct wrapped* w = data;
    w->listener->buffer_done(w->data, frame);
}

static const struct frame_listener wrapper = { buffer, flags, ready, failed, damage, linux_dmabuf, buffer_done };

// The portal gives every frame the same listener and one pointer per share.
static struct wrapped* wrapping(const struct frame_listener* listener, void* data)
{
    for (size_t i = 0; i < wrapping_count; ++i)
        if (wrappings[i].listener == listener && wrappings[i].data == data)
            return &wrappings[i];
    if (wrapping_count == sizeof wrappings / sizeof wrappings[0])
        return NULL;
    wrappings[wrapping_count] = (struct wrapped) { listener, data };
    return &wrappings[wrapping_count++];
}

// Only the portal itself: the programs it starts (grim) have listeners of
// their own shape.
__attribute__((constructor)) static void portal_only(void)
{
    unsetenv("LD_PRELOAD");
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data)
{
    static int (*next)(struct wl_proxy*, void (**)(void), void*);
    if (!next)
        next = (int (*)(struct wl_proxy*, void (**)(void), void*))dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    const struct frame_listener* listener = (const struct frame_listener*)implementation;
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0 && listener->buffer && listener->flags
        && listener->ready && listener->failed && listener->damage && listener->buffer_done) {
        struct wrapped* w = wrapping(listener, data);
        if (w)
            return next(proxy, (void (**)(void))&wrapper, w);
    }
    return next(proxy, implementation, data);
}
