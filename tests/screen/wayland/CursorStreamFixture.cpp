#include "screen/wayland/CursorStreamFixture.h"

#include "platform/gtk/PipeWireThread.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstring>

namespace test {

namespace {

constexpr int kFramesPerSecond = 30;
constexpr std::size_t kCursorMetaSize
    = sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t(CursorStream::kPointerSide) * CursorStream::kPointerSide * 4;

} // namespace

struct CursorStream::Listeners {
    pw_stream_events events {};
    spa_hook hook {};
};

CursorStream::CursorStream()
    : m_listeners(std::make_unique<Listeners>())
{
    std::string error;
    m_pipewire = platform::gtk::PipeWireThread::connect("cursor-stream", -1, error);
    if (!m_pipewire)
        return;
    m_pipewire->lock();
    m_stream = pw_stream_new(m_pipewire->core(), "test screen",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", nullptr));
    m_listeners->events.version = PW_VERSION_STREAM_EVENTS;
    m_listeners->events.param_changed = &CursorStream::paramChanged;
    m_listeners->events.process = &CursorStream::process;
    m_listeners->events.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) noexcept {
        auto* self = static_cast<CursorStream*>(data);
        if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING) {
            std::lock_guard lock(self->m_lock);
            self->m_node = pw_stream_get_node_id(self->m_stream);
        }
    };
    pw_stream_add_listener(m_stream, &m_listeners->hook, &m_listeners->events, this);
    std::uint8_t room[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    spa_rectangle size = SPA_RECTANGLE(kWidth, kHeight);
    spa_fraction rate = SPA_FRACTION(0, 1), most = SPA_FRACTION(kFramesPerSecond, 1);
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&most)));
    pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
        static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    // A compositor sends a frame when the screen changes; this one at a steady rate.
    m_timer = m_pipewire->addTimer(std::chrono::nanoseconds(1000000000L / kFramesPerSecond), &CursorStream::tick, this);
    m_pipewire->unlock();
}

CursorStream::~CursorStream()
{
    if (!m_pipewire)
        return;
    m_pipewire->stop();
    m_pipewire->removeTimer(m_timer);
    if (m_stream)
        pw_stream_destroy(m_stream);
}

std::optional<std::uint32_t> CursorStream::node() const
{
    std::lock_guard lock(m_lock);
    return m_node;
}

int CursorStream::framesSent() const
{
    std::lock_guard lock(m_lock);
    return m_sent;
}

void CursorStream::paramChanged(void* data, std::uint32_t id, const spa_pod* param) noexcept
{
    auto* self = static_cast<CursorStream*>(data);
    if (!param || id != SPA_PARAM_Format)
        return;
    std::uint8_t room[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(room, sizeof room);
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(kWidth * kHeight * 4), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(kWidth * 4),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size, SPA_POD_Int(kCursorMetaSize)));
    pw_stream_update_params(self->m_stream, params, 3);
}

void CursorStream::tick(void* data, std::uint64_t) noexcept
{
    auto* self = static_cast<CursorStream*>(data);
    if (pw_stream_get_state(self->m_stream, nullptr) == PW_STREAM_STATE_STREAMING)
        pw_stream_trigger_process(self->m_stream);
}

void CursorStream::process(void* data) noexcept
{
    auto* self = static_cast<CursorStream*>(data);
    pw_buffer* taken = pw_stream_dequeue_buffer(self->m_stream);
    if (!taken)
        return;
    spa_buffer* buffer = taken->buffer;
    spa_data& plane = buffer->datas[0];
    if (plane.data) {
        std::fill_n(static_cast<std::uint32_t*>(plane.data), std::size_t(kWidth) * kHeight, 0xff3080c0);
        plane.chunk->offset = 0;
        plane.chunk->size = kWidth * kHeight * 4;
        plane.chunk->stride = kWidth * 4;
    }
    auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buffer, SPA_META_Cursor, sizeof(spa_meta_cursor)));
    if (cursor) {
        cursor->id = 1;
        cursor->flags = 0;
        cursor->position = SPA_POINT(self->m_column, kRow);
        cursor->hotspot = SPA_POINT(0, 0);
        cursor->bitmap_offset = sizeof(spa_meta_cursor);
        auto* bitmap = SPA_PTROFF(cursor, cursor->bitmap_offset, spa_meta_bitmap);
        bitmap->format = SPA_VIDEO_FORMAT_RGBA;
        bitmap->size = SPA_RECTANGLE(kPointerSide, kPointerSide);
        bitmap->stride = kPointerSide * 4;
        bitmap->offset = sizeof(spa_meta_bitmap);
        // An opaque white square.
        std::memset(SPA_PTROFF(bitmap, bitmap->offset, void), 0xff, std::size_t(kPointerSide) * kPointerSide * 4);
        self->m_column = self->m_column + kStep > kLastColumn ? kFirstColumn : self->m_column + kStep;
    }
    pw_stream_queue_buffer(self->m_stream, taken);
    if (cursor) {
        std::lock_guard lock(self->m_lock);
        ++self->m_sent;
    }
}

} // namespace test
