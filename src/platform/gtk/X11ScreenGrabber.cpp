#include "platform/gtk/X11ScreenGrabber.h"

#include <gst/app/gstappsrc.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace platform::gtk {

namespace {

// An xcb reply or error, freed with the C library's free.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> owned(T* reply)
{
    return Reply<T>(reply, &std::free);
}

X11ScreenGrabber::Region intersection(const X11ScreenGrabber::Region& a, const X11ScreenGrabber::Region& b)
{
    int left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return { left, top, std::max(0, right - left), std::max(0, bottom - top) };
}

// One premultiplied ARGB pixel over one xRGB pixel.
std::uint32_t over(std::uint32_t source, std::uint32_t target)
{
    std::uint32_t keep = 255 - (source >> 24);
    std::uint32_t blended = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        std::uint32_t channel = ((source >> shift) & 0xff) + ((target >> shift) & 0xff) * keep / 255;
        blended |= std::min<std::uint32_t>(channel, 255) << shift;
    }
    return blended;
}

} // namespace

X11ScreenGrabber::X11ScreenGrabber(const Source& source) : m_source(source) { }

X11ScreenGrabber::~X11ScreenGrabber()
{
    stop();
    if (m_pool) {
        gst_buffer_pool_set_active(m_pool, FALSE);
        gst_object_unref(m_pool);
    }
    if (m_connection) {
        if (m_segment)
            xcb_shm_detach(m_connection, m_segment);
        xcb_disconnect(m_connection);
    }
    if (m_shared)
        shmdt(m_shared);
}

std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::open(const std::string& display, const Source& source, std::string& error)
{
    std::unique_ptr<X11ScreenGrabber> grabber(new X11ScreenGrabber(source));
    if (auto failed = grabber->connect(display)) {
        error = *failed;
        return nullptr;
    }
    return grabber;
}

std::optional<std::string> X11ScreenGrabber::connect(const std::string& display)
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_connection))
        return "the X display " + display + " can't be reached";
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return "the X display " + display + " has no screen " + std::to_string(screenNumber);
    const xcb_screen_t* screen = screens.data;
    m_root = screen->root;

    // Frames are read as 32-bit pixels with red, green and blue in the low
    // three bytes, least significant first: what servers of 24 and 32 bits
    // a pixel hand out.
    bool readable = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    bool fourBytes = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == screen->root_depth)
            fourBytes = formats.data->bits_per_pixel == 32;
    bool masks = false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen->root_visual)
                masks = visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00 && visuals.data->blue_mask == 0xff;
    if (!readable || !fourBytes || !masks)
        return "the screen's pixels (depth " + std::to_string(screen->root_depth) + ") are not in a form a recording reads";

    // A request of an extension the server lacks would close the connection.
    auto present = [this](xcb_extension_t* extension) {
        const auto* data = xcb_get_extension_data(m_connection, extension);
        return data && data->present;
    };
    if (m_source.showsCursor && present(&xcb_xfixes_id)) {
        auto version = owned(xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 4, 0), nullptr));
        m_hasXFixes = version && version->major_version >= 1;
    }
    if (present(&xcb_shm_id))
        attachSharedMemory();
    return std::nullopt;
}

void X11ScreenGrabber::attachSharedMemory()
{
    auto version = owned(xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection), nullptr));
    if (!version)
        return;
    std::size_t size = static_cast<std::size_t>(m_source.region.width) * m_source.region.height * 4;
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* memory = shmat(id, nullptr, 0);
    if (memory != reinterpret_cast<void*>(-1)) {
        xcb_shm_seg_t segment = xcb_generate_id(m_connection);
        auto refused = owned(xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, segment, id, 0)));
        if (refused) {
            shmdt(memory);
        } else {
            m_segment = segment;
            m_shared = static_cast<std::uint8_t*>(memory);
        }
    }
    // Gone with the last detach, also when this process ends abruptly.
    shmctl(id, IPC_RMID, nullptr);
}

