#include "platform/gtk/PipeWireScreenStream.h"

#include "core/Log.h"
#include "platform/gtk/PipeWireThread.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::gtk {

namespace {

// Room for the pointer's picture up to this side in each buffer's metadata.
constexpr int kLargestPointer = 256;

constexpr std::size_t cursorMetaSize(int side)
{
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + static_cast<std::size_t>(side) * side * 4;
}

// Premultiplied ARGB `source` over `target`.
std::uint32_t over(std::uint32_t source, std::uint32_t target)
{
    std::uint32_t alpha = source >> 24;
    if (alpha == 0xff)
        return source;
    if (alpha == 0)
        return target;
    std::uint32_t result = 0xff000000;
    for (int shift = 0; shift < 24; shift += 8) {
        std::uint32_t below = (target >> shift) & 0xff, above = (source >> shift) & 0xff;
        result |= std::min<std::uint32_t>(0xff, above + below * (0xff - alpha) / 0xff) << shift;
    }
    return result;
}

} // namespace

struct PipeWireScreenStream::Listeners {
    pw_stream_events events {};
    spa_hook hook {};
};

PipeWireScreenStream::PipeWireScreenStream(const Area& area, bool drawsPointer)
    : m_area(area)
    , m_drawsPointer(drawsPointer)
    , m_listeners(std::make_unique<Listeners>())
    , m_frame(static_cast<std::size_t>(area.width) * area.height, 0xff000000)
{
}

PipeWireScreenStream::~PipeWireScreenStream()
{
    stop();
    if (m_pipewire)
        m_pipewire->stop();
    if (m_stream)
        pw_stream_destroy(m_stream);
}

std::unique_ptr<PipeWireScreenStream> PipeWireScreenStream::open(int fd, std::uint32_t node, const Area& area, bool drawsPointer,
    std::string& error)
{
    if (area.width < 1 || area.height < 1) {
        error = "the area to record is empty";
        return nullptr;
    }
    std::unique_ptr<PipeWireScreenStream> stream(new PipeWireScreenStream(area, drawsPointer));
    if (auto failed = stream->connect(fd, node)) {
        error = *failed;
        return nullptr;
    }
    return stream;
}

std::string PipeWireScreenStream::capsText(const Area& area, int fps)
{
    return "video/x-raw,format=BGRx,width=" + std::to_string(area.width) + ",height=" + std::to_string(area.height)
        + ",framerate=" + std::to_string(fps) + "/1,pixel-aspect-ratio=1/1";
}

std::optional<std::string> PipeWireScreenStream::connect(int fd, std::uint32_t node)
{
    std::string error;
    m_pipewire = PipeWireThread::connect("screen-frames", fd, error);
    if (!m_pipewire)
        return "the shared screen: " + error;
    m_pipewire->lock();
    m_stream = pw_stream_new(m_pipewire->core(), "ZelkAI screen",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m_stream) {
        m_pipewire->unlock();
        return std::string("the PipeWire stream could not be made");
    }
    m_listeners->events.version = PW_VERSION_STREAM_EVENTS;
    m_listeners->events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char* error) noexcept {
        if (state == PW_STREAM_STATE_ERROR)
            static_cast<PipeWireScreenStream*>(data)->postError(
                std::string("the shared screen's stream failed: ") + (error ? error : "unknown error"));
    };
    m_listeners->events.param_changed = &PipeWireScreenStream::paramChanged;
    m_listeners->events.process = &PipeWireScreenStream::process;
    pw_stream_add_listener(m_stream, &m_listeners->hook, &m_listeners->events, this);

    // Frames in plain memory, 32 bits a pixel, of any size and rate.
    std::uint8_t room[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    spa_rectangle smallest = SPA_RECTANGLE(1, 1), usual = SPA_RECTANGLE(1920, 1080), largest = SPA_RECTANGLE(16384, 16384);
    spa_fraction none = SPA_FRACTION(0, 1), rate = SPA_FRACTION(30, 1), fastest = SPA_FRACTION(1000, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &none, &fastest)));
    int connected = pw_stream_connect(m_stream, PW_DIRECTION_INPUT, node,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    m_pipewire->unlock();
    if (connected < 0)
        return "the shared screen could not be read: " + std::string(spa_strerror(connected));
    return std::nullopt;
}

