// The person's answers about access: the access card and the plan's
// "Build it", the Settings tab's access switches and the follow-up that asks
// for folders and permissions one at a time.

#include "mainwindow/AccessAnswers.h"

#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "builder/DesignDrafts.h"
#include "builder/ExampleBuilds.h"
#include "core/Environment.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "host/AutomationTools.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppFolderGrants.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/PermissionCards.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "registry/AccessKinds.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace mainwindow {

namespace fs = std::filesystem;

namespace {

// Programs that wait for the desktop's accessibility switch (Chromium and its
// kin) show their text fields only once it is on.
void wakeAccessibility(core::Environment& environment)
{
    using Switch = platform::Accessibility::DesktopSwitch;
    auto& accessibility = environment.platform().accessibility();
    auto state = accessibility.desktopSwitch();
    if (state != Switch::On && state != Switch::NoBus)
        accessibility.turnOnDesktopSwitch();
}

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

// What a page may name: an access kind of the labels' table that this computer can give.
bool isKnownKind(const std::string& kind)
{
    return registry::AccessKinds::isAccessKind(kind) && core::env().shared<host::AutomationTools>().offersAccess(kind);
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

} // namespace

// The follow-up of an access answer, carried from one prompt to the next.
struct AccessAnswers::FollowUp {
    std::vector<FolderRequest> folders;
    size_t nextFolder = 0;
    std::vector<std::string> macKinds;
    size_t nextKind = 0;
    std::string text;
    std::optional<std::string> project;
    std::vector<std::string> chosenNames;
    std::vector<std::string> refused;
};

AccessAnswers::AccessAnswers(Window& window, PermissionCards& cards, core::Environment& environment)
    : m_window(window)
    , m_cards(cards)
    , m_environment(environment)
{
}

void AccessAnswers::install(PageActions& actions)
{
    actions.add("access", [this](const PageArguments& arguments) { answerAccess(arguments); });
    actions.add("setAccess", { "kind" }, [this](const PageArguments& arguments) {
        setAccessFromPage(arguments.stringOr("kind"), arguments.boolean("on").value_or(false));
    });
}

void AccessAnswers::answerAccess(const PageArguments& arguments)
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
            m_window.sendBuildRequest(*answer, {});
        return;
    }

    std::vector<std::string> names;
    for (const auto& kind : known)
        names.push_back(registry::AccessKinds::accessLabel(kind));
    auto joined = builder::joinNamesWithAnd(names);
    std::string sentence = answer ? *answer + ". On for this app: " + joined + "."
        : allow                   ? "Allow " + joined + " for this app."
                                  : "Not now: build it without " + joined + ".";

    auto& app = m_window.targetAppController();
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
        if (item.kind == "typing") {
            wakeAccessibility(m_environment);
            if (!m_environment.platform().application().isAccessibilityTrusted())
                host::ActivationPolicy::shared().promptAccessibility();
        }
        if (item.kind == "notifications")
            askNotificationsFromPage();
    }

    std::vector<std::string> macKinds;
    if (allow)
        std::copy_if(known.begin(), known.end(), std::back_inserter(macKinds),
            [](const std::string& kind) { return bridge::isPrivacyPaneKind(kind); });

    if (auto waiting = m_window.takeExampleBuild()) {
        if (!macKinds.empty())
            bridge::requestPermission(m_environment, macKinds.front(), [weak = m_weakFactory.makeWeakPtr()](bool) {
                if (auto* self = weak.get())
                    self->m_window.pushAppSettings();
            });
        auto base = m_window.headCommit();
        m_window.sendChatUnlessViewing("add", json::array({ "user", sentence, json::array(), base.value_or("") }));
        m_window.appendChatEntry(ChatEntry { .type = "user", .text = sentence, .version = base });
        m_window.pushAppSettings();
        waiting(allow);
        return;
    }

    m_answerNote.clear();
    auto followUp = std::make_shared<FollowUp>();
    followUp->folders = std::move(folders);
    followUp->macKinds = std::move(macKinds);
    followUp->text = std::move(sentence);
    followUp->project = project;
    askFoldersInTurn(std::move(followUp));
}

