#include "registry/Issues.h"

#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "core/ParseJson.h"
#include "registry/AccessKinds.h"
#include "registry/ActivityJournal.h"
#include "registry/ActivityOwner.h"
#include "registry/HostSupportFolder.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace registry {

namespace {

constexpr size_t kKeyLength = 160;
constexpr size_t kNetworkRepeats = 3;
const std::string kSomethingWentWrong = "Something went wrong";

icu::UnicodeString fromUTF8(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text)
{
    std::string result;
    text.toUTF8String(result);
    return result;
}

// Compiled once; a pattern that doesn't compile stays null and matches nothing.
std::shared_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags = 0)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError {};
    std::shared_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
    if (U_FAILURE(status)) {
        core::logLine(std::string("Brenthaw: pattern didn't compile: ") + pattern);
        return nullptr;
    }
    return compiled;
}

const icu::RegexPattern* accessPattern()
{
    static const auto pattern = compile("access: ([a-z]+)");
    return pattern.get();
}

const icu::RegexPattern* quotedPattern()
{
    static const auto pattern = compile("\"[^\"]*\"|\\u201C[^\\u201D]*\\u201D|'[^']*'");
    return pattern.get();
}

const icu::RegexPattern* digitsPattern()
{
    static const auto pattern = compile("[0-9]+");
    return pattern.get();
}

const icu::RegexPattern* networkPattern()
{
    static const auto pattern = compile("offline|internet connection|timed out|network|could not connect|no answer", UREGEX_CASE_INSENSITIVE);
    return pattern.get();
}

icu::UnicodeString replaceAll(const icu::RegexPattern* pattern, const icu::UnicodeString& text, const icu::UnicodeString& replacement)
{
    if (!pattern)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status))
        return text;
    auto result = matcher->replaceAll(replacement, status);
    return U_FAILURE(status) ? text : result;
}

bool matches(const icu::RegexPattern* pattern, const std::string& text)
{
    if (!pattern)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    auto unicode = fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::optional<std::map<std::string, std::string>> stringDictionary(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    std::map<std::string, std::string> dictionary;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string())
            return std::nullopt;
        dictionary[key] = item.get<std::string>();
    }
    return dictionary;
}

} // namespace

Issues::Issues(core::Environment& environment)
    : m_environment(environment)
{
}

Issues::~Issues()
{
    if (m_activityObserver)
        m_environment.notifications().removeObserver(*m_activityObserver);
}

Issues& Issues::shared()
{
    return core::env().shared<Issues>();
}

const std::string& Issues::issuesChangedName()
{
    static const std::string name = "BrenthawIssuesChanged";
    return name;
}

std::filesystem::path Issues::statePath(const std::filesystem::path& appFolder)
{
    return appFolder / ActivityJournal::kSupportFolder / kFileName;
}

std::optional<std::string> Issues::issueNeed(const std::string& text)
{
    std::string lower = UnicodeText::lowercased(text);

    if (const auto* pattern = accessPattern()) {
        UErrorCode status = U_ZERO_ERROR;
        auto unicode = fromUTF8(lower);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
        if (U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status)) {
            std::string kind = toUTF8(matcher->group(1, status));
            if (U_SUCCESS(status) && AccessKinds::isAccessKind(kind))
                return kind;
        }
    }
    if (contains(lower, "this computer's notifications are off") || contains(lower, "notifications are off"))
        return "notifications";
    if (contains(lower, "accessibility is off"))
        return "accessibility";
    // The lines of an app's AI running out: a used-up plan, spent credits, an
    // answer cut short by them. An answer that comes back clears them all.
    if (contains(lower, "no usage left") || contains(lower, "credits have run out") || lower.rfind("couldn't use ai: ", 0) == 0
        || lower.rfind("its ai stopped partway: ", 0) == 0)
        return "ai-usage";
    if (contains(lower, "doesn't let")) {
        static const std::pair<const char*, const char*> permissions[] = {
            { "microphone", "microphone" },
            { "camera", "camera" },
            { "calendar", "calendar" },
            { "reminders", "reminders" },
            { "contacts", "contacts" },
            { "location", "location" },
            { "screen recording", "screen" },
        };
        for (const auto& [word, need] : permissions)
            if (contains(lower, word))
                return need;
    }
    return std::nullopt;
}