void PipeWireScreenStream::start(GstElement* appsrc, int fps)
{
    m_pipewire->lock();
    m_appsrc = GST_ELEMENT(gst_object_ref(appsrc));
    m_timer = m_pipewire->addTimer(std::chrono::nanoseconds(1000000000L / std::max(1, fps)), &PipeWireScreenStream::tick, this);
    m_pipewire->unlock();
}

void PipeWireScreenStream::stop()
{
    if (!m_pipewire)
        return;
    m_pipewire->lock();
    m_pipewire->removeTimer(std::exchange(m_timer, nullptr));
    if (m_appsrc) {
        gst_object_unref(m_appsrc);
        m_appsrc = nullptr;
    }
    m_pipewire->unlock();
}

std::optional<PipeWireScreenStream::Point> PipeWireScreenStream::pointer() const
{
    std::lock_guard lock(m_pointerLock);
    if (!m_pointer)
        return std::nullopt;
    return Point { m_pointer->x - m_area.x, m_pointer->y - m_area.y };
}

void PipeWireScreenStream::paramChanged(void* data, std::uint32_t id, const spa_pod* param) noexcept
{
    auto* self = static_cast<PipeWireScreenStream*>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    spa_video_info_raw info {};
    if (spa_format_video_raw_parse(param, &info) < 0)
        return;
    self->m_frameWidth = static_cast<int>(info.size.width);
    self->m_frameHeight = static_cast<int>(info.size.height);
    // Buffers in memory this process can map, each with the pointer's metadata.
    std::uint8_t room[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_dataType, SPA_POD_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursorMetaSize(64), cursorMetaSize(1), cursorMetaSize(kLargestPointer))));
    pw_stream_update_params(self->m_stream, params, 3);
}

void PipeWireScreenStream::process(void* data) noexcept
{
    auto* self = static_cast<PipeWireScreenStream*>(data);
    // Only the newest buffer counts; older ones go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream)) {
        if (newest)
            pw_stream_queue_buffer(self->m_stream, newest);
        newest = buffer;
    }
    if (!newest)
        return;
    spa_buffer* buffer = newest->buffer;
    for (std::uint32_t index = 0; index < buffer->n_metas; ++index)
        if (buffer->metas[index].type == SPA_META_Cursor)
            self->readCursor(buffer->metas[index].data, buffer->metas[index].size);
    // A buffer may carry only the pointer's move: its frame is empty.
    if (buffer->n_datas > 0) {
        const spa_data& plane = buffer->datas[0];
        if (plane.data && plane.chunk && plane.chunk->size > 0 && !(plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
            int stride = plane.chunk->stride > 0 ? plane.chunk->stride : self->m_frameWidth * 4;
            if (static_cast<std::size_t>(stride) * self->m_frameHeight <= plane.chunk->size + plane.chunk->offset
                && plane.chunk->offset + plane.chunk->size <= plane.maxsize)
                self->keepFrame(static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset, stride);
        }
    }
    pw_stream_queue_buffer(self->m_stream, newest);
}