void AccessAnswers::askFoldersInTurn(std::shared_ptr<FollowUp> followUp)
{
    if (followUp->nextFolder < followUp->folders.size()) {
        const auto& request = followUp->folders[followUp->nextFolder];
        auto* grants = AppFolderGrantsSlot::shared().grants();
        if (!grants) {
            folderPicked(std::move(followUp), std::nullopt);
            return;
        }
        grants->pickFolderForApp(request.folder, m_window.targetAppController(),
            [weak = m_weakFactory.makeWeakPtr(), followUp](std::optional<fs::path> folder) {
                if (auto* self = weak.get())
                    self->folderPicked(followUp, folder);
            });
        return;
    }
    if (!followUp->chosenNames.empty())
        m_answerNote = " Allowed folder: " + joinWith(followUp->chosenNames, ", ") + ".";
    askMacInTurn(std::move(followUp));
}

void AccessAnswers::folderPicked(std::shared_ptr<FollowUp> followUp, const std::optional<fs::path>& folder)
{
    const auto request = followUp->folders[followUp->nextFolder++];
    if (folder) {
        followUp->chosenNames.push_back(folder->filename().string());
        auto* app = &m_window.targetAppController();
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

void AccessAnswers::askMacInTurn(std::shared_ptr<FollowUp> followUp)
{
    if (followUp->nextKind < followUp->macKinds.size()) {
        auto kind = followUp->macKinds[followUp->nextKind++];
        bridge::requestPermission(m_environment, kind, [weak = m_weakFactory.makeWeakPtr(), followUp, kind](bool granted) {
            auto* self = weak.get();
            if (!self)
                return;
            if (!granted)
                followUp->refused.push_back(kind);
            self->askMacInTurn(followUp);
        });
        return;
    }
    m_window.pushAppSettings();
    for (const auto& kind : followUp->refused)
        m_cards.noteMacBlocked(kind);
    auto text = followUp->text;
    if (!followUp->refused.empty())
        text += " This computer said no to: " + joinWith(followUp->refused, ", ") + ".";
    text += m_answerNote;
    m_window.sendBuildRequest(text, {});
}

void AccessAnswers::setAccessFromPage(const std::string& kind, bool on)
{
    // Only an access kind: any other key of the app's settings stays as it is.
    if (!isKnownKind(kind))
        return;
    auto& app = m_window.targetAppController();
    host::ExperienceSettings(app.appId()).setAccess(kind, on);
    if (on) {
        if (kind == "typing") {
            wakeAccessibility(m_environment);
            if (!m_environment.platform().application().isAccessibilityTrusted())
                host::ActivationPolicy::shared().promptAccessibility();
        }
        if (bridge::isPrivacyPaneKind(kind))
            bridge::requestPermission(m_environment, kind, [weak = m_weakFactory.makeWeakPtr(), kind](bool granted) {
                if (auto* self = weak.get())
                    self->permissionAnswered(granted, kind);
            });
        if (kind == "notifications")
            askNotificationsFromPage();
    }
    m_window.pushAppSettings();
}

void AccessAnswers::askNotificationsFromPage()
{
    bridge::NotificationPermission::shared().askNotificationPermission([weak = m_weakFactory.makeWeakPtr()](bool granted) {
        if (auto* self = weak.get())
            self->notificationsAnswered(granted);
    });
}

void AccessAnswers::permissionAnswered(bool allowed, const std::string& kind)
{
    m_window.pushAppSettings();
    if (!allowed)
        m_cards.noteMacBlocked(kind);
}

void AccessAnswers::notificationsAnswered(bool allowed)
{
    m_window.pushAppSettings();
    if (!allowed)
        m_cards.noteMacBlocked("notifications");
}

AppFolderGrantsSlot& AppFolderGrantsSlot::shared()
{
    return core::env().shared<AppFolderGrantsSlot>();
}

} // namespace mainwindow
