// The person's answers about access: the access card and the plan's
// "Build it", the Settings tab's access switches, the permission cards of the
// chat and the follow-up that asks for folders and permissions one at a time.

#include "mainwindow/PersonalizeWindowController.h"

#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "builder/DesignDrafts.h"
#include "builder/ExampleBuilds.h"
#include "builder/Pattern.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppFolderGrants.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/PageActions.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "registry/AccessKinds.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <iterator>
#include <map>

namespace mainwindow {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// One access the answer is about: the kind, a suggested folder, the project part.
struct AccessItem {
    std::string kind;
    std::optional<std::string> folder;
    std::optional<std::string> piece;
};

// A folder the follow-up asks for: the suggestion, and the project part it is for.
struct FolderRequest {
    std::optional<std::string> folder;
    std::optional<std::string> piece;
};

// What a page may name: an access kind of the labels' table, and, where the
// chat's permission cards name it, the system's Accessibility.
bool isKnownKind(const std::string& kind)
{
    return registry::AccessKinds::isAccessKind(kind);
}

bool isPermissionKind(const std::string& kind)
{
    return isKnownKind(kind) || kind == "accessibility";
}

// A draft's version goes on only as a plain id: nothing that reads as an
// option or reaches into another folder.
std::optional<std::string> plainVersion(const std::optional<std::string>& version)
{
    if (!version || version->empty() || version->front() == '-' || version->find('/') != std::string::npos)
        return std::nullopt;
    return version;
}

// A project part's name as it names a folder of the project.
bool isPlainPartName(const std::string& piece)
{
    return !piece.empty() && piece.front() != '.' && piece.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// The app of a project part: the part names its folder or the app's id.
host::HTMLExperienceWindowController* partApp(const std::string& projectId, const std::string& piece)
{
    auto& controllers = host::AppControllers::shared();
    if (auto appId = registry::appIdForProjectFolder(piece, projectId))
        return controllers.appController(*appId);
    auto pieces = registry::projectPieces(projectId);
    if (std::find(pieces.begin(), pieces.end(), piece) != pieces.end())
        return controllers.appController(piece);
    return nullptr;
}

std::string joinWith(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string joined;
    for (const auto& part : parts)
        joined += (joined.empty() ? "" : separator) + part;
    return joined;
}

// Where a page of the app uses something the system must allow.
struct MacNeed {
    std::string kind;
    builder::Pattern pattern;
};

// The table of needs, made once for the page's API object name.
const std::vector<MacNeed>& macNeedPatterns()
{
    static constexpr std::array<std::pair<const char*, const char*>, 8> table = { {
        { "accessibility", R"(API\.(pasteText|pasteImage|system\.focused|windows\.(place|focus)|typing\.|on\(['"]typing))" },
        { "microphone", R"(API\.listen|microphone:\s*true)" },
        { "notifications", R"(API\.notify)" },
        { "calendar", R"(API\.calendar)" },
        { "reminders", R"(API\.reminders)" },
        { "contacts", R"(API\.contacts)" },
        { "location", R"(API\.location)" },
        { "screen", R"(API\.record\.start)" },
    } };
    static std::map<std::string, std::vector<MacNeed>> made;
    const auto& name = core::Identity::shared().bridgeAPIName();
    if (auto found = made.find(name); found != made.end())
        return found->second;
    // Both names of the page's API object.
    auto api = "(?:zelk|\\Q" + name + "\\E)";
    std::vector<MacNeed> compiled;
    for (const auto& [kind, source] : table) {
        std::string text = source;
        for (auto at = text.find("API"); at != std::string::npos; at = text.find("API", at + api.size()))
            text.replace(at, 3, api);
        auto pattern = builder::Pattern::compile(text);
        if (pattern.has_value())
            compiled.push_back({ kind, std::move(pattern.value()) });
    }
    return made.emplace(name, std::move(compiled)).first->second;
}

// What is read of one page file at most; a larger file is not read.
constexpr std::uint64_t kScannedFileLimit = 4 * 1024 * 1024;
// How many files a scan looks at, at most.
constexpr size_t kScannedFileCount = 2000;