std::string Issues::issueKey(const std::string& text)
{
    auto key = fromUTF8(UnicodeText::lowercased(text));
    key = replaceAll(quotedPattern(), key, icu::UnicodeString(static_cast<UChar32>(0x2026)));
    key = replaceAll(digitsPattern(), key, icu::UnicodeString("#"));
    return UnicodeText::prefix(toUTF8(key), kKeyLength);
}

std::string Issues::readStateText(const std::filesystem::path& appFolder)
{
    return core::readConfinedFile(appFolder, statePath(appFolder).lexically_relative(appFolder), core::kAppTextSizeLimit).value_or("");
}

Issues::State Issues::readIssuesState(const std::filesystem::path& appFolder)
{
    return stateFromText(readStateText(appFolder));
}

Issues::State Issues::stateFromText(const std::string& text)
{
    auto parsed = core::parseJson(text);
    if (!parsed.has_value())
        return {};
    auto& json = parsed.value();
    if (!json.is_object() || !json.contains("ignored") || !json.contains("resolved"))
        return {};
    auto ignored = stringDictionary(json["ignored"]);
    auto resolved = stringDictionary(json["resolved"]);
    if (!ignored || !resolved)
        return {};
    return State { std::move(*ignored), std::move(*resolved) };
}

// One app's journal as far as it was read: summaries of its newest lines,
// and where the next read starts. A journal only grows by appends or is
// replaced by a new file, so each read takes just the bytes added since.
struct Issues::JournalLines {
    static constexpr size_t kCheckedBytes = 64;

    // What the grouping needs of one journal line, worked out once per line.
    struct Line {
        bool error = false;
        std::string text;
        std::string at;
        std::string key;
        std::optional<std::string> need;
        bool network = false;
    };

    static Line summarize(std::string_view line)
    {
        Line summary;
        auto parsed = core::parseJson(line);
        if (!parsed.has_value() || !parsed.value().is_object())
            return summary;
        const auto& entry = parsed.value();
        auto kind = entry.find("kind");
        auto text = entry.find("text");
        auto at = entry.find("at");
        if (kind == entry.end() || !kind->is_string() || kind->get<std::string>() != "error")
            return summary;
        if (text == entry.end() || !text->is_string() || at == entry.end() || !at->is_string())
            return summary;
        summary.error = true;
        summary.text = text->get<std::string>();
        summary.at = at->get<std::string>();
        summary.need = Issues::issueNeed(summary.text);
        summary.key = summary.need ? "needs " + *summary.need : Issues::issueKey(summary.text);
        summary.network = matches(networkPattern(), summary.text);
        return summary;
    }


    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified {};
    // Bytes through the last line feed read, and the bytes just before it,
    // compared again before reading on, so a rewritten file is read anew.
    off_t consumed = 0;
    std::string lastBytes;
    // Part of the file wasn't UTF-8: the journal reads as empty.
    bool invalid = false;
    bool partialInvalid = false;
    std::deque<Line> lines; // complete non-empty lines, oldest first
    std::optional<Line> partial; // text after the last line feed

    // The last grouping, and what it was made from.
    bool grouped = false;
    std::string groupedState;
    // The stored state's text and the file it was read from.
    std::string stateText;
    std::optional<struct stat> stateFile;
    std::string groupedAppId;
    std::vector<Issue> issues;

    void reset()
    {
        auto text = std::move(stateText);
        auto file = stateFile;
        *this = JournalLines();
        stateText = std::move(text);
        stateFile = file;
    }

