#include "host/FolderSnapshot.h"

#include "host/ShippedDefaults.h"

#include <algorithm>
#include <vector>

namespace host {

namespace fs = std::filesystem;

FolderSnapshot FolderSnapshot::of(const fs::path& folder)
{
    FolderSnapshot snapshot;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return snapshot;
    std::vector<std::string> lines;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        auto name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        if (lines.size() == kEntryLimit) {
            snapshot.complete = false;
            break;
        }
        std::string line = it->path().lexically_relative(folder).string();
        line += '\0';
        auto time = it->last_write_time(ec);
        if (!ec) {
            line += std::to_string(time.time_since_epoch().count());
            if (!snapshot.newest || time > *snapshot.newest)
                snapshot.newest = time;
        }
        line += '\0';
        if (it->is_regular_file(ec)) {
            auto size = it->file_size(ec);
            if (!ec)
                line += std::to_string(size);
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty())
        return snapshot;
    std::sort(lines.begin(), lines.end());
    std::string listing;
    for (const auto& line : lines) {
        listing += line;
        listing += '\n';
    }
    snapshot.digest = textFingerprint(listing);
    return snapshot;
}

} // namespace host
