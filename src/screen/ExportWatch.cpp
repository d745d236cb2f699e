#include "screen/ExportWatch.h"

namespace screen {

void exportProgressTick(const ExportProgress& progress, const ExportSession& exporter)
{
    progress(static_cast<double>(exporter.progress()));
}

void finishExport(ExportWatch& watch)
{
    watch.timer.invalidate();
    if (watch.exporter->status() == ExportSession::Status::Completed) {
        watch.progress(1.0);
        watch.done(std::nullopt);
        return;
    }
    watch.done(watch.exporter->error().value_or("failed"));
}

void watchExport(core::EventLoop& loop, std::shared_ptr<ExportSession> exporter, ExportProgress progress, ExportDone done)
{
    auto watch = std::make_shared<ExportWatch>(loop);
    watch->exporter = std::move(exporter);
    watch->progress = std::move(progress);
    watch->done = std::move(done);
    auto* watched = watch.get();
    watch->timer.startRepeating(kExportProgressInterval, [watched] { exportProgressTick(watched->progress, *watched->exporter); });
    auto* session = watch->exporter.get();
    // The end hands the watch to the main loop and keeps nothing of it, so
    // the watch is let go there, after its end was reported.
    session->exportAsynchronously([&loop, watch = std::move(watch)]() mutable {
        loop.post([watch = std::move(watch)] { finishExport(*watch); });
    });
}

} // namespace screen
