#pragma once

#include "core/EventLoop.h"
#include "core/Timer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace screen {

// An export that encodes on its own: what the watch reads of it.
class ExportSession {
public:
    enum class Status { Waiting = 0, Exporting = 2, Completed = 3, Failed = 4, Cancelled = 5 };

    virtual ~ExportSession() = default;
    // The fraction done, 0 to 1; readable from any thread.
    virtual float progress() const = 0;
    virtual Status status() const = 0;
    // Why it failed, when it knows.
    virtual std::optional<std::string> error() const = 0;
    // Starts the export. `ended` is called once, on a thread of the
    // session's own, when the export has ended; the session drops it then.
    virtual void exportAsynchronously(std::function<void()> ended) = 0;
};

// The fraction done, 0 to 1.
using ExportProgress = std::function<void(double fraction)>;
// None after a complete export, else why it failed.
using ExportDone = std::function<void(const std::optional<std::string>& error)>;

// What an export's end holds from its start until it is reported.
struct ExportWatch {
    explicit ExportWatch(core::EventLoop& loop) : timer(loop) {}

    core::Timer timer;
    std::shared_ptr<ExportSession> exporter;
    ExportProgress progress;
    ExportDone done;
};

// How often a running export reports its progress.
constexpr core::Duration kExportProgressInterval = std::chrono::milliseconds(500);

// One tick of the progress timer: the session's progress as it is now.
void exportProgressTick(const ExportProgress& progress, const ExportSession& exporter);
// The end, on the main thread: the timer stops first; a completed export
// then reports 1 and its success, any other end its error or "failed".
void finishExport(ExportWatch& watch);
// Starts the session with its progress timer on `loop`; its end reaches
// `done` on the main thread, once.
void watchExport(core::EventLoop& loop, std::shared_ptr<ExportSession> exporter, ExportProgress progress, ExportDone done);

} // namespace screen