// The kinds whose pattern some script or page under `root` matches. Hidden
// entries and node_modules are skipped; each file is searched by itself.
std::set<std::string> macNeedsUnder(const fs::path& root)
{
    std::set<std::string> found;
    const auto& needs = macNeedPatterns();
    std::error_code error;
    fs::recursive_directory_iterator entries(root, fs::directory_options::skip_permission_denied, error);
    if (error)
        return found;
    size_t looked = 0;
    for (auto end = fs::recursive_directory_iterator(); entries != end && found.size() < needs.size(); entries.increment(error)) {
        if (error)
            break;
        const auto& entry = *entries;
        auto name = entry.path().filename().string();
        std::error_code typeError;
        bool folder = entry.is_directory(typeError);
        if (name.starts_with(".") || (folder && name == "node_modules")) {
            if (folder)
                entries.disable_recursion_pending();
            continue;
        }
        auto extension = entry.path().extension();
        if (folder || (extension != ".js" && extension != ".html"))
            continue;
        if (++looked > kScannedFileCount)
            break;
        auto text = core::readConfinedFile(root, entry.path().lexically_relative(root), kScannedFileLimit);
        if (!text.has_value())
            continue;
        for (const auto& need : needs)
            if (!found.contains(need.kind) && need.pattern.search(text.value()))
                found.insert(need.kind);
    }
    return found;
}

} // namespace

// The follow-up of an access answer, carried from one prompt to the next.
struct PersonalizeWindowController::AccessFollowUp {
    std::vector<FolderRequest> folders;
    size_t nextFolder = 0;
    std::vector<std::string> macKinds;
    size_t nextKind = 0;
    std::string text;
    std::optional<std::string> project;
    std::vector<std::string> chosenNames;
    std::vector<std::string> refused;
};

void PersonalizeWindowController::installAccessActions(PageActions& actions)
{
    actions.add("access", [this](const PageArguments& arguments) { answerAccess(arguments); });
    actions.add("setAccess", { "kind" }, [this](const PageArguments& arguments) {
        setAccessFromPage(arguments.stringOr("kind"), arguments.boolean("on").value_or(false));
    });
    actions.add("askAccess", [](const PageArguments&) { host::ActivationPolicy::shared().promptAccessibility(); });
    actions.add("askMac", { "kind" }, [this](const PageArguments& arguments) {
        auto kind = arguments.stringOr("kind");
        if (!isPermissionKind(kind))
            return;
        bridge::requestPermissionWithNotifications(m_environment, kind, [weak = makeWeakPtr(), kind](bool granted) {
            if (auto* self = weak.get())
                self->macAskAnswered(granted, kind);
        });
    });
    actions.add("openMacPrivacy", [this](const PageArguments& arguments) {
        auto kind = arguments.stringOr("kind");
        if (!kind.empty() && !isPermissionKind(kind))
            return;
        if (kind == "accessibility")
            host::ActivationPolicy::shared().promptAccessibility();
        bridge::openPrivacySettings(m_environment, kind);
    });
    actions.add("openNotificationSettings",
        [](const PageArguments&) { bridge::NotificationPermission::shared().openNotificationSettings(); });
}

void PersonalizeWindowController::answerAccess(const PageArguments& arguments)
{
    std::vector<std::string> asked;
    if (auto kinds = arguments.strings("kinds"))
        asked = *kinds;
    else if (auto kind = arguments.string("kind"))
        asked = { *kind };
    std::vector<std::string> known;
    std::copy_if(asked.begin(), asked.end(), std::back_inserter(known), isKnownKind);
    auto answer = arguments.string("answer");
    bool allow = arguments.boolean("allow").value_or(false);

    if (auto draft = arguments.string("draft"); answer && draft && builder::planSettings())
        builder::draftToIndex(builder::draftFolder(*draft), plainVersion(arguments.string("draftVersion")));

    if (known.empty()) {
        if (answer)
            m_builderRequests->sendBuildRequest(*answer, {});
        return;
    }

    std::vector<std::string> names;
    for (const auto& kind : known)
        names.push_back(registry::AccessKinds::accessLabel(kind));
    auto joined = builder::joinNamesWithAnd(names);
    std::string sentence = answer ? *answer + ". On for this app: " + joined + "."
        : allow                   ? "Allow " + joined + " for this app."
                                  : "Not now: build it without " + joined + ".";

    auto& app = targetAppController();
    auto project = registry::projectOfApp(app.appId());

    // The items as the page sent them, else one per known kind.
    std::vector<AccessItem> items;
    if (auto objects = arguments.objects("items")) {
        for (const auto& object : *objects) {
            PageArguments fields(object);
            if (auto kind = fields.string("kind"); kind && isKnownKind(*kind))
                items.push_back({ *kind, fields.string("folder"), fields.string("piece") });
        }
    } else {
        for (const auto& kind : known)
            items.push_back({ kind, std::nullopt, std::nullopt });
    }

    std::vector<FolderRequest> folders;
    for (const auto& item : items) {
        if (!allow)
            break;
        if (item.folder)
            folders.push_back({ item.folder, item.piece });
        // A part of the project without an app yet gets the kind when it is built.
        auto* target = &app;
        if (project && item.piece && isPlainPartName(*item.piece)) {
            target = partApp(*project, *item.piece);
            if (!target)
                registry::updateProjectPending(*project, *item.piece, item.kind, std::nullopt);
        }
        if (target)
            host::ExperienceSettings(target->appId()).setAccess(item.kind, true);
        if (item.kind == "typing" && !m_environment.platform().application().isAccessibilityTrusted())
            host::ActivationPolicy::shared().promptAccessibility();
        if (item.kind == "notifications")
            askNotificationsFromPage();
    }

    std::vector<std::string> macKinds;
    if (allow)
        std::copy_if(known.begin(), known.end(), std::back_inserter(macKinds),
            [](const std::string& kind) { return bridge::isPrivacyPaneKind(kind); });

    if (auto waiting = takeExampleBuild()) {
        if (!macKinds.empty())
            bridge::requestPermission(m_environment, macKinds.front(), [weak = makeWeakPtr()](bool) {
                if (auto* self = weak.get())
                    self->pushAppSettings();
            });
        auto base = headCommit();
        sendChatUnlessViewing("add", json::array({ "user", sentence, json::array(), base.value_or("") }));
        appendChatEntry(ChatEntry { .type = "user", .text = sentence, .version = base });
        pushAppSettings();
        waiting(allow);
        return;
    }

    m_answerNote.clear();
    auto followUp = std::make_shared<AccessFollowUp>();
    followUp->folders = std::move(folders);
    followUp->macKinds = std::move(macKinds);
    followUp->text = std::move(sentence);
    followUp->project = project;
    askFoldersInTurn(std::move(followUp));
}

