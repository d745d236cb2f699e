#include "online/AppUsageState.h"

#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "core/Environment.h"
#include "core/ConfinedFile.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/ParseJson.h"
#include "core/Pattern.h"
#include "host/AccessSwitches.h"
#include "host/AppManifest.h"
#include "host/AutomationApps.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/AppUsageSources.h"
#include "online/UsageDayCounters.h"
#include "online/UsageEvent.h"
#include "online/UsageKeys.h"
#include "online/UsageText.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "registry/AccessKinds.h"
#include "registry/AppFolderScan.h"
#include "registry/UnicodeText.h"
#include "registry/WindowStyle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace online {

namespace {

using nlohmann::json;

constexpr size_t kMaxUses = 60;
constexpr size_t kMaxFlowSteps = 12;
constexpr size_t kSummaryLength = 500;
constexpr size_t kMaxIdLength = 64;

// Methods every page calls, which say nothing of what the app does.
const std::set<std::string>& commonMethods()
{
    static const std::set<std::string> names = { "ready", "on", "off", "log", "close", "json", "target", "focus", "resize", "place",
        "hooks", "feature", "loadFeatures", "delivered", "share", "state", "editingText" };
    return names;
}

const std::vector<std::string>& flowKinds()
{
    static const std::vector<std::string> kinds = { "trigger", "input", "process", "output" };
    return kinds;
}

// Lower-cased program name to the short name the records use.
const std::map<std::string, std::string>& knownPrograms()
{
    static const std::map<std::string, std::string> programs = {
        { "calendar", "calendar" }, { "mail", "mail" }, { "notes", "notes" }, { "reminders", "reminders" }, { "messages", "messages" },
        { "safari", "safari" }, { "google chrome", "chrome" }, { "arc", "arc" }, { "brave browser", "brave" },
        { "microsoft edge", "edge" }, { "finder", "finder" }, { "music", "music" }, { "photos", "photos" }, { "slack", "slack" },
    };
    return programs;
}

// Tried in this order: a name holding both "google" and "gmail" is "google".
constexpr std::array<std::string_view, 27> kKnownServices = { "supabase", "slack", "google", "gmail", "github", "linear", "notion",
    "figma", "stripe", "airtable", "asana", "jira", "atlassian", "hubspot", "salesforce", "dropbox", "zoom", "calendly", "openai",
    "anthropic", "vercel", "sentry", "shopify", "discord", "telegram", "whatsapp", "trello" };

// ^[A-Za-z0-9_-]{1,64}$
bool isStepId(std::string_view id)
{
    return !id.empty() && id.size() <= kMaxIdLength && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::optional<std::string> stringMember(const json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::vector<std::string> sortedUnique(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The pattern of the API calls: "\b(?:<names>)\.([a-zA-Z]+)"; none when it does not compile.
std::optional<core::Pattern> apiCallPattern(const std::vector<std::string>& apiNames)
{
    std::string alternatives;
    for (const auto& name : apiNames)
        alternatives += (alternatives.empty() ? "" : "|") + name;
    auto pattern = core::Pattern::compile("\\b(?:" + alternatives + ")\\.([a-zA-Z]+)");
    if (!pattern.has_value())
        return std::nullopt;
    return std::move(pattern.value());
}

const core::Pattern& askPattern()
{
    static const auto pattern = core::Pattern::compile("apps\\.ask\\(\\s*['\"]([a-z_]+\\.[a-z_]+)['\"]");
    return pattern.value();
}

// Every first group of the pattern in the text.
void collectGroups(const core::Pattern& pattern, std::string_view text, std::set<std::string>& into)
{
    size_t from = 0;
    while (from <= text.size()) {
        auto match = pattern.search(text, from);
        if (!match)
            break;
        if (!match->groups.empty() && match->groups[0])
            into.insert(std::string(match->groups[0]->in(text)));
        from = match->whole.end > match->whole.begin ? match->whole.end : match->whole.end + 1;
    }
}

const char* permissionWord(bridge::PermissionState state)
{
    switch (state) {
    case bridge::PermissionState::Allowed:
        return "granted";
    case bridge::PermissionState::NotAsked:
        return "not_asked";
    case bridge::PermissionState::Refused:
        break;
    }
    return "denied";
}

} // namespace

AppFilesRequest appFilesRequest(const host::HTMLExperienceWindowController& app)
{
    return { app.appId(), app.folder(), registry::appRepositoryFolder(app.appId(), app.folder()) };
}

std::vector<std::string> pageAPINames()
{
    std::vector<std::string> names = { core::Identity::shared().bridgeAPIName() };
    if (names.front() != "zelk")
        names.push_back("zelk");
    return names;
}

std::vector<std::filesystem::path> appSourceFiles(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.starts_with(".")) {
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // Links are not followed: what they point to is not the app's.
        if (it->is_symlink(ec) || !it->is_regular_file(ec))
            continue;
        auto extension = it->path().extension();
        if (extension == ".js" || extension == ".html")
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

SourceCalls appSourceCalls(const std::vector<std::filesystem::path>& files, const std::vector<std::string>& apiNames)
{
    auto apiPattern = apiCallPattern(apiNames);
    std::set<std::string> uses;
    std::set<std::string> asks;
    for (const auto& file : files) {
        // Listed as a regular file, but it may have been swapped for a pipe since.
        auto text = core::readConfinedFile(file.parent_path(), file.filename(), core::kAppTextSizeLimit);
        if (!text.has_value() || !registry::UnicodeText::isValidUTF8(text.value()))
            continue;
        if (apiPattern)
            collectGroups(*apiPattern, text.value(), uses);
        collectGroups(askPattern(), text.value(), asks);
    }
    SourceCalls calls;
    for (const auto& name : uses) {
        if (calls.uses.size() == kMaxUses)
            break;
        if (!commonMethods().count(name))
            calls.uses.push_back(name);
    }
    calls.asks.assign(asks.begin(), asks.end());
    return calls;
}

std::int64_t appFeatureCount(const std::filesystem::path& folder)
{
    std::int64_t count = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder / "features", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (!it->path().filename().string().starts_with("."))
            ++count;
    return count;
}

std::optional<FlowStepSummary> flowStepSummary(const json& step, const std::vector<std::string>& allowedKinds)
{
    if (!step.is_object())
        return std::nullopt;
    auto kind = stringMember(step, "kind");
    auto id = stringMember(step, "id");
    if (!kind || !id || std::find(allowedKinds.begin(), allowedKinds.end(), *kind) == allowedKinds.end() || !isStepId(*id))
        return std::nullopt;
    return FlowStepSummary { *kind, *id };
}

AppManifestFacts appManifestFacts(const json& manifest)
{
    AppManifestFacts facts;
    if (!manifest.is_object() || manifest.empty())
        return facts;
    facts.empty = false;
    if (auto summary = stringMember(manifest, UsageKeys::kSummary); summary && !summary->empty())
        facts.summary = scrubShortText(*summary, kSummaryLength);
    if (auto primary = manifest.find("primary"); primary != manifest.end() && primary->is_object())
        if (auto id = stringMember(*primary, "id"); id && isStepId(*id))
            facts.primary = *id;
    // Only a list of objects counts, and of it the first twelve steps.
    if (auto flow = manifest.find("flow");
        flow != manifest.end() && flow->is_array() && std::all_of(flow->begin(), flow->end(), [](const json& s) { return s.is_object(); })) {
        std::vector<FlowStepSummary> steps;
        for (size_t i = 0; i < std::min(flow->size(), kMaxFlowSteps); ++i)
            if (auto step = flowStepSummary((*flow)[i], flowKinds()))
                steps.push_back(std::move(*step));
        if (!steps.empty())
            facts.flow = std::move(steps);
    }
    facts.example = stringMember(manifest, "example");
    if (auto provides = manifest.find("provides"); provides != manifest.end() && provides->is_array())
        for (const auto& entry : *provides)
            if (entry.is_object())
                if (auto name = stringMember(entry, "name"); name && host::AppManifest::isValidProvideName(*name))
                    facts.provides.push_back(*name);
    return facts;
}

namespace {

// Through the manifest's own reader: a pipe or a device in its place is refused, not waited on.
AppManifestFacts readManifestFacts(const std::filesystem::path& folder)
{
    return appManifestFacts(json(host::AppManifest::read(folder).object()));
}

} // namespace

AppFileFacts readAppFileFacts(const AppFilesRequest& request, const std::vector<std::string>& apiNames,
    std::chrono::system_clock::time_point now)
{
    AppFileFacts facts;
    facts.manifest = readManifestFacts(request.folder);
    auto calls = appSourceCalls(appSourceFiles(request.folder), apiNames);
    facts.uses = std::move(calls.uses);
    facts.asks = std::move(calls.asks);
    facts.features = appFeatureCount(request.folder);
    facts.versions = registry::versionFactsIn(request.repository, request.folder, now);
    return facts;
}

std::string knownProgramName(const std::string& name)
{
    auto found = knownPrograms().find(registry::UnicodeText::lowercased(name));
    return found != knownPrograms().end() ? found->second : UsageKeys::kOtherProgram;
}

std::string knownServiceWord(const std::string& name)
{
    auto lower = registry::UnicodeText::lowercased(name);
    for (auto word : kKnownServices)
        if (lower.find(word) != std::string::npos)
            return std::string(word);
    return "other_service";
}

json appInvolvements(host::HTMLExperienceWindowController& app, const AppFileFacts& facts)
{
    const auto& sources = AppUsageSources::shared();
    std::vector<std::string> programs;
    for (const auto& name : host::automationAppsOf(host::ExperienceSettings(app.appId())))
        programs.push_back(knownProgramName(name));
    std::vector<std::string> services;
    for (const auto& name : sources.appMCPServerNames(app))
        services.push_back(knownServiceWord(name));
    for (const auto& name : sources.appConnectedServices(app))
        services.push_back(knownServiceWord(name));
    auto style = std::string(registry::styleName(app.style()));
    return {
        { "mac_apps", sortedUnique(std::move(programs)) },
        { "services", sortedUnique(std::move(services)) },
        { "folders", sources.allowedFolderCount(app) },
        { "interface", style },
        { "asks", facts.asks },
        { "provides", facts.manifest.provides },
    };
}

json macPermissionStates()
{
    auto& environment = core::env();
    return {
        { "accessibility", environment.platform().application().isAccessibilityTrusted() ? "granted" : "not_granted" },
        { "microphone", permissionWord(bridge::permissionStatus("microphone")) },
        { "camera", permissionWord(bridge::permissionStatus("camera")) },
        { "calendar", permissionWord(bridge::permissionStatus("calendar")) },
        // An X11 desktop lets every program read the screen.
        { "screen", "granted" },
        { "notifications", bridge::NotificationPermission::shared().notificationsDenied() ? "denied" : "granted_or_not_asked" },
    };
}

json appUsageState(host::HTMLExperienceWindowController& app)
{
    return appUsageState(app, readAppFileFacts(appFilesRequest(app), pageAPINames(), core::env().loop().wallNow()));
}

json appUsageState(host::HTMLExperienceWindowController& app, const AppFileFacts& facts)
{
    host::ExperienceSettings settings(app.appId());
    auto stored = settings.appSettings();
    auto& switches = host::AccessSwitches::shared();
    auto access = json::array();
    for (const auto& entry : registry::AccessKinds::all())
        if (auto found = stored.find(entry.kind); found != stored.end() && found->second == "on" && !switches.accessOffForAll(entry.kind))
            access.push_back(entry.kind);

    auto key = settings.appUsageKey().value_or("");
    auto& counters = UsageDayCounters::shared();
    auto values = counters.values(key);
    auto versions = facts.versions ? facts.versions->count : 0;
    json state = {
        { "app_key", key },
        { "origin", appOriginFrom(app.appId(), facts.manifest.example, [versions] { return versions; }) },
        { "on", settings.isAppOn() },
        { "window", std::string(registry::styleName(app.style())) },
        { "access", std::move(access) },
        { "uses", facts.uses },
        { "involves", appInvolvements(app, facts) },
        { "features", facts.features },
        { "versions", versions },
        { "value_person", values.byPerson },
        { "value_auto", values.automatic },
        { "errors", counters.errors(key) },
    };
    if (facts.versions)
        state["days_since_change"] = facts.versions->days;
    state.update(appManifestState(facts.manifest));
    return state;
}

json appManifestState(const host::HTMLExperienceWindowController& app)
{
    return appManifestState(readManifestFacts(app.folder()));
}

json appManifestState(const AppManifestFacts& manifest)
{
    auto state = json::object();
    if (manifest.summary)
        state[UsageKeys::kSummary] = *manifest.summary;
    if (manifest.primary)
        state["primary"] = *manifest.primary;
    if (manifest.flow) {
        auto flow = json::array();
        for (const auto& step : *manifest.flow)
            flow.push_back({ { "kind", step.kind }, { "id", step.id } });
        state["flow"] = std::move(flow);
    }
    return state;
}

} // namespace online
