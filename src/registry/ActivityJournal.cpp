#include "registry/ActivityJournal.h"

#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "registry/ActivityOwner.h"
#include "registry/HostSupportFolder.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {

namespace {

std::vector<std::string_view> nonEmptyLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Appends to the file, creating it only when it is absent, so an existing
// journal is never replaced. A failed write is undone so no half line stays.
// Answers which file took the line and its size before and after.
core::Result<ActivityJournal::FileExtent> appendLine(const std::filesystem::path& path, const std::string& line)
{
    // A link in the journal's place is never followed.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return core::Error(std::string("it didn't open: ") + std::strerror(errno));
    struct stat before {};
    bool knowsSize = ::fstat(fd, &before) == 0;
    if (!knowsSize || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return core::Error("it is not a regular file");
    }
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            std::string reason = std::string("the write failed: ") + (written < 0 ? std::strerror(errno) : "nothing written");
            if (knowsSize && ::ftruncate(fd, before.st_size) != 0)
                reason += ", and the partial line stays";
            ::close(fd);
            return core::Error(reason);
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    struct stat after {};
    bool knowsAfter = ::fstat(fd, &after) == 0;
    ::close(fd);
    if (!knowsSize || !knowsAfter)
        return ActivityJournal::FileExtent {};
    return ActivityJournal::FileExtent { after.st_dev, after.st_ino, before.st_size, after.st_size };
}

} // namespace

ActivityJournal::ActivityJournal(core::Environment& environment)
    : m_environment(environment)
{
}

ActivityJournal& ActivityJournal::shared()
{
    return core::env().shared<ActivityJournal>();
}

std::filesystem::path ActivityJournal::journalPath(const std::filesystem::path& appFolder)
{
    return appFolder / kSupportFolder / kFileName;
}

std::string ActivityJournal::activityChangedName() const
{
    return m_environment.shared<core::Identity>().notificationName(core::kActivityChanged);
}

void ActivityJournal::appendActivity(ActivityOwner& owner, const std::string& kind, const std::string& text, const std::string& by)
{
    std::string trimmed = UnicodeText::trimmed(text);
    if (trimmed.empty())
        return;
    if (owner.isTesting()) {
        owner.appendTestLog("activity [" + kind + "]: " + trimmed);
        return;
    }

    std::string line;
    try {
        nlohmann::json entry {
            { "at", core::formatISO8601(m_environment.loop().wallNow()) },
            { "kind", kind },
            { "text", UnicodeText::prefix(trimmed, kTextLimit) },
            { "by", by },
        };
        line = entry.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        // Not UTF-8: the entry cannot be written.
        return;
    }

    auto path = journalPath(owner.folder());
    auto support = hostSupportFolder(owner.folder());
    auto appended = support ? appendLine(path, line) : core::Result<FileExtent>(core::Error("the support folder is not a folder of its own"));
    if (!appended.has_value())
        core::logLine("Brenthaw: activity line dropped for " + path.string() + ", " + appended.error().message());
    else
        trimToBound(path, appended.value());

    m_environment.notifications().post(activityChangedName(), owner.notificationObject());
}

void ActivityJournal::trimToBound(const std::filesystem::path& path, const FileExtent& appended)
{
    // The count of the file's lines is carried from append to append while
    // the file is the one counted and nobody else wrote to it; else it is counted anew.
    auto known = m_lineCounts.find(path);
    if (known != m_lineCounts.end() && appended.inode != 0 && known->second.device == appended.device
        && known->second.inode == appended.inode && known->second.sizeAfter == appended.sizeBefore) {
        known->second.sizeAfter = appended.sizeAfter;
        if (++known->second.lines <= kLineBound)
            return;
    }
    m_lineCounts.erase(path);

    auto contents = core::readConfinedFile(path.parent_path(), path.filename(), core::kAppTextSizeLimit);
    if (!contents.has_value() || !UnicodeText::isValidUTF8(contents.value()))
        return;
    auto lines = nonEmptyLines(contents.value());
    if (lines.size() <= kLineBound) {
        // Counted only when the file ends a line, so the next append adds one.
        if (appended.inode != 0 && static_cast<off_t>(contents.value().size()) == appended.sizeAfter
            && (contents.value().empty() || contents.value().back() == '\n'))
            m_lineCounts[path] = LineCount { appended.device, appended.inode, appended.sizeAfter, lines.size() };
        return;
    }
    std::string kept;
    for (size_t index = lines.size() - kKeptLines; index < lines.size(); ++index) {
        kept.append(lines[index]);
        kept.push_back('\n');
    }
    auto written = core::writeFileAtomically(path, kept);
    if (!written.has_value())
        core::logLine("Brenthaw: activity not shortened: " + written.error().message());
}

std::vector<nlohmann::json> ActivityJournal::readActivity(const ActivityOwner& owner, int count) const
{
    std::vector<nlohmann::json> entries;
    if (count <= 0)
        return entries;
    auto contents = core::readConfinedFile(owner.folder(), journalPath(owner.folder()).lexically_relative(owner.folder()),
        core::kAppTextSizeLimit);
    if (!contents.has_value() || !UnicodeText::isValidUTF8(contents.value()))
        return entries;
    auto lines = nonEmptyLines(contents.value());
    size_t lowest = lines.size() > static_cast<size_t>(count) ? lines.size() - static_cast<size_t>(count) : 0;
    for (size_t index = lines.size(); index > lowest; --index) {
        auto entry = nlohmann::json::parse(lines[index - 1], nullptr, false);
        if (entry.is_object())
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::set<std::string> ActivityJournal::lookupStringSet(const void* controller) const
{
    auto found = m_announcedFiles.find(controller);
    return found == m_announcedFiles.end() ? std::set<std::string>() : found->second;
}

void ActivityJournal::storeStringSet(const void* controller, std::set<std::string> paths)
{
    m_announcedFiles[controller] = std::move(paths);
}

} // namespace registry
