#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
struct pw_stream;
struct spa_source;
struct spa_pod;

namespace platform::gtk {

class PipeWireThread;

// A screen the desktop's portal shares, read from PipeWire with the pointer
// the compositor sends beside the frames: where it is, its picture and its
// hot spot. Frames go into a GStreamer app source at a steady rate, cut to an
// area and with the pointer drawn in when asked; the last frame is sent again
// while the screen is still. PipeWire's own thread reads and pushes; the
// pointer's place may be read from any thread.
class PipeWireScreenStream {
public:
    // The part of the shared frames that is recorded, in their pixels.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // A point in the frames' pixels.
    struct Point {
        int x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };

    ~PipeWireScreenStream();
    PipeWireScreenStream(const PipeWireScreenStream&) = delete;
    PipeWireScreenStream& operator=(const PipeWireScreenStream&) = delete;

    // Connects over `fd` (the portal's PipeWire remote; duplicated, so the
    // caller keeps its own) to `node`, or says why it can't.
    static std::unique_ptr<PipeWireScreenStream> open(int fd, std::uint32_t node, const Area& area, bool drawsPointer,
        std::string& error);

    // Raw video of the area's size at `fps` frames a second.
    static std::string capsText(const Area& area, int fps);
    // Starts pushing frames into `appsrc`, which it holds until stopped.
    void start(GstElement* appsrc, int fps);
    // Nothing is pushed after this returns.
    void stop();
    // Where the pointer's hot spot is, from the area's top left; none before
    // the compositor told it.
    std::optional<Point> pointer() const;

private:
    struct Picture {
        int width = 0, height = 0;
        int hotX = 0, hotY = 0;
        std::vector<std::uint32_t> pixels; // premultiplied ARGB
    };

    PipeWireScreenStream(const Area& area, bool drawsPointer);
    std::optional<std::string> connect(int fd, std::uint32_t node);
    // PipeWire's thread.
    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) noexcept;
    static void process(void* data) noexcept;
    static void tick(void* data, std::uint64_t expirations) noexcept;
    void readCursor(const void* meta, std::size_t size);
    void keepFrame(const std::uint8_t* data, int stride);
    void pushFrame();
    void drawPointer(std::uint32_t* pixels) const;
    void postError(const std::string& message);

    Area m_area;
    bool m_drawsPointer;
    std::unique_ptr<PipeWireThread> m_pipewire;
    pw_stream* m_stream = nullptr;
    spa_source* m_timer = nullptr;
    struct Listeners;
    std::unique_ptr<Listeners> m_listeners;

    // On PipeWire's thread only: the negotiated frames and the last one whole.
    int m_frameWidth = 0, m_frameHeight = 0;
    std::vector<std::uint32_t> m_frame; // the area, premultiplied ARGB
    bool m_hasFrame = false;
    GstElement* m_appsrc = nullptr;
    Picture m_picture;

    mutable std::mutex m_pointerLock;
    std::optional<Point> m_pointer; // in the frames' pixels, under m_pointerLock
};

} // namespace platform::gtk
