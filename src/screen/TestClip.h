#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct _PangoLayout;

namespace core {
class Environment;
class EventLoop;
} // namespace core

namespace screen {

// The made-up recording a builder's test gets from record.stop(): one minute
// of H.264 at 60 frames a second, 1920 x 1200, no sound, with its time and
// frame number on every frame and a square that moves as the made-up pointer
// track does.
namespace TestClip {

constexpr int kSeconds = 60;
constexpr int kFramesPerSecond = 60;
constexpr int kFrames = kSeconds * kFramesPerSecond;
constexpr int kWidth = 1920;
constexpr int kHeight = 1200;

// "test-clip-60s.mp4".
std::string fileName();

// Draws the clip's frames: what every frame shares is drawn once.
class FramePainter {
public:
    FramePainter();
    ~FramePainter();
    FramePainter(const FramePainter&) = delete;
    FramePainter& operator=(const FramePainter&) = delete;

    // The frame at `t` seconds into `pixels`: kWidth x kHeight, 4 bytes a
    // pixel, blue first (cairo's RGB24 on this machine).
    void paint(unsigned char* pixels, double t);

private:
    // The background and the lanes.
    std::vector<unsigned char> m_base;
    _PangoLayout* m_label = nullptr;
};

// Writes the whole clip into a file beside `file` and renames it to `file`
// once every frame went in and the muxer finished; when anything fails,
// nothing is left and the answer is false. Blocks for the whole writing.
bool write(const std::filesystem::path& file);

} // namespace TestClip

// The test clips of the app folders, one writer per file. One per environment.
class TestClips {
public:
    explicit TestClips(core::Environment& environment);
    ~TestClips() { *m_alive = false; }
    TestClips(const TestClips&) = delete;
    TestClips& operator=(const TestClips&) = delete;
    static TestClips& shared();

    // Whether the clip is there: true, or false when it couldn't be written.
    using Ready = std::function<void(bool written)>;
    // Answers within the call when the file is there; otherwise writes it on a
    // worker thread, or waits for the writer already at work on it, and
    // answers on the main loop.
    void whenReady(const std::filesystem::path& file, Ready ready);
    // The files being written now.
    size_t writersAtWork() const { return m_waiting.size(); }

private:
    void written(const std::filesystem::path& file, bool done);

    core::EventLoop& m_loop;
    std::map<std::filesystem::path, std::vector<Ready>> m_waiting;
    // Writers that end after the environment went answer nobody.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace screen
