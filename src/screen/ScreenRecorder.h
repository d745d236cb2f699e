#pragma once

#include "core/EventLoop.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "platform/EventMonitors.h"
#include "platform/ScreenCapture.h"
#include "platform/SessionActivity.h"
#include "platform/Window.h"
#include "screen/CursorTrack.h"
#include "screen/RecordOptions.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace screen {

struct ShareableContent;

// What a stop hands on: the recording file, or the reason there is none.
// Times count from the file's first frame; the duration is what the file
// holds (the clock's time when the file can't be read).
struct StopOutcome {
    std::optional<std::filesystem::path> file;
    std::vector<TrackSample> track;
    std::vector<Click> clicks;
    double duration = 0;
    std::optional<std::string> error;
    // What the file holds, read away from the main thread.
    std::optional<platform::VideoFile> video;
    // Why there is no track and no clicks: the pointer couldn't be followed.
    std::optional<std::string> trackMissing;
    // Why there are no clicks: they couldn't be heard.
    std::optional<std::string> clicksMissing;
};

// One app's recording: the capture of each piece, and the pointer's path and
// clicks over the whole recording, in pixels of the video. When the capture
// is interrupted (it fails or ends by itself, the screen locks, the computer
// sleeps) the recording goes on at once in a new piece, up to kMostResumes
// times; after that, or when a piece can't start, it ends and keeps what was
// recorded. A stop joins the pieces into one file. Main thread only.
class ScreenRecorder {
public:
    // None when the piece began, else the sentence for the page.
    using Completion = std::function<void(const std::optional<std::string>& error)>;
    using StopCompletion = std::function<void(const StopOutcome& outcome)>;

    static constexpr int kMostResumes = 20;
    static constexpr std::chrono::seconds kStopFallback { 5 };

    explicit ScreenRecorder(core::Environment& environment);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    // Starts one piece into `file`: the first piece starts the pointer's
    // track, later ones go on with it. The completion runs once, unless the
    // recorder is destroyed first.
    void startRecording(const ShareableContent& content, const std::filesystem::path& file, bool firstPiece, Completion completion);

    // From the moment a start begins until its capture answered.
    bool isStarting() const { return m_starting; }
    bool hasStream() const { return m_stream != nullptr; }
    platform::CaptureStream* stream() const { return m_stream.get(); }

    // Capturing, going on in a new piece, or ended with a file kept.
    bool canStop() const { return m_stream || m_resuming || (m_endedBy && m_file); }
    // Ends the recording and hands on its file, joined from its pieces. A
    // stop while another waits gets the same outcome.
    void stopRecording(StopCompletion completion);
    // Why the recording ended by itself; none while it goes on.
    const std::optional<std::string>& endedBy() const { return m_endedBy; }

    // A time of the recording on the joined video of pieces that began at
    // `starts` and lasted `durations`; none in a gap between pieces.
    static std::optional<double> videoTime(const std::vector<double>& starts, const std::vector<double>& durations, double t);
    // "<minutes>:<seconds>".
    static std::string elapsedText(double seconds);

    // The app that records: told at the next launch when the program ends mid-recording.
    std::string appId;
    RecordOptions options;
    // The app's own windows, taken at start.
    std::vector<std::uint64_t> hidingIds;
    std::filesystem::path finalURL;
    std::vector<std::filesystem::path> pieces;
    // Each piece's start in seconds after the first began.
    std::vector<double> pieceStarts;
    int resumes = 0;
    std::function<void(const std::string& reason)> onResumed;
    std::function<void(const std::string& reason)> onEnded;

