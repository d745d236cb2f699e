#include "screen/UnfinishedRecordings.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Platform.h"
#include "platform/ScreenCapture.h"
#include "registry/ActivityJournal.h"
#include "registry/AppFolderScan.h"
#include "registry/HostSupportFolder.h"
#include "screen/RecordingFileNames.h"

#include <nlohmann/json.hpp>

#include <set>

namespace screen {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordingsFolder = "recordings";

std::vector<UnfinishedRecordings::Entry> parseEntries(const std::string& text)
{
    std::vector<UnfinishedRecordings::Entry> entries;
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_array())
        return entries;
    for (const auto& item : json) {
        if (!item.is_object() || !item.contains("appId") || !item["appId"].is_string() || !item.contains("file")
            || !item["file"].is_string() || !item.contains("pieces") || !item["pieces"].is_array())
            continue;
        UnfinishedRecordings::Entry entry { item["appId"].get<std::string>(), fs::path(item["file"].get<std::string>()), {} };
        for (const auto& piece : item["pieces"])
            if (piece.is_string())
                entry.pieces.emplace_back(piece.get<std::string>());
        if (entry.finalURL.is_absolute())
            entries.push_back(std::move(entry));
    }
    return entries;
}

// Where a piece is made whole, and where the pieces are joined, beside them.
fs::path repairedName(const fs::path& piece)
{
    return piece.stem().string() + ".repaired.mp4";
}

fs::path joinedName(const fs::path& recording)
{
    return recording.stem().string() + ".joined.mp4";
}

// Whether anything, a link included, has the path's name.
bool isThere(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

} // namespace

UnfinishedRecordings::UnfinishedRecordings(core::Environment& environment)
    : m_environment(environment)
    , m_file(environment.paths().dataHome / core::Identity(environment).dataFolderName() / kFileName)
    , m_writer(std::make_unique<core::DispatchQueue>("recordings-in-progress", 1))
{
}

UnfinishedRecordings::~UnfinishedRecordings() = default;

UnfinishedRecordings& UnfinishedRecordings::shared()
{
    return core::env().shared<UnfinishedRecordings>();
}

void UnfinishedRecordings::note(Entry entry)
{
    auto key = entry.finalURL;
    if (auto found = m_entries.find(key); found != m_entries.end() && found->second == entry)
        return;
    m_entries[key] = std::move(entry);
    save();
}

void UnfinishedRecordings::forget(const fs::path& finalURL)
{
    if (m_entries.erase(finalURL))
        save();
}

void UnfinishedRecordings::save()
{
    auto json = nlohmann::json::array();
    for (const auto& [file, entry] : m_entries) {
        nlohmann::json pieces = nlohmann::json::array();
        for (const auto& piece : entry.pieces)
            pieces.push_back(piece.string());
        json.push_back({ { "appId", entry.appId }, { "file", file.string() }, { "pieces", pieces } });
    }
    m_writer->async([file = m_file, text = json.dump()] {
        std::error_code ignored;
        fs::create_directories(file.parent_path(), ignored);
        auto written = core::writeFileAtomically(file, text);
        if (!written.has_value())
            core::logLine("Brenthaw: the list of recordings in progress was not written: " + written.error().message());
    });
}

void UnfinishedRecordings::finishLeftOvers(std::function<void(std::vector<fs::path> kept)> done)
{
    // Read on the writer, before anything it is asked to write.
    m_writer->async(
        m_environment.loop(),
        [file = m_file] {
            auto text = core::readTextFile(file);
            return text.has_value() ? parseEntries(text.value()) : std::vector<Entry> {};
        },
        [this, done = std::move(done)](std::vector<Entry> entries) mutable {
            // The list is a file anyone may have written: only the files of
            // each app's own recordings folder are acted on.
            std::vector<Repair> listed;
            std::set<fs::path> skipped;
            for (auto& entry : entries) {
                m_entries.emplace(entry.finalURL, entry);
                skipped.insert(entry.finalURL);
                auto* controller = host::AppControllers::shared().appController(entry.appId);
                listed.push_back({ std::move(entry), controller ? controller->folder() : fs::path(), {}, {} });
            }
            core::globalQueue(core::QueuePriority::UserInitiated).async(
                m_environment.loop(),
                [listed = std::move(listed)]() mutable {
                    std::vector<Repair> checked;
                    for (auto& repair : listed)
                        if (check(repair))
                            checked.push_back(std::move(repair));
                    return checked;
                },
                [this, skipped = std::move(skipped), done = std::move(done)](std::vector<Repair> checked) mutable {
                    for (const auto& repair : checked)
                        skipped.erase(repair.entry.finalURL);
                    for (const auto& file : skipped)
                        forget(file);
                    auto left = std::make_shared<std::vector<Repair>>(std::move(checked));
                    finishNext(left, std::make_shared<std::vector<fs::path>>(), std::move(done));
                });
        });
}

