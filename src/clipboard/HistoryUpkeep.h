#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace clipboard {

class HistoryConnection;

// Keeping the history file small: a VACUUM when most of it is free space.
// These run on a utility worker and touch nothing but the connection.
class HistoryUpkeep {
public:
    HistoryUpkeep() = delete;

    // Counts the file's pages and compacts it when more than half are free.
    static void compactIfMostlyFree(HistoryConnection& connection);
    // VACUUM, then a truncating checkpoint so the write-ahead log gives the space back too.
    static void compact(HistoryConnection& connection);
    // Bytes of the main file (not its -wal or -shm); 0 without a path or a file.
    static std::int64_t databaseFileSize(const std::optional<std::filesystem::path>& path);
};

} // namespace clipboard