    // The stored state's text, read again only when its file changed.
    const std::string& readState(const std::filesystem::path& appFolder)
    {
        struct stat now {};
        bool known = ::stat(statePath(appFolder).c_str(), &now) == 0 && S_ISREG(now.st_mode);
        if (known && stateFile && stateFile->st_dev == now.st_dev && stateFile->st_ino == now.st_ino && stateFile->st_size == now.st_size
            && stateFile->st_mtim.tv_sec == now.st_mtim.tv_sec && stateFile->st_mtim.tv_nsec == now.st_mtim.tv_nsec)
            return stateText;
        stateText = readStateText(appFolder);
        stateFile = known ? std::optional<struct stat>(now) : std::nullopt;
        return stateText;
    }

    bool readsEmpty() const { return invalid || partialInvalid; }

    void take(std::string_view text, bool complete)
    {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            if (end > start) {
                auto summary = summarize(text.substr(start, end - start));
                if (complete || end < text.size()) {
                    lines.push_back(std::move(summary));
                    if (lines.size() > static_cast<size_t>(kEntriesRead))
                        lines.pop_front();
                } else {
                    partial = std::move(summary);
                }
            }
            start = end + 1;
        }
    }

    // Brings the summaries up to the file's end; answers whether anything changed.
    // The journal is opened beneath the app folder, never through a link out of it.
    bool refresh(const std::filesystem::path& folder, const std::filesystem::path& relative)
    {
        // The file last read, untouched: not even opened. Whatever way the
        // path takes, it ends at that very file.
        struct stat quick {};
        if (size >= 0 && ::stat((folder / relative).c_str(), &quick) == 0 && S_ISREG(quick.st_mode) && quick.st_dev == device
            && quick.st_ino == inode && quick.st_size == size && quick.st_mtim.tv_sec == modified.tv_sec
            && quick.st_mtim.tv_nsec == modified.tv_nsec)
            return false;
        auto opened = core::openConfinedFile(folder, relative);
        int fd = opened.has_value() ? opened.value().release() : -1;
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            bool had = size >= 0;
            reset();
            return had;
        }
        bool sameFile = size >= 0 && status.st_dev == device && status.st_ino == inode && status.st_size >= consumed;
        if (sameFile && status.st_size == size && status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec == modified.tv_nsec) {
            ::close(fd);
            return false;
        }
        if (sameFile && !lastBytes.empty()) {
            std::string check(lastBytes.size(), '\0');
            sameFile = ::pread(fd, check.data(), check.size(), consumed - static_cast<off_t>(check.size())) == static_cast<ssize_t>(check.size())
                && check == lastBytes;
        }
        if (!sameFile)
            reset();
        device = status.st_dev;
        inode = status.st_ino;
        size = status.st_size;
        modified = status.st_mtim;

        std::string added;
        char buffer[65536];
        for (off_t offset = consumed;;) {
            ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            added.append(buffer, static_cast<size_t>(count));
            offset += count;
        }
        ::close(fd);

        size_t lastLineFeed = added.rfind('\n');
        size_t completeLength = lastLineFeed == std::string::npos ? 0 : lastLineFeed + 1;
        std::string_view complete(added.data(), completeLength);
        std::string_view rest(added.data() + completeLength, added.size() - completeLength);
        if (!UnicodeText::isValidUTF8(complete))
            invalid = true;
        partialInvalid = !UnicodeText::isValidUTF8(rest);
        if (!invalid)
            take(complete, true);
        partial.reset();
        if (!invalid && !partialInvalid)
            take(rest, false);

        std::string tail = lastBytes + std::string(complete);
        lastBytes = tail.substr(tail.size() - std::min(tail.size(), kCheckedBytes));
        consumed += static_cast<off_t>(completeLength);
        grouped = false;
        return true;
    }
};

Issues::JournalLines& Issues::journalLines(const ActivityOwner& owner) const
{
    auto& lines = m_journalLines[owner.folder()];
    if (!lines)
        lines = std::make_unique<JournalLines>();
    lines->refresh(owner.folder(), ActivityJournal::journalPath(owner.folder()).lexically_relative(owner.folder()));
    return *lines;
}

