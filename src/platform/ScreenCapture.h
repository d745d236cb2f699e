#pragma once

#include "core/EventLoop.h"
#include "platform/Window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What one capture run records into one MPEG-4 file (H.264 video, AAC sound).
struct CaptureSettings {
    // One window alone, by its window number; else `area`.
    std::optional<std::uint64_t> window;
    // The part of the screen to record, in the coordinates of window frames.
    Rect area;
    // Pixels of the video per point of `area`.
    double scale = 1;
    int framesPerSecond = 30;
    bool showsCursor = true;
    // The computer's sound, and the microphone mixed into it.
    bool capturesAudio = false;
    bool capturesMicrophone = false;
    // Windows painted over in every frame of an area recording, wherever they are then.
    std::vector<std::uint64_t> hiddenWindows;
    std::filesystem::path file;
};

// Why a capture ended by itself: the error's description and its code.
struct CaptureError {
    std::string message;
    long code = 0;
};

// What a recorded file holds.
struct VideoFile {
    double duration = 0; // seconds
    // Of its first video track; 0 without one.
    int width = 0;
    int height = 0;
    bool hasSound = false;
    bool operator==(const VideoFile&) const = default;
};

// One running capture. Its callbacks run on the main loop and never after it
// is destroyed; destroying it drops the capture without finishing the file,
// which repairFile() then makes whole.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Ends the capture: the file is finished and `onFinished` follows, or
    // `onStopped` when that fails.
    virtual void stop() = 0;
    // When the first frame of the file was taken, on the main loop's clock:
    // the file's time 0. None before a frame was taken.
    virtual std::optional<core::TimePoint> firstFrameTime() const = 0;
    // The desktop refused to let it begin (the person cancelled its chooser,
    // or it has no way to share the screen); told with onStarted's error.
    virtual bool refused() const { return false; }
    // What the capture wrote, as it wrote it: the frames' size, the time
    // from its first frame to the end of its last, and whether sound went
    // in; none before a frame was written. Whole once onFinished came.
    virtual std::optional<VideoFile> written() const = 0;
    // Why the pointer's place over what this capture records can't be
    // followed; none when it can.
    virtual std::optional<std::string> pointerUntracked() const { return std::nullopt; }
    // Why clicks over what this capture records can't be heard; none when they can.
    virtual std::optional<std::string> clicksUnheard() const { return pointerUntracked(); }
    // The pointer's place comes with the frames, in place of the desktop's
    // pointer: framePointer() tells it, in pixels of the video from its top
    // left, none while the frames haven't told it.
    virtual bool pointerFromFrames() const { return false; }
    virtual std::optional<Point> framePointer() const { return std::nullopt; }

    // The capture began (no error) or could not begin (its error).
    std::function<void(const std::optional<std::string>& error)> onStarted;
    // The file is complete after stop().
    std::function<void()> onFinished;
    // The capture ended by itself or failed, also while it was stopping.
    std::function<void(const CaptureError& error)> onStopped;
};

// A window or a display the person may choose in the picker.
struct CaptureChoice {
    enum class Kind { Window, Display };
    Kind kind = Kind::Window;
    std::uint64_t id = 0;
    std::string title;
    std::string app;
    bool operator==(const CaptureChoice&) const = default;
};

// Records the screen into files, asks the person what to record, and reads
// and joins the files it made.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Why recording can't work here at all, as one sentence naming what is
    // missing; none when it can.
    virtual std::optional<std::string> unavailableReason() = 0;
    // Starts a capture; its onStarted tells how that went. The callbacks are
    // set by the caller right after this returns.
    virtual std::unique_ptr<CaptureStream> startCapture(const CaptureSettings& settings) = 0;

    // Shows the choices; `chosen` runs once on the main loop with the one the
    // person took, or none when they cancelled. A picker already shown is
    // replaced, and its callback dropped.
    virtual void presentPicker(const std::vector<CaptureChoice>& choices,
        std::function<void(std::optional<CaptureChoice>)> chosen) = 0;

    // Reads the file away from the main thread; `done` runs once on the main
    // loop with what it holds, none when it can't be read as a video.
    virtual void readVideoFile(const std::filesystem::path& file, std::function<void(std::optional<VideoFile>)> done) = 0;
    // Writes the files one after the other into `output` without encoding
    // them again. `done` runs once on the main loop: none, or the error.
    virtual void joinFiles(const std::vector<std::filesystem::path>& files, const std::filesystem::path& output,
        std::function<void(const std::optional<std::string>& error)> done) = 0;
    // Makes a whole MPEG-4 file at `output` of one a capture left unfinished
    // when the program ended while it wrote: what was written whole is kept.
    // `done` runs once on the main loop: none, or the error.
    virtual void repairFile(const std::filesystem::path& file, const std::filesystem::path& output,
        std::function<void(const std::optional<std::string>& error)> done) = 0;
};

} // namespace platform
