#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class DispatchQueue;
class Environment;
}

namespace screen {

// The recordings being written, kept in a file of the program's own, so that
// one the program ended in (a crash, a kill) is finished at the next launch:
// its pieces are made whole and joined into the recording file, which stays
// in the app's recordings folder, and the app's activity journal says so.
// Main thread; the file is written on a serial worker, in order.
class UnfinishedRecordings {
public:
    static constexpr const char* kFileName = "recordings-in-progress.json";

    struct Entry {
        std::string appId;
        std::filesystem::path finalURL;
        std::vector<std::filesystem::path> pieces;
        bool operator==(const Entry&) const = default;
    };

    explicit UnfinishedRecordings(core::Environment& environment);
    ~UnfinishedRecordings();
    static UnfinishedRecordings& shared();

    // The recording's pieces so far; the last may still be being written.
    void note(Entry entry);
    // The recording was handed over whole.
    void forget(const std::filesystem::path& finalURL);

    // At launch, before anything records: reads what the last run left and
    // finishes each recording; `done` (optional) runs on the main loop once
    // all are finished, with the recording files kept.
    void finishLeftOvers(std::function<void(std::vector<std::filesystem::path> kept)> done = nullptr);

private:
    struct Repair {
        Entry entry;
        // The app's folder, as the program knows it; empty for no app.
        std::filesystem::path appFolder;
        // Its pieces with data, then those made whole.
        std::vector<std::filesystem::path> pending;
        std::vector<std::filesystem::path> whole;
    };
    void save();
    // On a worker: whether the entry's recording lies in its app's own
    // recordings folder; keeps of its pieces those named as the recording's
    // that are regular files with data there, reached without a link.
    static bool check(Repair& repair);
    void finishNext(std::shared_ptr<std::vector<Repair>> left, std::shared_ptr<std::vector<std::filesystem::path>> kept,
        std::function<void(std::vector<std::filesystem::path>)> done);
    void repairPieces(std::shared_ptr<Repair> repair, std::function<void()> then);
    // Joins the whole pieces into the recording file; whether it is there.
    void joinWhole(const Entry& entry, const std::vector<std::filesystem::path>& whole, std::function<void(bool kept)> done);
    void finished(const Entry& entry, bool kept);

    core::Environment& m_environment;
    std::filesystem::path m_file;
    std::map<std::filesystem::path, Entry> m_entries;
    std::unique_ptr<core::DispatchQueue> m_writer;
};

} // namespace screen