std::vector<Issues::Issue> Issues::appIssues(const ActivityOwner& owner) const
{
    auto& journal = journalLines(owner);
    std::string stateText = journal.readState(owner.folder());
    if (journal.grouped && journal.groupedState == stateText && journal.groupedAppId == owner.appId())
        return journal.issues;

    State state = stateFromText(stateText);
    struct Group {
        std::string key;
        const JournalLines::Line* shown;
        std::set<std::string> times;
        std::string first;
        std::string last;
    };
    std::vector<Group> groups; // in order of their newest entry
    std::map<std::string, size_t> groupIndex;

    auto consider = [&](const JournalLines::Line& line) {
        if (!line.error || state.ignored.count(line.key))
            return;
        auto resolved = state.resolved.find(line.key);
        if (resolved != state.resolved.end() && !(resolved->second < line.at))
            return;
        auto found = groupIndex.find(line.key);
        if (found == groupIndex.end()) {
            groupIndex.emplace(line.key, groups.size());
            groups.push_back(Group { line.key, &line, { line.at }, line.at, line.at });
            return;
        }
        Group& group = groups[found->second];
        group.times.insert(line.at);
        group.first = line.at;
        if (startsWith(group.shown->text, kSomethingWentWrong) && !startsWith(line.text, kSomethingWentWrong))
            group.shown = &line;
    };

    // The newest kEntriesRead lines, the unfinished last one included.
    if (!journal.readsEmpty()) {
        size_t window = static_cast<size_t>(kEntriesRead);
        if (journal.partial) {
            consider(*journal.partial);
            --window;
        }
        size_t taken = 0;
        for (auto line = journal.lines.rbegin(); line != journal.lines.rend() && taken < window; ++line, ++taken)
            consider(*line);
    }

    std::vector<Issue> issues;
    for (auto& group : groups) {
        if (group.times.size() < kNetworkRepeats && group.shown->network)
            continue;
        issues.push_back(Issue { owner.appId(), group.key, group.shown->text, static_cast<int>(group.times.size()), group.first, group.last, group.shown->need });
    }
    std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) { return a.last > b.last; });

    journal.grouped = true;
    journal.groupedState = std::move(stateText);
    journal.groupedAppId = owner.appId();
    journal.issues = issues;
    return issues;
}

void Issues::stampIssueKeys(const std::vector<std::string>& keys, std::map<std::string, std::string>& dictionary) const
{
    std::string now = core::formatISO8601(m_environment.loop().wallNow());
    for (const auto& key : keys)
        dictionary[key] = now;
}

void Issues::resolveIssues(ActivityOwner& owner, const std::optional<std::string>& key)
{
    State state = readIssuesState(owner.folder());
    std::vector<std::string> keys;
    if (key) {
        keys.push_back(*key);
    } else {
        for (const auto& issue : appIssues(owner))
            keys.push_back(issue.key);
    }
    if (keys.empty())
        return;
    stampIssueKeys(keys, state.resolved);
    saveIssuesState(state, owner);
}

void Issues::ignoreIssue(ActivityOwner& owner, const std::string& key)
{
    State state = readIssuesState(owner.folder());
    stampIssueKeys({ key }, state.ignored);
    saveIssuesState(state, owner);
}

void Issues::saveIssuesState(const State& state, const ActivityOwner& owner)
{
    auto support = hostSupportFolder(owner.folder());
    std::string encoded;
    try {
        // Members in this order: "ignored", then "resolved".
        encoded = "{\"ignored\":" + nlohmann::json(state.ignored).dump() + ",\"resolved\":" + nlohmann::json(state.resolved).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        encoded.clear();
    }
    if (!encoded.empty() && support) {
        auto written = core::writeFileAtomically(*support / kFileName, encoded);
        if (!written.has_value())
            core::logLine("Brenthaw: issues not saved: " + written.error().message());
    }
    m_environment.notifications().post(issuesChangedName(), owner.notificationObject());
}