    const std::optional<std::filesystem::path>& file() const { return m_file; }
    // The recorded rectangle in global coordinates, and pixels per point.
    const platform::Rect& origin() const { return m_origin; }
    double scale() const { return m_scale; }
    const std::vector<TrackSample>& track() const { return m_track; }
    const std::vector<Click>& clicks() const { return m_clicks; }
    // Why the pointer isn't followed over this recording; none while it is.
    const std::optional<std::string>& pointerUntracked() const { return m_pointerUntracked; }
    double secondsSinceStart() const;

private:
    // Whether the capture finished its file, or was torn down while it wrote.
    enum class Finished { Yes, No };
    // What a stop took of the recording when it began.
    struct StopCopies {
        std::vector<std::filesystem::path> pieces;
        std::vector<double> pieceStarts;
        std::filesystem::path finalURL;
        std::vector<TrackSample> track;
        std::vector<Click> clicks;
        double duration = 0;
        // What each piece's capture wrote, for the pieces it finished.
        std::map<std::filesystem::path, platform::VideoFile> written;
    };

    void watchStream(unsigned attempt);
    void streamFinished();
    // Keeps what the current capture wrote into its finished file.
    void noteWritten();
    void streamFailed(const platform::CaptureError& error);
    void streamStopped(const std::string& reason);
    void pieceStartAnswered(const std::optional<std::string>& error, const std::string& reason);
    void endByMac(const std::string& reason);
    // Ends the current piece for a lock or a sleep; the next one starts when it is written.
    void interrupt(const std::string& reason);
    void deliverStopped(const std::optional<std::filesystem::path>& file, const std::optional<std::string>& error,
        Finished finished = Finished::Yes);
    void deliverCurrentFile() { deliverStopped(m_file, std::nullopt); }
    StopCopies takeCopies();
    // Reads the pieces, joins them when there are several, and answers;
    // needs no recorder. A file the capture didn't finish is repaired first.
    static void completeStop(core::Environment& environment, std::optional<std::filesystem::path> file,
        std::optional<std::string> error, StopCopies copies, StopCompletion completion, Finished finished = Finished::Yes);
    static void piecesRead(core::Environment& environment, std::optional<std::filesystem::path> file, std::optional<std::string> error,
        StopCopies copies, std::vector<std::optional<platform::VideoFile>> read, StopCompletion completion);
    // The current piece's start becomes the moment of its first frame, the file's time 0.
    void notePieceStart();
    void captureStarted(std::optional<std::string> error, std::filesystem::path file, bool firstPiece, Completion completion);
    // Drops the stream on a later turn: it may be calling us now.
    void discardStream();
    void startTracking();
    void stopTracking();
    std::optional<platform::Point> cursorPosition() const;
    void sampleCursor();
    void recordClick(platform::MonitoredEventType type);

    core::Environment& m_environment;
    core::EventLoop& m_loop;
    std::unique_ptr<platform::CaptureStream> m_stream;
    std::optional<std::filesystem::path> m_file;
    core::TimePoint m_started;
    platform::Rect m_origin;
    double m_scale = 2.0;
    double m_firstScreenHeight = 0;
    std::vector<TrackSample> m_track;
    std::vector<Click> m_clicks;
    std::optional<std::string> m_pointerUntracked;
    std::optional<std::string> m_clicksUnheard;
    // The pointer is read from the capture's frames, not from the desktop.
    bool m_pointerFromFrames = false;
    core::Timer m_sampler;
    std::vector<platform::EventMonitors::Token> m_monitors;
    std::optional<platform::SessionActivity::Token> m_sleepObserver;
    std::optional<platform::SessionActivity::Token> m_lockObserver;
    bool m_starting = false;
    bool m_resuming = false;
    // Each capture's callbacks count only while it is the current one.
    unsigned m_attempt = 0;
    // The reason of an interruption whose piece is being finished.
    std::optional<std::string> m_interruption;
    // A stop waits for the file: the completions to answer, and what it took.
    bool m_stopping = false;
    std::vector<StopCompletion> m_stopWaiters;
    StopCopies m_stopCopies;
    core::Timer m_stopFallback;
    std::optional<std::string> m_endedBy;
    std::optional<core::TimePoint> m_endedAt;
    // What the captures wrote into the pieces they finished.
    std::map<std::filesystem::path, platform::VideoFile> m_written;
    core::WeakPtrFactory<ScreenRecorder> m_weakFactory { this };
};

} // namespace screen