void PersonalizeWindowController::askFoldersInTurn(std::shared_ptr<AccessFollowUp> followUp)
{
    if (followUp->nextFolder < followUp->folders.size()) {
        const auto& request = followUp->folders[followUp->nextFolder];
        auto* grants = AppFolderGrantsSlot::shared().grants();
        if (!grants) {
            folderPicked(std::move(followUp), std::nullopt);
            return;
        }
        grants->pickFolderForApp(request.folder, targetAppController(),
            [weak = makeWeakPtr(), followUp](std::optional<fs::path> folder) {
                if (auto* self = weak.get())
                    self->folderPicked(followUp, folder);
            });
        return;
    }
    if (!followUp->chosenNames.empty())
        m_answerNote = " Allowed folder: " + joinWith(followUp->chosenNames, ", ") + ".";
    askMacInTurn(std::move(followUp));
}

void PersonalizeWindowController::folderPicked(std::shared_ptr<AccessFollowUp> followUp, const std::optional<fs::path>& folder)
{
    const auto request = followUp->folders[followUp->nextFolder++];
    if (folder) {
        followUp->chosenNames.push_back(folder->filename().string());
        auto* app = &targetAppController();
        const auto& project = followUp->project;
        if (project && request.piece && isPlainPartName(*request.piece)) {
            app = partApp(*project, *request.piece);
            if (!app)
                registry::updateProjectPending(*project, *request.piece, std::string("files"), folder->string());
        }
        if (auto* grants = AppFolderGrantsSlot::shared().grants(); app && grants)
            grants->allowFolder(*app, *folder);
    }
    askFoldersInTurn(std::move(followUp));
}

void PersonalizeWindowController::askMacInTurn(std::shared_ptr<AccessFollowUp> followUp)
{
    if (followUp->nextKind < followUp->macKinds.size()) {
        auto kind = followUp->macKinds[followUp->nextKind++];
        bridge::requestPermission(m_environment, kind, [weak = makeWeakPtr(), followUp, kind](bool granted) {
            auto* self = weak.get();
            if (!self)
                return;
            if (!granted)
                followUp->refused.push_back(kind);
            self->askMacInTurn(followUp);
        });
        return;
    }
    pushAppSettings();
    for (const auto& kind : followUp->refused)
        noteMacBlocked(kind);
    auto text = followUp->text;
    if (!followUp->refused.empty())
        text += " This computer said no to: " + joinWith(followUp->refused, ", ") + ".";
    text += m_answerNote;
    m_builderRequests->sendBuildRequest(text, {});
}

