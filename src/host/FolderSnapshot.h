#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {

// What the file poll compares between two loads of an app: the newest
// modification date of the folder's entries, and a digest of every entry's
// path, date and size. The date alone misses a deleted or renamed file that
// was not the newest; the digest sees those too. Hidden entries (names that
// start with ".") and everything inside hidden folders are left out, so the
// version repository and ".support" never count. The folder is read in one
// pass with one stat per entry; the digest doesn't depend on the entries' order.
// The walk stops after kEntryLimit entries, so that a huge folder never
// holds up the main thread; what lies beyond is not seen.
struct FolderSnapshot {
    static constexpr std::size_t kEntryLimit = 5000;

    // None when the folder cannot be read or no entry has a date.
    std::optional<std::filesystem::file_time_type> newest;
    // Empty when the folder cannot be read or holds no entry.
    std::string digest;
    // False when the walk stopped at the entry limit.
    bool complete = true;
    // True when an entry is a link: what it points to can change without a
    // change in the folder.
    bool links = false;

    // `entering` hears each folder the walk goes into (the folder itself
    // first) before the walk reads it.
    using Entering = std::function<void(const std::filesystem::path& folder)>;
    static FolderSnapshot of(const std::filesystem::path& folder, const Entering& entering = {});

    bool operator==(const FolderSnapshot&) const = default;
};

} // namespace host