GstCaps* X11ScreenGrabber::caps(int fps) const
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT, m_source.region.width,
        "height", G_TYPE_INT, m_source.region.height, "framerate", GST_TYPE_FRACTION, fps, 1, "pixel-aspect-ratio",
        GST_TYPE_FRACTION, 1, 1, nullptr);
}

void X11ScreenGrabber::start(GstElement* appsrc, int fps)
{
    stop();
    if (!m_pool) {
        // Frames held downstream (the queue, the converter) stay theirs: the
        // pool makes more when all are out, and keeps them for the next.
        m_pool = gst_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(m_pool);
        GstCaps* frameCaps = caps(fps);
        gst_buffer_pool_config_set_params(config, frameCaps, static_cast<guint>(m_source.region.width) * m_source.region.height * 4, 4, 0);
        gst_caps_unref(frameCaps);
        gst_buffer_pool_set_config(m_pool, config);
        gst_buffer_pool_set_active(m_pool, TRUE);
    }
    m_appsrc = GST_ELEMENT(gst_object_ref(appsrc));
    m_stopping = false;
    m_thread = std::thread([this, fps] { run(std::max(1, fps)); });
}

void X11ScreenGrabber::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_appsrc)
        gst_object_unref(std::exchange(m_appsrc, nullptr));
}

void X11ScreenGrabber::run(int fps)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / fps;
    auto next = Clock::now();
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
        lock.unlock();
        GstBuffer* frame = nullptr;
        auto read = readFrame(frame);
        if (read == Read::Ended)
            return;
        // Taken by the source; refused before the pipeline plays and once it
        // has ended.
        if (frame && gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), frame) == GST_FLOW_EOS)
            return;
        lock.lock();
        // A late frame moves the beat rather than coming twice.
        next = std::max(next + period, Clock::now());
        m_wake.wait_until(lock, next, [this] { return m_stopping; });
    }
}

X11ScreenGrabber::Read X11ScreenGrabber::readFrame(GstBuffer*& frame)
{
    Region wanted = m_source.region;
    auto rootCookie = xcb_get_geometry(m_connection, m_root);
    if (m_source.window) {
        xcb_window_t window = *m_source.window;
        auto attributesCookie = xcb_get_window_attributes(m_connection, window);
        auto geometryCookie = xcb_get_geometry(m_connection, window);
        auto placeCookie = xcb_translate_coordinates(m_connection, window, m_root, 0, 0);
        auto attributes = owned(xcb_get_window_attributes_reply(m_connection, attributesCookie, nullptr));
        auto geometry = owned(xcb_get_geometry_reply(m_connection, geometryCookie, nullptr));
        auto place = owned(xcb_translate_coordinates_reply(m_connection, placeCookie, nullptr));
        if (!attributes || !geometry || !place) {
            xcb_discard_reply(m_connection, rootCookie.sequence);
            postError(xcb_connection_has_error(m_connection) ? "the X connection was lost" : "the recorded window was closed");
            return Read::Ended;
        }
        // An unmapped window has no pixels: the frame before it stands.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            xcb_discard_reply(m_connection, rootCookie.sequence);
            return Read::Skipped;
        }
        wanted.x = place->dst_x;
        wanted.y = place->dst_y;
        wanted.width = std::min<int>(wanted.width, geometry->width);
        wanted.height = std::min<int>(wanted.height, geometry->height);
    }
    auto root = owned(xcb_get_geometry_reply(m_connection, rootCookie, nullptr));
    if (!root) {
        postError("the X connection was lost");
        return Read::Ended;
    }
    Region visible = intersection(wanted, { 0, 0, root->width, root->height });
    if (visible.width == 0 || visible.height == 0)
        return Read::Skipped;

    const int width = m_source.region.width, height = m_source.region.height;
    GstBuffer* buffer = nullptr;
    if (gst_buffer_pool_acquire_buffer(m_pool, &buffer, nullptr) != GST_FLOW_OK)
        return Read::Skipped;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return Read::Skipped;
    }
    if (visible.width != width || visible.height != height)
        std::memset(map.data, 0, map.size);
    // What isn't on screen or isn't the window's stays black.
    std::uint8_t* at = map.data + (static_cast<std::size_t>(visible.y - wanted.y) * width + (visible.x - wanted.x)) * 4;
    bool read = readInto(visible, at, width * 4);
    if (read && m_hasXFixes)
        drawCursor(wanted, map.data);
    if (read)
        paintCovered(map.data);
    gst_buffer_unmap(buffer, &map);
    if (!read) {
        gst_buffer_unref(buffer);
        if (xcb_connection_has_error(m_connection)) {
            postError("the X connection was lost");
            return Read::Ended;
        }
        return Read::Skipped;
    }
    frame = buffer;
    return Read::Frame;
}

