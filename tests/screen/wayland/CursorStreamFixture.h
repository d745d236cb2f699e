#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

struct pw_stream;
struct spa_source;
struct spa_pod;

namespace platform::gtk {
class PipeWireThread;
}

namespace test {

// A screen of one colour for PipeWire, as a compositor shares it: BGRx
// frames with the pointer sent beside each one (its place, hot spot and
// picture). The pointer walks right along one row, a step a frame, and
// wraps. Runs on a PipeWire thread of its own.
class CursorStream {
public:
    static constexpr int kWidth = 1280, kHeight = 800;
    static constexpr int kRow = 300, kFirstColumn = 200, kLastColumn = 1000, kStep = 8;
    static constexpr int kPointerSide = 16;

    CursorStream();
    ~CursorStream();
    CursorStream(const CursorStream&) = delete;
    CursorStream& operator=(const CursorStream&) = delete;

    // The stream's node, once PipeWire made it.
    std::optional<std::uint32_t> node() const;
    // How many frames went out with the pointer beside them.
    int framesSent() const;

private:
    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) noexcept;
    static void process(void* data) noexcept;
    static void tick(void* data, std::uint64_t expirations) noexcept;

    std::unique_ptr<platform::gtk::PipeWireThread> m_pipewire;
    pw_stream* m_stream = nullptr;
    spa_source* m_timer = nullptr;
    struct Listeners;
    std::unique_ptr<Listeners> m_listeners;
    int m_column = kFirstColumn;
    mutable std::mutex m_lock;
    int m_sent = 0; // under m_lock
    std::optional<std::uint32_t> m_node; // under m_lock
};

} // namespace test