bool UnfinishedRecordings::check(Repair& repair)
{
    const auto& entry = repair.entry;
    auto recordings = repair.appFolder / registry::kSupportFolderName / kRecordingsFolder;
    auto inRecordings = [&](const fs::path& file) { return !repair.appFolder.empty() && file == recordings / file.filename(); };
    auto recordingName = entry.finalURL.filename().string();
    auto own = [&](const std::string& name) { return registry::hostSupportFileSize(repair.appFolder, fs::path(kRecordingsFolder) / name); };
    if (!inRecordings(entry.finalURL) || !RecordingFileNames::isRecordingName(recordingName)
        || (isThere(entry.finalURL) && !own(recordingName))) {
        core::logLine("Brenthaw: a left recording that is no file of its app's recordings folder is skipped: " + entry.finalURL.string());
        return false;
    }
    std::vector<std::string> skipped;
    for (const auto& piece : entry.pieces) {
        auto name = piece.filename().string();
        if (!inRecordings(piece) || !RecordingFileNames::isPieceName(recordingName, name)) {
            skipped.push_back(piece.string());
            continue;
        }
        // Opened without following a link, through real folders only.
        auto size = own(name);
        if (!size) {
            if (isThere(piece))
                skipped.push_back(piece.string());
            continue;
        }
        if (*size > 0)
            repair.pending.push_back(piece);
    }
    if (!skipped.empty()) {
        std::string list;
        for (const auto& path : skipped)
            list += (list.empty() ? "" : ", ") + path;
        core::logLine("Brenthaw: files listed with a left recording that are no pieces of it in its app's recordings folder are skipped: "
            + list);
    }
    // What the repair and the join write is a file of their own, never a link's target.
    for (const auto& piece : repair.pending)
        if (!registry::hostSupportFilePath(repair.appFolder, fs::path(kRecordingsFolder) / repairedName(piece)))
            return false;
    return static_cast<bool>(registry::hostSupportFilePath(repair.appFolder, fs::path(kRecordingsFolder) / joinedName(entry.finalURL)));
}

void UnfinishedRecordings::finishNext(std::shared_ptr<std::vector<Repair>> left, std::shared_ptr<std::vector<fs::path>> kept,
    std::function<void(std::vector<fs::path>)> done)
{
    if (left->empty()) {
        if (done)
            done(std::move(*kept));
        return;
    }
    auto repair = std::make_shared<Repair>(std::move(left->front()));
    left->erase(left->begin());
    repairPieces(repair, [this, repair, left, kept, done = std::move(done)]() mutable {
        joinWhole(repair->entry, repair->whole, [this, repair, left, kept, done = std::move(done)](bool isKept) mutable {
            if (isKept)
                kept->push_back(repair->entry.finalURL);
            finished(repair->entry, isKept);
            finishNext(left, kept, std::move(done));
        });
    });
}

void UnfinishedRecordings::repairPieces(std::shared_ptr<Repair> repair, std::function<void()> then)
{
    if (repair->pending.empty()) {
        then();
        return;
    }
    // Each piece with data is made whole in place, one after the other.
    auto piece = repair->pending.front();
    repair->pending.erase(repair->pending.begin());
    auto repaired = piece.parent_path() / repairedName(piece);
    m_environment.platform().screenCapture().repairFile(piece, repaired,
        [this, repair, piece, repaired, then = std::move(then)](const std::optional<std::string>& error) mutable {
            if (error)
                core::logLine("Brenthaw: a recording's piece left by the last run can't be played: " + *error);
            // Renames and removals run on a worker: on a busy disk a rename of
            // a freshly written file waits until its data is written.
            core::globalQueue(core::QueuePriority::UserInitiated).async(
                m_environment.loop(),
                [piece, repaired, wasRepaired = !error] {
                    std::error_code failed;
                    if (!wasRepaired) {
                        fs::remove(repaired, failed);
                        return false;
                    }
                    fs::rename(repaired, piece, failed);
                    return !failed;
                },
                [this, repair, piece, then = std::move(then)](bool whole) mutable {
                    if (whole)
                        repair->whole.push_back(piece);
                    repairPieces(repair, std::move(then));
                });
        });
}

void UnfinishedRecordings::joinWhole(const Entry& entry, const std::vector<fs::path>& whole, std::function<void(bool kept)> done)
{
    if (whole.empty()) {
        done(false);
        return;
    }
    if (whole.size() == 1) {
        core::globalQueue(core::QueuePriority::UserInitiated).async(
            m_environment.loop(),
            [entry, piece = whole.front()] {
                std::error_code error;
                if (piece != entry.finalURL && !isThere(entry.finalURL))
                    fs::rename(piece, entry.finalURL, error);
                return !error && isThere(entry.finalURL);
            },
            std::move(done));
        return;
    }
    auto temporary = entry.finalURL.parent_path() / joinedName(entry.finalURL);
    m_environment.platform().screenCapture().joinFiles(whole, temporary,
        [this, entry, whole, temporary, done = std::move(done)](const std::optional<std::string>& joinError) mutable {
            if (joinError) {
                // The pieces stay as they are, each playable.
                core::logLine("Brenthaw: the pieces of a recording left by the last run were not joined: " + *joinError);
            }
            core::globalQueue(core::QueuePriority::UserInitiated).async(
                m_environment.loop(),
                [entry, whole, temporary, joined = !joinError] {
                    std::error_code error;
                    if (joined)
                        fs::rename(temporary, entry.finalURL, error);
                    if (!joined || error) {
                        fs::remove(temporary, error);
                        return fs::exists(entry.finalURL, error);
                    }
                    for (const auto& piece : whole)
                        if (piece != entry.finalURL)
                            fs::remove(piece, error);
                    return true;
                },
                std::move(done));
        });
}

void UnfinishedRecordings::finished(const Entry& entry, bool kept)
{
    forget(entry.finalURL);
    if (!kept) {
        core::logLine("Brenthaw: nothing playable was left of the recording " + entry.finalURL.string());
        return;
    }
    core::logLine("Brenthaw: the recording " + entry.finalURL.string() + " the last run left unfinished is kept");
    auto* controller = host::AppControllers::shared().appController(entry.appId);
    if (!controller)
        return;
    auto name = core::Identity::shared().appDisplayName();
    registry::ActivityJournal::shared().appendActivity(*controller, "info",
        name + " ended while this app was recording the screen: what was recorded until then is kept in .support/recordings/"
            + entry.finalURL.filename().string(),
        "brenthaw");
}

} // namespace screen