void PipeWireScreenStream::readCursor(const void* meta, std::size_t size)
{
    if (!meta || size < sizeof(spa_meta_cursor))
        return;
    const auto* cursor = static_cast<const spa_meta_cursor*>(meta);
    // An id of 0: nothing new about the pointer in this buffer.
    if (!spa_meta_cursor_is_valid(cursor))
        return;
    {
        std::lock_guard lock(m_pointerLock);
        m_pointer = Point { cursor->position.x, cursor->position.y };
    }
    if (cursor->bitmap_offset < sizeof(spa_meta_cursor) || cursor->bitmap_offset + sizeof(spa_meta_bitmap) > size)
        return;
    const auto* bitmap = reinterpret_cast<const spa_meta_bitmap*>(static_cast<const std::uint8_t*>(meta) + cursor->bitmap_offset);
    if (bitmap->format == 0)
        return;
    // A picture without pixels: the pointer is hidden.
    Picture picture;
    picture.hotX = cursor->hotspot.x;
    picture.hotY = cursor->hotspot.y;
    bool rgba = bitmap->format == SPA_VIDEO_FORMAT_RGBA, bgra = bitmap->format == SPA_VIDEO_FORMAT_BGRA;
    int width = static_cast<int>(bitmap->size.width), height = static_cast<int>(bitmap->size.height);
    std::size_t end = cursor->bitmap_offset + static_cast<std::size_t>(bitmap->offset)
        + static_cast<std::size_t>(std::max(0, bitmap->stride)) * height;
    if (bitmap->offset >= sizeof(spa_meta_bitmap) && (rgba || bgra) && width > 0 && height > 0 && bitmap->stride >= width * 4
        && end <= size) {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(static_cast<std::size_t>(width) * height);
        const auto* rows = reinterpret_cast<const std::uint8_t*>(bitmap) + bitmap->offset;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* pixel = rows + static_cast<std::size_t>(y) * bitmap->stride + x * 4;
                std::uint32_t red = rgba ? pixel[0] : pixel[2], blue = rgba ? pixel[2] : pixel[0];
                picture.pixels[static_cast<std::size_t>(y) * width + x]
                    = (std::uint32_t(pixel[3]) << 24) | (red << 16) | (std::uint32_t(pixel[1]) << 8) | blue;
            }
    }
    m_picture = std::move(picture);
}

void PipeWireScreenStream::keepFrame(const std::uint8_t* data, int stride)
{
    int left = std::max(0, m_area.x), top = std::max(0, m_area.y);
    int right = std::min(m_frameWidth, m_area.x + m_area.width), bottom = std::min(m_frameHeight, m_area.y + m_area.height);
    for (int y = top; y < bottom; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        std::uint32_t* target = m_frame.data() + static_cast<std::size_t>(y - m_area.y) * m_area.width;
        for (int x = left; x < right; ++x)
            target[x - m_area.x] = row[x] | 0xff000000;
    }
    m_hasFrame = true;
}

void PipeWireScreenStream::tick(void* data, std::uint64_t) noexcept
{
    static_cast<PipeWireScreenStream*>(data)->pushFrame();
}

void PipeWireScreenStream::pushFrame()
{
    if (!m_appsrc || !m_hasFrame)
        return;
    std::size_t bytes = m_frame.size() * 4;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    if (!buffer)
        return;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    std::memcpy(map.data, m_frame.data(), bytes);
    if (m_drawsPointer)
        drawPointer(reinterpret_cast<std::uint32_t*>(map.data));
    gst_buffer_unmap(buffer, &map);
    gst_app_src_push_buffer(GST_APP_SRC(m_appsrc), buffer);
}

void PipeWireScreenStream::drawPointer(std::uint32_t* pixels) const
{
    auto at = pointer();
    if (!at || m_picture.pixels.empty())
        return;
    int left = at->x - m_picture.hotX, top = at->y - m_picture.hotY;
    int fromX = std::max(0, left), toX = std::min(m_area.width, left + m_picture.width);
    int fromY = std::max(0, top), toY = std::min(m_area.height, top + m_picture.height);
    for (int y = fromY; y < toY; ++y)
        for (int x = fromX; x < toX; ++x) {
            std::uint32_t& pixel = pixels[static_cast<std::size_t>(y) * m_area.width + x];
            pixel = over(m_picture.pixels[static_cast<std::size_t>(y - top) * m_picture.width + (x - left)], pixel);
        }
}

void PipeWireScreenStream::postError(const std::string& message)
{
    core::logLine("Screen capture: " + message);
    if (!m_appsrc)
        return;
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, message.c_str());
    gst_element_post_message(m_appsrc, gst_message_new_error(GST_OBJECT(m_appsrc), error, nullptr));
    g_error_free(error);
}

} // namespace platform::gtk