bool X11ScreenGrabber::readInto(const Region& visible, std::uint8_t* pixels, int stride)
{
    const std::uint8_t* rows = nullptr;
    Reply<void> image = owned<void>(nullptr);
    auto x = static_cast<std::int16_t>(visible.x), y = static_cast<std::int16_t>(visible.y);
    auto w = static_cast<std::uint16_t>(visible.width), h = static_cast<std::uint16_t>(visible.height);
    if (m_shared) {
        image = owned<void>(xcb_shm_get_image_reply(m_connection,
            xcb_shm_get_image(m_connection, m_root, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0), nullptr));
        rows = m_shared;
    } else {
        auto* reply = xcb_get_image_reply(m_connection, xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, x, y, w, h, ~0u),
            nullptr);
        image = owned<void>(reply);
        if (reply)
            rows = xcb_get_image_data(reply);
    }
    if (!image)
        return false;
    if (stride == visible.width * 4) {
        std::memcpy(pixels, rows, static_cast<std::size_t>(stride) * visible.height);
        return true;
    }
    for (int row = 0; row < visible.height; ++row)
        std::memcpy(pixels + static_cast<std::size_t>(row) * stride, rows + static_cast<std::size_t>(row) * visible.width * 4,
            static_cast<std::size_t>(visible.width) * 4);
    return true;
}

void X11ScreenGrabber::drawCursor(const Region& frame, std::uint8_t* pixels)
{
    auto cursor = owned(xcb_xfixes_get_cursor_image_reply(m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr));
    if (!cursor)
        return;
    const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
    int left = cursor->x - cursor->xhot - frame.x, top = cursor->y - cursor->yhot - frame.y;
    Region drawn = intersection({ left, top, cursor->width, cursor->height }, { 0, 0, m_source.region.width, m_source.region.height });
    auto* target = reinterpret_cast<std::uint32_t*>(pixels);
    for (int y = drawn.y; y < drawn.y + drawn.height; ++y)
        for (int x = drawn.x; x < drawn.x + drawn.width; ++x) {
            std::uint32_t source = image[(y - top) * cursor->width + (x - left)];
            std::uint32_t& pixel = target[static_cast<std::size_t>(y) * m_source.region.width + x];
            pixel = over(source, pixel);
        }
}

void X11ScreenGrabber::setCovered(std::vector<Region> rectangles)
{
    std::lock_guard lock(m_coveredLock);
    m_covered = std::move(rectangles);
}

void X11ScreenGrabber::paintCovered(std::uint8_t* pixels)
{
    constexpr std::uint32_t kGrey = 0xff808080;
    const int width = m_source.region.width, height = m_source.region.height;
    auto* target = reinterpret_cast<std::uint32_t*>(pixels);
    std::lock_guard lock(m_coveredLock);
    for (const auto& rectangle : m_covered) {
        Region painted = intersection(rectangle, { 0, 0, width, height });
        for (int y = painted.y; y < painted.y + painted.height; ++y)
            std::fill_n(target + static_cast<std::size_t>(y) * width + painted.x, painted.width, kGrey);
    }
}

void X11ScreenGrabber::postError(const std::string& message)
{
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, message.c_str());
    gst_element_post_message(m_appsrc, gst_message_new_error(GST_OBJECT(m_appsrc), error, nullptr));
    g_error_free(error);
}

} // namespace platform::gtk