std::vector<ActivityOwner*> Issues::controllers() const
{
    return m_hooks.allAppControllers ? m_hooks.allAppControllers() : std::vector<ActivityOwner*>();
}

std::vector<std::pair<ActivityOwner*, std::vector<Issues::Issue>>> Issues::appsWithIssues() const
{
    std::vector<std::pair<ActivityOwner*, std::vector<Issue>>> result;
    std::set<std::filesystem::path> folders;
    for (auto* owner : controllers()) {
        folders.insert(owner->folder());
        auto issues = appIssues(*owner);
        if (!issues.empty())
            result.emplace_back(owner, std::move(issues));
    }
    // Forget the journals of apps that are gone.
    std::erase_if(m_journalLines, [&](const auto& entry) { return !folders.count(entry.first); });
    return result;
}

bool Issues::anyAppHasIssues() const
{
    for (auto* owner : controllers())
        if (!appIssues(*owner).empty())
            return true;
    return false;
}

void Issues::resolveFixed(ActivityOwner& owner, const std::string& key, const std::string& label)
{
    resolveIssues(owner, key);
    m_environment.shared<ActivityJournal>().appendActivity(owner, "info", "Fixed: " + label + " is on again", "brenthaw");
}

void Issues::checkIssues()
{
    for (auto& [owner, issues] : appsWithIssues()) {
        for (const auto& issue : issues) {
            if (!issue.need)
                continue;
            const std::string& need = *issue.need;
            if (need == "ai-usage")
                continue;
            if (need == "accessibility") {
                // Trusted to act, and let read other programs' text.
                bool allowed = m_hooks.isAccessibilityTrusted && m_hooks.isAccessibilityTrusted()
                    && (!m_hooks.permissionStatus || m_hooks.permissionStatus(need) == Permission::Allowed);
                if (allowed)
                    resolveFixed(*owner, issue.key, "Accessibility");
                continue;
            }
            if (!owner->hasAccess(need))
                continue;
            std::string label = AccessKinds::label(need).value_or(need);
            if (need == "notifications") {
                if (!m_hooks.reportNotificationAuthorization)
                    continue;
                m_hooks.reportNotificationAuthorization(
                    [weakSelf = m_weakFactory.makeWeakPtr(), weakOwner = owner->weakActivityOwner(), key = issue.key, label](Permission answer) {
                        auto* self = weakSelf.get();
                        auto* app = weakOwner.get();
                        if (!self || !app || answer != Permission::Allowed || !app->hasAccess("notifications"))
                            return;
                        self->resolveFixed(*app, key, label);
                    });
                continue;
            }
            if (!m_hooks.permissionStatus || m_hooks.permissionStatus(need) != Permission::Allowed)
                continue;
            if (owner->hasAccess(need))
                resolveFixed(*owner, issue.key, label);
        }
    }
}

void Issues::registerIssueObservers()
{
    if (m_observersRegistered)
        return;
    m_observersRegistered = true;
    auto& notifications = m_environment.notifications();
    // Many lines appended in one turn make one change per app, on the next turn.
    m_activityObserver = notifications.addObserver(m_environment.shared<ActivityJournal>().activityChangedName(), nullptr, core::Delivery::MainQueue,
        [this, weakSelf = m_weakFactory.makeWeakPtr()](const core::Notification& notification) {
            if (std::find(m_changedOwners.begin(), m_changedOwners.end(), notification.object) != m_changedOwners.end())
                return;
            m_changedOwners.push_back(notification.object);
            if (m_changedOwners.size() > 1)
                return;
            m_environment.loop().post([weakSelf] {
                auto* self = weakSelf.get();
                if (!self)
                    return;
                auto owners = std::exchange(self->m_changedOwners, {});
                for (const void* owner : owners)
                    self->m_environment.notifications().post(issuesChangedName(), owner);
            });
        });
    if (m_hooks.observeDidBecomeActive) {
        m_hooks.observeDidBecomeActive([weakSelf = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weakSelf.get())
                self->checkIssues();
        });
    }
}

} // namespace registry
