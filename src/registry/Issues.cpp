#include "registry/Issues.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "registry/AccessKinds.h"
#include "registry/ActivityJournal.h"
#include "registry/ActivityOwner.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>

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
    if (contains(lower, "the mac's notifications are off") || contains(lower, "notifications are off"))
        return "notifications";
    if (contains(lower, "accessibility is off"))
        return "accessibility";
    if (contains(lower, "no usage left") || contains(lower, "credits have run out"))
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

Issues::State Issues::readIssuesState(const std::filesystem::path& appFolder)
{
    auto contents = core::readTextFile(statePath(appFolder));
    if (!contents.has_value())
        return {};
    auto json = nlohmann::json::parse(contents.value(), nullptr, false);
    if (!json.is_object() || !json.contains("ignored") || !json.contains("resolved"))
        return {};
    auto ignored = stringDictionary(json["ignored"]);
    auto resolved = stringDictionary(json["resolved"]);
    if (!ignored || !resolved)
        return {};
    return State { std::move(*ignored), std::move(*resolved) };
}

std::vector<Issues::Issue> Issues::appIssues(const ActivityOwner& owner) const
{
    State state = readIssuesState(owner.folder());
    auto entries = m_environment.shared<ActivityJournal>().readActivity(owner, kEntriesRead);

    struct Group {
        std::string key;
        std::string text;
        std::set<std::string> times;
        std::string first;
        std::string last;
    };
    std::vector<Group> groups; // in order of their newest entry
    std::map<std::string, size_t> groupIndex;

    for (const auto& entry : entries) {
        auto kind = entry.find("kind");
        auto textValue = entry.find("text");
        auto atValue = entry.find("at");
        if (kind == entry.end() || !kind->is_string() || kind->get<std::string>() != "error")
            continue;
        if (textValue == entry.end() || !textValue->is_string() || atValue == entry.end() || !atValue->is_string())
            continue;
        std::string text = textValue->get<std::string>();
        std::string at = atValue->get<std::string>();

        auto need = issueNeed(text);
        std::string key = need ? "needs " + *need : issueKey(text);
        if (state.ignored.count(key))
            continue;
        auto resolved = state.resolved.find(key);
        if (resolved != state.resolved.end() && !(resolved->second < at))
            continue;

        auto found = groupIndex.find(key);
        if (found == groupIndex.end()) {
            groupIndex.emplace(key, groups.size());
            groups.push_back(Group { key, text, { at }, at, at });
            continue;
        }
        Group& group = groups[found->second];
        group.times.insert(at);
        group.first = at;
        if (startsWith(group.text, kSomethingWentWrong) && !startsWith(text, kSomethingWentWrong))
            group.text = text;
    }

    std::vector<Issue> issues;
    for (auto& group : groups) {
        if (group.times.size() < kNetworkRepeats && matches(networkPattern(), group.text))
            continue;
        auto need = issueNeed(group.text);
        issues.push_back(Issue { owner.appId(), group.key, group.text, static_cast<int>(group.times.size()), group.first, group.last, need });
    }
    std::stable_sort(issues.begin(), issues.end(), [](const Issue& a, const Issue& b) { return a.last > b.last; });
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
    auto path = statePath(owner.folder());
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::string encoded;
    try {
        // Members in this order: "ignored", then "resolved".
        encoded = "{\"ignored\":" + nlohmann::json(state.ignored).dump() + ",\"resolved\":" + nlohmann::json(state.resolved).dump() + "}";
    } catch (const nlohmann::json::exception&) {
        encoded.clear();
    }
    if (!encoded.empty()) {
        auto written = core::writeFileAtomically(path, encoded);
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
    for (auto* owner : controllers()) {
        auto issues = appIssues(*owner);
        if (!issues.empty())
            result.emplace_back(owner, std::move(issues));
    }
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
                if (m_hooks.isAccessibilityTrusted && m_hooks.isAccessibilityTrusted())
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
    m_activityObserver = notifications.addObserver(m_environment.shared<ActivityJournal>().activityChangedName(), nullptr, core::Delivery::MainQueue,
        [&notifications](const core::Notification& notification) { notifications.post(issuesChangedName(), notification.object); });
    if (m_hooks.observeDidBecomeActive) {
        m_hooks.observeDidBecomeActive([weakSelf = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weakSelf.get())
                self->checkIssues();
        });
    }
}

} // namespace registry
