// The chat's permission cards: what the acting app's pages need of the
// system, the cards of what is not allowed, and asking about them again.

#include "mainwindow/PermissionCards.h"

#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "core/Pattern.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/ActivationPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/PageActions.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "registry/AccessKinds.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>

namespace mainwindow {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// What a page may name: an access kind of the labels' table, and, where the
// chat's permission cards name it, the system's Accessibility.
bool isPermissionKind(const std::string& kind)
{
    return registry::AccessKinds::isAccessKind(kind) || kind == "accessibility";
}

// Where a page of the app uses something the system must allow.
struct MacNeed {
    std::string kind;
    core::Pattern pattern;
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
        auto pattern = core::Pattern::compile(text);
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

PermissionCards::PermissionCards(Window& window, core::Environment& environment)
    : m_window(window)
    , m_environment(environment)
{
}

void PermissionCards::install(PageActions& actions)
{
    actions.add("askAccess", [](const PageArguments&) { host::ActivationPolicy::shared().promptAccessibility(); });
    actions.add("askMac", { "kind" }, [this](const PageArguments& arguments) {
        auto kind = arguments.stringOr("kind");
        if (!isPermissionKind(kind))
            return;
        bridge::requestPermissionWithNotifications(m_environment, kind, [weak = m_weakFactory.makeWeakPtr(), kind](bool granted) {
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

void PermissionCards::askMacAbout(const std::string& kind, std::function<void(platform::PermissionState)> answer)
{
    if (kind == "accessibility") {
        // Acting in other programs is the display server's; reading their text is the accessibility bus's.
        answer(m_environment.platform().application().isAccessibilityTrusted() ? bridge::permissionStatus(kind)
                                                                                : platform::PermissionState::Refused);
        return;
    }
    if (kind == "notifications") {
        using Authorization = bridge::NotificationPermission::Authorization;
        bridge::NotificationPermission::shared().reportNotificationAuthorization(
            [weak = m_weakFactory.makeWeakPtr(), answer = std::move(answer)](Authorization authorization) {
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

void PermissionCards::scanAppForMacNeeds()
{
    auto& app = m_window.targetAppController();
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

void PermissionCards::noteMacNeeded(platform::PermissionState answer, const std::string& kind)
{
    // Asked again: the notification settings answer late.
    if (answer == platform::PermissionState::Allowed || m_blockedOnMac.contains(kind))
        return;
    m_blockedOnMac.insert(kind);
    sendMacNeeded(kind, answer == platform::PermissionState::NotAsked ? "ask" : "off");
}

void PermissionCards::sendMacNeeded(const std::string& kind, const std::string& state)
{
    auto arguments = json::array({ kind, state });
    if (kind == "accessibility") {
        auto& application = m_environment.platform().application();
        if (auto why = application.otherProgramsRefusal(); !why.empty()) {
            // A desktop that never allows it says why, and the card offers no settings to open.
            arguments.push_back(why);
            arguments.push_back(true);
        } else if (state == "off" && application.isAccessibilityTrusted()) {
            // Turning accessibility on is not one switch of the desktop's privacy settings: the card says how.
            arguments.push_back(bridge::permissionDeniedText(m_environment, kind));
        }
    }
    m_window.sendChatUnlessViewing("macNeeded", arguments);
}

void PermissionCards::noteMacBlocked(const std::string& kind)
{
    m_blockedOnMac.insert(kind);
    m_window.sendChatUnlessViewing("macBlocked", json::array({ kind }));
}

void PermissionCards::macAskAnswered(bool allowed, const std::string& kind)
{
    if (allowed)
        recheckBlockedOnMac();
    else
        sendMacNeeded(kind, "off");
}

void PermissionCards::recheckBlockedOnMac()
{
    auto kinds = m_blockedOnMac;
    for (const auto& kind : kinds)
        askMacAbout(kind, [this, kind](platform::PermissionState answer) { noteMacAllowed(answer, kind); });
}

void PermissionCards::noteMacAllowed(platform::PermissionState answer, const std::string& kind)
{
    if (answer != platform::PermissionState::Allowed || !m_blockedOnMac.erase(kind))
        return;
    m_window.sendChatUnlessViewing("macUnblocked", json::array({ kind }));
    m_window.pushAppSettings();
    auto label = registry::AccessKinds::label(kind);
    auto name = label ? registry::UnicodeText::lowercased(*label) : kind;
    if (!m_window.builderBusy())
        m_window.sendBuildRequest("I've just turned on " + name + " in the desktop's settings.", {});
}

} // namespace mainwindow
