#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace core {
class Environment;
}

namespace registry {

class ActivityOwner;

// Each app's journal of what happened to it: ".support/activity.jsonl" in the
// app folder, one compact JSON object per line, newest last.
class ActivityJournal {
public:
    static constexpr const char* kSupportFolder = ".support";
    static constexpr const char* kFileName = "activity.jsonl";
    // Longest text kept, in user-perceived characters.
    static constexpr size_t kTextLimit = 500;
    // More lines than this after an append cut the file down to kKeptLines.
    static constexpr size_t kLineBound = 1200;
    static constexpr size_t kKeptLines = 1000;

    explicit ActivityJournal(core::Environment& environment);
    static ActivityJournal& shared();

    static std::filesystem::path journalPath(const std::filesystem::path& appFolder);

    // Appends one entry ("at", "kind", "text", "by") and posts ZelkAIActivityChanged
    // with the owner's object. During a builder test run the line goes to the
    // owner's test log instead, and nothing is posted. Reports no failure.
    void appendActivity(ActivityOwner& owner, const std::string& kind, const std::string& text, const std::string& by);

    // Up to `count` entries, newest first. Lines that are not JSON objects are
    // skipped but still count.
    std::vector<nlohmann::json> readActivity(const ActivityOwner& owner, int count) const;

    // The paths of new files already announced to an app, keyed by its controller's identity.
    std::set<std::string> lookupStringSet(const void* controller) const;
    void storeStringSet(const void* controller, std::set<std::string> paths);

    // "ZelkAIActivityChanged", or its Projects-variant form.
    std::string activityChangedName() const;

    // The file an append went to, and its size before and after.
    struct FileExtent {
        dev_t device = 0;
        ino_t inode = 0;
        off_t sizeBefore = 0;
        off_t sizeAfter = 0;
    };

private:
    struct LineCount {
        dev_t device = 0;
        ino_t inode = 0;
        off_t sizeAfter = 0;
        size_t lines = 0;
    };

    void trimToBound(const std::filesystem::path& path, const FileExtent& appended);

    core::Environment& m_environment;
    std::map<const void*, std::set<std::string>> m_announcedFiles;
    std::map<std::filesystem::path, LineCount> m_lineCounts;
};

} // namespace registry