void PersonalizeWindowController::setAccessFromPage(const std::string& kind, bool on)
{
    // Only an access kind: any other key of the app's settings stays as it is.
    if (!isKnownKind(kind))
        return;
    auto& app = targetAppController();
    host::ExperienceSettings(app.appId()).setAccess(kind, on);
    if (on) {
        if (kind == "typing" && !m_environment.platform().application().isAccessibilityTrusted())
            host::ActivationPolicy::shared().promptAccessibility();
        if (bridge::isPrivacyPaneKind(kind))
            bridge::requestPermission(m_environment, kind, [weak = makeWeakPtr(), kind](bool granted) {
                if (auto* self = weak.get())
                    self->permissionAnswered(granted, kind);
            });
        if (kind == "notifications")
            askNotificationsFromPage();
    }
    pushAppSettings();
}

void PersonalizeWindowController::askNotificationsFromPage()
{
    bridge::NotificationPermission::shared().askNotificationPermission([weak = makeWeakPtr()](bool granted) {
        if (auto* self = weak.get())
            self->notificationsAnswered(granted);
    });
}

void PersonalizeWindowController::askMacAbout(const std::string& kind, std::function<void(platform::PermissionState)> answer)
{
    if (kind == "accessibility") {
        answer(m_environment.platform().application().isAccessibilityTrusted() ? platform::PermissionState::Allowed
                                                                                : platform::PermissionState::Refused);
        return;
    }
    if (kind == "notifications") {
        using Authorization = bridge::NotificationPermission::Authorization;
        bridge::NotificationPermission::shared().reportNotificationAuthorization(
            [weak = makeWeakPtr(), answer = std::move(answer)](Authorization authorization) {
                if (!weak.get())
                    return;
                answer(authorization == Authorization::Authorized ? platform::PermissionState::Allowed
                        : authorization == Authorization::Denied  ? platform::PermissionState::Refused
                                                                  : platform::PermissionState::NotAsked);
            });
        return;
    }
    answer(bridge::permissionStatus(kind));
}

void PersonalizeWindowController::scanAppForMacNeeds()
{
    auto& app = targetAppController();
    // An app of a project is one of its pieces; one outside every project is its own folder.
    auto project = registry::projectOfApp(app.appId());
    auto root = project ? registry::projectFolderURL(*project) : app.folder();
    auto found = macNeedsUnder(root);
    for (const auto& need : macNeedPatterns()) {
        if (!found.contains(need.kind) || m_blockedOnMac.contains(need.kind))
            continue;
        askMacAbout(need.kind, [this, kind = need.kind](platform::PermissionState answer) { noteMacNeeded(answer, kind); });
    }
}

void PersonalizeWindowController::noteMacNeeded(platform::PermissionState answer, const std::string& kind)
{
    // Asked again: the notification settings answer late.
    if (answer == platform::PermissionState::Allowed || m_blockedOnMac.contains(kind))
        return;
    m_blockedOnMac.insert(kind);
    sendChatUnlessViewing("macNeeded", json::array({ kind, answer == platform::PermissionState::NotAsked ? "ask" : "off" }));
}

void PersonalizeWindowController::noteMacBlocked(const std::string& kind)
{
    m_blockedOnMac.insert(kind);
    sendChatUnlessViewing("macBlocked", json::array({ kind }));
}

void PersonalizeWindowController::macAskAnswered(bool allowed, const std::string& kind)
{
    if (allowed)
        recheckBlockedOnMac();
    else
        sendChatUnlessViewing("macNeeded", json::array({ kind, "off" }));
}

void PersonalizeWindowController::recheckBlockedOnMac()
{
    auto kinds = m_blockedOnMac;
    for (const auto& kind : kinds)
        askMacAbout(kind, [this, kind](platform::PermissionState answer) { noteMacAllowed(answer, kind); });
}

void PersonalizeWindowController::noteMacAllowed(platform::PermissionState answer, const std::string& kind)
{
    if (answer != platform::PermissionState::Allowed || !m_blockedOnMac.erase(kind))
        return;
    sendChatUnlessViewing("macUnblocked", json::array({ kind }));
    pushAppSettings();
    auto label = registry::AccessKinds::label(kind);
    auto name = label ? registry::UnicodeText::lowercased(*label) : kind;
    if (!builderBusy())
        m_builderRequests->sendBuildRequest("I've just turned on " + name + " in the desktop's settings.", {});
}

void PersonalizeWindowController::permissionAnswered(bool allowed, const std::string& kind)
{
    pushAppSettings();
    if (!allowed)
        noteMacBlocked(kind);
}

void PersonalizeWindowController::notificationsAnswered(bool allowed)
{
    pushAppSettings();
    if (!allowed)
        noteMacBlocked("notifications");
}

AppFolderGrantsSlot& AppFolderGrantsSlot::shared()
{
    return core::env().shared<AppFolderGrantsSlot>();
}

} // namespace mainwindow
