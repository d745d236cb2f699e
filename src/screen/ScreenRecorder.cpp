#include "screen/ScreenRecorder.h"

#include "bridge/PermissionAnswers.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/SessionActivity.h"
#include "platform/ScreenCapture.h"
#include "screen/RecordingFileNames.h"
#include "screen/ShareableContent.h"
#include "screen/UnfinishedRecordings.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace screen {

namespace {

constexpr auto kSampleInterval = std::chrono::duration_cast<core::Duration>(std::chrono::seconds(1)) / 30;
// One click reaches both the program's own event path and the desktop's raw
// one when it lands in the program's windows: the second report within this
// time is the same click.
constexpr double kSameClickSeconds = 0.05;

constexpr const char* kLockReason = "the screen locked [0]";
constexpr const char* kSleepReason = "the computer went to sleep [0]";
constexpr const char* kNothingSaved = "this computer stopped the recording and nothing was saved";

std::uintmax_t fileSize(const std::filesystem::path& file)
{
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

double roundedToMillisecond(double t)
{
    return std::round(t * 1000) / 1000;
}

// "<message> [<code>]".
std::string reasonOf(const platform::CaptureError& error)
{
    return error.message + " [" + std::to_string(error.code) + "]";
}

// The samples and clicks that fall into a piece, on the joined video's time line.
template<typename Sample>
std::vector<Sample> remapped(const std::vector<Sample>& samples, const std::vector<double>& starts, const std::vector<double>& durations)
{
    std::vector<Sample> kept;
    for (auto sample : samples) {
        auto t = ScreenRecorder::videoTime(starts, durations, sample.t);
        if (!t)
            continue;
        sample.t = roundedToMillisecond(*t);
        kept.push_back(std::move(sample));
    }
    return kept;
}

// The display a global rectangle's centre lies on; the first one otherwise.
const ShareableContent::Display* displayOf(const ShareableContent& content, const platform::Rect& frame)
{
    double x = frame.x + frame.width / 2, y = frame.y + frame.height / 2;
    for (const auto& display : content.displays)
        if (x >= display.frame.x && x < display.frame.x + display.frame.width && y >= display.frame.y
            && y < display.frame.y + display.frame.height)
            return &display;
    return content.displays.empty() ? nullptr : &content.displays.front();
}

// Renames and removals of recording files run on a worker: on a busy disk a
// rename over a freshly written file waits until its data is written, and
// removing a large file until its blocks are freed.
void onFileWorker(core::Environment& environment, std::function<std::optional<std::string>()> work,
    std::function<void(std::optional<std::string>)> done)
{
    core::globalQueue(core::QueuePriority::UserInitiated).async(environment.loop(), std::move(work), std::move(done));
}

} // namespace

ScreenRecorder::ScreenRecorder(core::Environment& environment)
    : m_environment(environment)
    , m_loop(environment.loop())
    , m_started(environment.loop().now())
    , m_sampler(environment.loop())
    , m_stopFallback(environment.loop())
{
}

ScreenRecorder::~ScreenRecorder()
{
    stopTracking();
}

std::optional<double> ScreenRecorder::videoTime(const std::vector<double>& starts, const std::vector<double>& durations, double t)
{
    size_t count = std::min(starts.size(), durations.size());
    for (size_t i = count; i-- > 0;) {
        if (starts[i] > t)
            continue;
        double offset = t - starts[i];
        if (offset > durations[i])
            return std::nullopt;
        for (size_t before = 0; before < i; ++before)
            offset += durations[before];
        return offset;
    }
    return std::nullopt;
}

std::string ScreenRecorder::elapsedText(double seconds)
{
    auto whole = static_cast<long long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

double ScreenRecorder::secondsSinceStart() const
{
    return std::chrono::duration<double>(m_loop.now() - m_started).count();
}

void ScreenRecorder::startRecording(const ShareableContent& content, const std::filesystem::path& file, bool firstPiece,
    Completion completion)
{
    m_starting = true;
    auto fail = [this, &completion](const std::string& sentence) {
        m_starting = false;
        completion(sentence);
    };
    platform::CaptureSettings settings;

    const ShareableContent::Display* display = nullptr;
    if (options.window) {
        const auto* window = content.window(*options.window);
        if (!window) {
            fail("no window " + std::to_string(*options.window) + " on screen: " + core::Identity::shared().bridgeAPIName()
                + ".record.windows() lists them");
            return;
        }
        settings.window = window->id;
        m_origin = window->frame;
        display = displayOf(content, window->frame);
    } else {
        std::uint32_t wanted = options.display.value_or(ShareableContent::kMainDisplay);
        auto found = std::find_if(content.displays.begin(), content.displays.end(), [&](const auto& d) { return d.id == wanted; });
        display = found != content.displays.end() ? &*found : (content.displays.empty() ? nullptr : &content.displays.front());
        if (!display) {
            fail("no display to record");
            return;
        }
        // Each is painted over wherever it is while shown: the list of
        // windows on screen has none of them in a Wayland session.
        if (options.hideOwnWindows)
            settings.hiddenWindows = hidingIds;
        m_origin = display->frame;
        if (options.area)
            m_origin = { display->frame.x + options.area->x, display->frame.y + options.area->y, options.area->width,
                options.area->height };
    }
    m_scale = display ? display->scale : 1;
    m_firstScreenHeight = content.firstScreenHeight;
    settings.area = content.windowFrameCoordinates(m_origin);
    settings.scale = m_scale;
    settings.showsCursor = options.cursor;
    settings.capturesAudio = options.audio;
    settings.capturesMicrophone = options.microphone;
    settings.framesPerSecond = options.fps;
    settings.file = file;

    m_stream = m_environment.platform().screenCapture().startCapture(settings);
    m_file = file;
    if (!appId.empty() && !finalURL.empty()) {
        UnfinishedRecordings::Entry unfinished { appId, finalURL, pieces };
        if (std::find(pieces.begin(), pieces.end(), file) == pieces.end())
            unfinished.pieces.push_back(file);
        UnfinishedRecordings::shared().note(std::move(unfinished));
    }
    unsigned attempt = ++m_attempt;
    m_stream->onStarted = [weak = m_weakFactory.makeWeakPtr(), attempt, file, firstPiece, completion](
                              const std::optional<std::string>& error) {
        auto* self = weak.get();
        if (self && attempt == self->m_attempt)
            self->captureStarted(error, file, firstPiece, completion);
    };
    watchStream(attempt);
}

void ScreenRecorder::watchStream(unsigned attempt)
{
    auto weak = m_weakFactory.makeWeakPtr();
    m_stream->onFinished = [weak, attempt] {
        auto* self = weak.get();
        if (self && attempt == self->m_attempt)
            self->streamFinished();
    };
    m_stream->onStopped = [weak, attempt](const platform::CaptureError& error) {
        auto* self = weak.get();
        if (self && attempt == self->m_attempt)
            self->streamFailed(error);
    };
}

void ScreenRecorder::noteWritten()
{
    if (!m_stream || !m_file)
        return;
    if (auto written = m_stream->written())
        m_written[*m_file] = *written;
}

void ScreenRecorder::streamFinished()
{
    noteWritten();
    if (m_stopping) {
        deliverCurrentFile();
        return;
    }
    auto reason = std::exchange(m_interruption, std::nullopt);
    streamStopped(reason.value_or("the capture ended by itself [0]"));
}

void ScreenRecorder::streamFailed(const platform::CaptureError& error)
{
    if (m_stopping) {
        deliverStopped(std::nullopt, error.message);
        return;
    }
    auto reason = std::exchange(m_interruption, std::nullopt);
    streamStopped(reason.value_or(reasonOf(error)));
}

void ScreenRecorder::streamStopped(const std::string& reason)
{
    if (m_stopping) {
        deliverCurrentFile();
        return;
    }
    core::logLine("Brenthaw: the capture stopped: " + reason);
    notePieceStart();
    discardStream();
    if (resumes < kMostResumes && !finalURL.empty()) {
        ++resumes;
        m_resuming = true;
        auto content = ShareableContent::current(m_environment.platform());
        startRecording(content, RecordingFileNames::pieceFile(finalURL, resumes), false,
            [weak = m_weakFactory.makeWeakPtr(), reason](const std::optional<std::string>& error) {
                if (auto* self = weak.get())
                    self->pieceStartAnswered(error, reason);
            });
        return;
    }
    endByMac(reason);
}

void ScreenRecorder::pieceStartAnswered(const std::optional<std::string>& error, const std::string& reason)
{
    m_resuming = false;
    if (!error) {
        if (onResumed)
            onResumed(reason);
        return;
    }
    endByMac(reason);
}

void ScreenRecorder::endByMac(const std::string& reason)
{
    stopTracking();
    m_endedAt = m_loop.now();
    m_endedBy = reason;
    m_file = finalURL;
    if (onEnded)
        onEnded(reason);
}

void ScreenRecorder::interrupt(const std::string& reason)
{
    if (!m_stream || m_starting || m_resuming || m_stopping || m_interruption)
        return;
    m_interruption = reason;
    m_stream->stop();
}

void ScreenRecorder::notePieceStart()
{
    if (!m_stream || pieces.empty() || pieceStarts.size() != pieces.size() || !m_file || *m_file != pieces.back())
        return;
    if (auto first = m_stream->firstFrameTime())
        pieceStarts.back() = std::chrono::duration<double>(*first - m_started).count();
}

ScreenRecorder::StopCopies ScreenRecorder::takeCopies()
{
    notePieceStart();
    stopTracking();
    // The recording's time 0 is its first file's first frame.
    double zero = pieceStarts.empty() ? 0 : pieceStarts.front();
    StopCopies copies { pieces, pieceStarts, finalURL, m_track, m_clicks, 0, m_written };
    for (auto& start : copies.pieceStarts)
        start -= zero;
    for (auto& sample : copies.track)
        sample.t -= zero;
    for (auto& click : copies.clicks)
        click.t -= zero;
    auto end = m_endedAt.value_or(m_loop.now());
    copies.duration = std::chrono::duration<double>(end - m_started).count() - zero;
    return copies;
}

void ScreenRecorder::stopRecording(StopCompletion completion)
{
    // Once answered, the recording is no longer one to finish at the next launch.
    completion = [&environment = m_environment, finalURL = finalURL, untracked = m_pointerUntracked, unheard = m_clicksUnheard,
                     completion = std::move(completion)](const StopOutcome& outcome) {
        if (!finalURL.empty())
            environment.shared<UnfinishedRecordings>().forget(finalURL);
        if (!untracked && !unheard) {
            completion(outcome);
            return;
        }
        auto answered = outcome;
        answered.trackMissing = untracked;
        answered.clicksMissing = unheard;
        completion(answered);
    };
    // A second stop while one waits: both get the one outcome.
    if (m_stopping) {
        m_stopWaiters.push_back(std::move(completion));
        if (m_stream)
            m_stream->stop();
        return;
    }
    auto copies = takeCopies();
    if (m_resuming) {
        // Between an interruption and its next piece: the recording ends
        // with the pieces written so far; the one starting is dropped.
        m_resuming = false;
        m_starting = false;
        ++m_attempt;
        discardStream();
        if (m_file && std::find(pieces.begin(), pieces.end(), *m_file) == pieces.end()) {
            std::error_code ignored;
            std::filesystem::remove(*m_file, ignored);
        }
        std::optional<std::filesystem::path> file;
        if (!pieces.empty())
            file = pieces.back();
        completeStop(m_environment, file, file ? std::nullopt : std::optional<std::string>(kNothingSaved), std::move(copies),
            std::move(completion));
        return;
    }
    if (m_stream) {
        m_stopping = true;
        m_stopWaiters = { std::move(completion) };
        m_stopCopies = std::move(copies);
        m_stream->stop();
        // The file is handed on even when the capture never tells it is written.
        m_stopFallback.startSingleShot(kStopFallback, [this] {
            core::logLine("Brenthaw: the capture did not finish its file within 5 s of the stop: what it wrote whole is kept");
            deliverStopped(m_file, std::nullopt, Finished::No);
        });
        return;
    }
    if (!m_endedBy) {
        completion({ std::nullopt, {}, {}, 0, std::string("not recording") });
        return;
    }
    std::optional<std::filesystem::path> file;
    if (m_file && fileSize(*m_file) > 0)
        file = m_file;
    m_endedBy.reset();
    if (!file) {
        completion({ std::nullopt, copies.track, copies.clicks, copies.duration, std::string(kNothingSaved) });
        return;
    }
    completeStop(m_environment, file, std::nullopt, std::move(copies), std::move(completion));
}

void ScreenRecorder::deliverStopped(const std::optional<std::filesystem::path>& file, const std::optional<std::string>& error,
    Finished finished)
{
    if (!m_stopping)
        return;
    m_stopping = false;
    m_stopFallback.invalidate();
    ++m_attempt;
    // A capture that didn't finish stops writing before its file is repaired;
    // it isn't calling us now.
    if (finished == Finished::No)
        m_stream.reset();
    discardStream();
    auto waiters = std::move(m_stopWaiters);
    m_stopWaiters.clear();
    // The last piece was finished after the stop took its copies.
    m_stopCopies.written = m_written;
    // Every waiter is answered; the first answer may end this recorder.
    completeStop(
        m_environment, file, error, std::move(m_stopCopies),
        [waiters](const StopOutcome& outcome) {
            for (const auto& waiter : waiters)
                waiter(outcome);
        },
        finished);
}

void ScreenRecorder::completeStop(core::Environment& environment, std::optional<std::filesystem::path> file,
    std::optional<std::string> error, StopCopies copies, StopCompletion completion, Finished finished)
{
    if (!file) {
        completion({ file, copies.track, copies.clicks, copies.duration, error, std::nullopt });
        return;
    }
    auto& capture = environment.platform().screenCapture();
    if (finished == Finished::No) {
        // The capture was torn down while it wrote: the file is made whole
        // in place from what was written whole, then read as any other.
        auto repaired = file->parent_path() / (file->stem().string() + ".repaired.mp4");
        capture.repairFile(*file, repaired,
            [&environment, file, repaired, error, copies = std::move(copies), completion = std::move(completion)](
                const std::optional<std::string>& repairError) mutable {
                if (repairError)
                    core::logLine("Brenthaw: the unfinished recording could not be repaired: " + *repairError);
                auto finish = std::make_shared<std::tuple<StopCopies, StopCompletion>>(std::move(copies), std::move(completion));
                onFileWorker(
                    environment,
                    [repaired, file, wasRepaired = !repairError]() -> std::optional<std::string> {
                        std::error_code ignored;
                        if (wasRepaired)
                            std::filesystem::rename(repaired, *file, ignored);
                        else
                            std::filesystem::remove(repaired, ignored);
                        return std::nullopt;
                    },
                    [&environment, file, error, finish](std::optional<std::string>) {
                        auto& [repairedCopies, repairedCompletion] = *finish;
                        completeStop(environment, file, error, std::move(repairedCopies), std::move(repairedCompletion), Finished::Yes);
                    });
            });
        return;
    }
    bool joining = copies.pieces.size() >= 2 && copies.pieceStarts.size() == copies.pieces.size() && !copies.finalURL.empty();
    auto toRead = joining ? copies.pieces : std::vector<std::filesystem::path> { *file };
    // Each file is read away from the main thread; the answer comes once all are.
    struct Reads {
        std::vector<std::optional<platform::VideoFile>> read;
        size_t left = 0;
    };
    auto reads = std::make_shared<Reads>();
    reads->read.resize(toRead.size());
    reads->left = toRead.size();
    auto shared = std::make_shared<std::tuple<std::optional<std::filesystem::path>, std::optional<std::string>, StopCopies, StopCompletion>>(
        file, error, std::move(copies), std::move(completion));
    auto pieceRead = [&environment, reads, shared](size_t i, std::optional<platform::VideoFile> read) {
        reads->read[i] = std::move(read);
        if (--reads->left > 0)
            return;
        auto& [readFile, readError, readCopies, readCompletion] = *shared;
        piecesRead(environment, readFile, readError, std::move(readCopies), std::move(reads->read), std::move(readCompletion));
    };
    // What a capture wrote into a file it finished is known from it; only
    // the others are read. The answer comes on a later turn either way.
    const auto& written = std::get<StopCopies>(*shared).written;
    for (size_t i = 0; i < toRead.size(); ++i) {
        if (auto known = written.find(toRead[i]); known != written.end())
            environment.loop().post([pieceRead, i, video = known->second] { pieceRead(i, video); });
        else
            capture.readVideoFile(toRead[i], [pieceRead, i](std::optional<platform::VideoFile> read) { pieceRead(i, std::move(read)); });
    }
}

void ScreenRecorder::piecesRead(core::Environment& environment, std::optional<std::filesystem::path> file,
    std::optional<std::string> error, StopCopies copies, std::vector<std::optional<platform::VideoFile>> read, StopCompletion completion)
{
    bool joining = read.size() >= 2;
    if (!joining) {
        // One file: its own length, and the times that fall into it.
        StopOutcome one { file, {}, {}, copies.duration, error, read.empty() ? std::nullopt : read.front() };
        if (one.video && one.video->duration > 0)
            one.duration = one.video->duration;
        auto inFile = [&](double t) { return t >= 0 && t <= one.duration; };
        std::copy_if(copies.track.begin(), copies.track.end(), std::back_inserter(one.track), [&](const auto& s) { return inFile(s.t); });
        std::copy_if(copies.clicks.begin(), copies.clicks.end(), std::back_inserter(one.clicks), [&](const auto& c) { return inFile(c.t); });
        completion(one);
        return;
    }
    StopOutcome unjoined { file, copies.track, copies.clicks, copies.duration, error, std::nullopt };
    // The pieces that can be joined, and the time line they make.
    std::vector<std::filesystem::path> joined;
    std::vector<double> starts, durations;
    std::optional<platform::VideoFile> firstRead;
    for (size_t i = 0; i < copies.pieces.size(); ++i) {
        if (!read[i] || !(read[i]->duration > 0))
            continue;
        if (joined.empty())
            firstRead = read[i];
        joined.push_back(copies.pieces[i]);
        starts.push_back(copies.pieceStarts[i]);
        durations.push_back(read[i]->duration);
    }
    // After a failed join the recording path holds the first piece: it is
    // answered with the track of its own time.
    StopOutcome firstPiece = unjoined;
    if (!joined.empty() && joined.front() == copies.finalURL) {
        firstPiece = { copies.finalURL, remapped(copies.track, { starts.front() }, { durations.front() }),
            remapped(copies.clicks, { starts.front() }, { durations.front() }), durations.front(), std::nullopt, firstRead };
    }
    if (joined.size() < 2) {
        completion(firstPiece);
        return;
    }
    StopOutcome whole { copies.finalURL, remapped(copies.track, starts, durations), remapped(copies.clicks, starts, durations), 0,
        std::nullopt, std::nullopt };
    for (double duration : durations)
        whole.duration += duration;
    if (firstRead) {
        whole.video = firstRead;
        whole.video->duration = whole.duration;
    }
    auto uuid = core::makeUUID();
    if (!uuid.has_value()) {
        completion(firstPiece);
        return;
    }
    auto& capture = environment.platform().screenCapture();
    auto temporary = copies.finalURL.parent_path() / (uuid.value() + ".mp4");
    capture.joinFiles(joined, temporary,
        [&environment, temporary, whole, firstPiece, pieces = copies.pieces, finalURL = copies.finalURL, completion](
            const std::optional<std::string>& joinError) {
            if (joinError) {
                core::logLine("Brenthaw: the pieces were not joined: " + *joinError);
                onFileWorker(
                    environment,
                    [temporary]() -> std::optional<std::string> {
                        std::error_code ignored;
                        std::filesystem::remove(temporary, ignored);
                        return std::nullopt;
                    },
                    [firstPiece, completion](std::optional<std::string>) { completion(firstPiece); });
                return;
            }
            // What the joined file holds is read before it takes the first piece's place.
            environment.platform().screenCapture().readVideoFile(temporary,
                [&environment, temporary, whole, firstPiece, pieces, finalURL, completion](std::optional<platform::VideoFile> read) {
                    onFileWorker(
                        environment,
                        [temporary, pieces, finalURL]() -> std::optional<std::string> {
                            std::error_code error;
                            // The joined file replaces the first piece; only then do the others go.
                            std::filesystem::rename(temporary, finalURL, error);
                            if (error) {
                                auto message = error.message();
                                std::filesystem::remove(temporary, error);
                                return message;
                            }
                            for (const auto& piece : pieces)
                                if (piece != finalURL)
                                    std::filesystem::remove(piece, error);
                            return std::nullopt;
                        },
                        [whole, firstPiece, completion, read = std::move(read)](std::optional<std::string> moveError) mutable {
                            if (moveError) {
                                core::logLine("Brenthaw: the joined recording could not be moved: " + *moveError);
                                completion(firstPiece);
                                return;
                            }
                            auto answer = whole;
                            // Its own length: the pieces' last frames may be laid end to end a little shorter.
                            if (read && read->duration > 0)
                                answer.duration = read->duration;
                            // Unread, it holds the first piece's frames for the pieces' time.
                            if (read)
                                answer.video = std::move(read);
                            completion(answer);
                        });
                });
        });
}

void ScreenRecorder::captureStarted(std::optional<std::string> error, std::filesystem::path file, bool firstPiece,
    Completion completion)
{
    m_starting = false;
    if (error) {
        // The desktop's own refusal (its chooser cancelled, no way to share) is the permission's.
        bool refused = m_stream && m_stream->refused();
        discardStream();
        if (firstPiece)
            UnfinishedRecordings::shared().forget(finalURL);
        completion(refused ? bridge::permissionDeniedText(m_environment, "screen") : "screen recording: " + *error);
        return;
    }
    pieces.push_back(file);
    if (firstPiece) {
        m_started = m_loop.now();
        pieceStarts = { 0 };
        m_pointerUntracked = m_stream ? m_stream->pointerUntracked() : std::nullopt;
        m_clicksUnheard = m_stream ? m_stream->clicksUnheard() : std::nullopt;
        m_pointerFromFrames = m_stream && m_stream->pointerFromFrames();
        startTracking();
    } else {
        pieceStarts.push_back(secondsSinceStart());
    }
    completion(std::nullopt);
}

void ScreenRecorder::discardStream()
{
    if (!m_stream)
        return;
    std::shared_ptr<platform::CaptureStream> gone(std::move(m_stream));
    m_loop.post([gone] { });
}

void ScreenRecorder::startTracking()
{
    stopTracking();
    m_track.clear();
    m_clicks.clear();
    auto weak = m_weakFactory.makeWeakPtr();
    // A track where the pointer can't be followed would be a wrong one, and
    // so would clicks that can't all be heard.
    if (!m_pointerUntracked)
        m_sampler.startRepeating(kSampleInterval, [this] { sampleCursor(); });
    if (!m_clicksUnheard) {
        using Mask = platform::EventMonitors::Mask;
        auto& monitors = m_environment.platform().eventMonitors();
        auto mask = Mask::LeftMouseDown | Mask::RightMouseDown;
        if (auto token = monitors.addGlobalMonitor(mask, [weak](const platform::MonitoredEvent& event) {
                if (auto* self = weak.get())
                    self->recordClick(event.type);
            }))
            m_monitors.push_back(*token);
        if (auto token = monitors.addLocalMonitor(mask, [weak](const platform::MonitoredEvent& event) {
                if (auto* self = weak.get())
                    self->recordClick(event.type);
                return platform::EventMonitors::Disposition::Pass;
            }))
            m_monitors.push_back(*token);
    }
    auto& session = m_environment.platform().sessionActivity();
    m_sleepObserver = session.addSleepObserver([weak](platform::SessionActivity::Power power) {
        auto* self = weak.get();
        if (self && power == platform::SessionActivity::Power::WillSleep)
            self->interrupt(kSleepReason);
    });
    m_lockObserver = session.addLockObserver([weak](platform::SessionActivity::ScreenLock lock) {
        auto* self = weak.get();
        if (self && lock == platform::SessionActivity::ScreenLock::Locked)
            self->interrupt(kLockReason);
    });
}

void ScreenRecorder::stopTracking()
{
    m_sampler.invalidate();
    auto& monitors = m_environment.platform().eventMonitors();
    for (auto token : m_monitors)
        monitors.removeMonitor(token);
    m_monitors.clear();
    auto& session = m_environment.platform().sessionActivity();
    if (auto token = std::exchange(m_sleepObserver, std::nullopt))
        session.removeSleepObserver(*token);
    if (auto token = std::exchange(m_lockObserver, std::nullopt))
        session.removeLockObserver(*token);
}

std::optional<platform::Point> ScreenRecorder::cursorPosition() const
{
    if (m_pointerFromFrames) {
        auto point = m_stream ? m_stream->framePointer() : std::nullopt;
        // Up to a point's worth of pixels outside the video, as below.
        if (!point || point->x < -m_scale || point->y < -m_scale || point->x > (m_origin.width + 1) * m_scale
            || point->y > (m_origin.height + 1) * m_scale)
            return std::nullopt;
        return point;
    }
    return videoPosition(m_environment.platform().application().pointerLocation(), m_firstScreenHeight, m_origin, m_scale);
}

void ScreenRecorder::sampleCursor()
{
    if (auto point = cursorPosition())
        m_track.push_back({ secondsSinceStart(), std::round(point->x), std::round(point->y) });
}

void ScreenRecorder::recordClick(platform::MonitoredEventType type)
{
    auto point = cursorPosition();
    if (!point)
        return;
    std::string button = type == platform::MonitoredEventType::RightMouseDown ? "right" : "left";
    double t = secondsSinceStart();
    if (!m_clicks.empty() && m_clicks.back().button == button && t - m_clicks.back().t < kSameClickSeconds)
        return;
    m_clicks.push_back({ t, std::round(point->x), std::round(point->y), button });
}

} // namespace screen
