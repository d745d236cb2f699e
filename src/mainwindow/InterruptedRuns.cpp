#include "mainwindow/InterruptedRuns.h"

#include "builder/ProjectVersions.h"
#include "builder/RunEnding.h"
#include "builder/RunFiles.h"
#include "builder/RunLeftovers.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "mainwindow/ChatTranscript.h"
#include "registry/AppFolderScan.h"

#include <system_error>

namespace mainwindow {

namespace {

namespace fs = std::filesystem;

bool isRealFolder(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

void endInterruptedRun(const fs::path& folder)
{
    auto support = folder / registry::kSupportFolderName;
    builder::RunFiles files(support);
    auto record = files.readRunRecord();
    if (!record)
        return;
    builder::endRunProcesses(*record);

    // The repository's own folder: its changes since the request are the run's, unchecked.
    builder::ProjectVersions versions(std::string(), folder);
    bool putBack = isRealFolder(folder / ".git") && versions.projectHasChanges() && builder::discardChanges(versions);
    auto name = core::Identity::shared().appDisplayName();
    if (putBack)
        files.setPendingNote("(Note from " + name
            + ": your last attempt was interrupted before it was checked and was discarded; the files are back to the previous version.)");

    auto transcript = ChatTranscript::load(support);
    transcript.append(ChatEntry { .type = "interrupted", .text = record->request, .version = record->base });
    transcript.append(ChatEntry { .type = "zelk",
        .text = name + " quit while Claude was working on this"
            + (putBack ? std::string(", so the changes it hadn't checked yet were undone and your app is as it was before.") : std::string(".")) });
    files.setRunRecord(std::nullopt);
    core::logLine("ZelkAI: the request in " + folder.string() + " never ended; it is marked interrupted"
        + (putBack ? " and its changes were undone" : ""));
}

} // namespace

void endInterruptedRuns(const fs::path& experiencesFolder)
{
    std::error_code error;
    for (fs::directory_iterator it(experiencesFolder, error), end; !error && it != end; it.increment(error))
        if (isRealFolder(it->path()))
            endInterruptedRun(it->path());
}

} // namespace mainwindow
