// The Versions tab and the version actions: the list of versions sent to the
// page, undo, redo, going back, editing an earlier message and starting over,
// each a new version on top.

#include "mainwindow/VersionActions.h"

#include "builder/ProjectVersions.h"
#include "builder/RunEnding.h"
#include "builder/RunFiles.h"
#include "builder/VersionRestore.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/VersionHistory.h"
#include "online/BuilderUsage.h"
#include "platform/AlertSheets.h"
#include "platform/Window.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "registry/Versions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace mainwindow {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using registry::Version;

constexpr std::string_view kClipboardKind = "clipboard";

// What starting over leaves at the top of an app's folder.
constexpr std::array<std::string_view, 6> kKeptNames { ".git", ".gitignore", "CLAUDE.md", ".claude", ".support", ".zelk" };

builder::ProjectVersions currentVersions()
{
    auto& app = host::AppControllers::shared().currentAppController();
    return builder::ProjectVersions(app.appId(), app.folder());
}

std::optional<Version> versionWithHash(const std::vector<Version>& versions, const std::string& hash)
{
    for (const auto& version : versions)
        if (version.hash == hash)
            return version;
    return std::nullopt;
}

// Everything at the top of the folder but the kept names; what cannot go stays.
void emptyAppFolder(const fs::path& folder)
{
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error)
        return;
    for (const auto& entry : entries) {
        auto name = entry.filename().string();
        if (std::find(kKeptNames.begin(), kKeptNames.end(), name) != kKeptNames.end())
            continue;
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

Version::Info stepBack(Version::Kind kind, const std::string& description)
{
    Version::Info info;
    info.kind = kind;
    info.description = description;
    return info;
}

} // namespace

VersionActions::VersionActions(Window& window, platform::AlertSheets& alertSheets)
    : m_window(window)
    , m_alertSheets(alertSheets)
{
}

void VersionActions::install(PageActions& actions)
{
    actions.add("history", [this](const PageArguments&) { pushHistory(); });
    actions.add("edit", { "text" }, [this](const PageArguments& arguments) {
        auto text = arguments.stringOr("text");
        if (!text.empty())
            editEarlierMessage(text, arguments.string("base"));
    });
    actions.add("undo", [this](const PageArguments&) { askUndo(); });
    actions.add("redo", { "hash" }, [this](const PageArguments& arguments) { redoVersion(arguments.stringOr("hash")); });
    actions.add("restore", { "hash" }, [this](const PageArguments& arguments) { askGoBack(arguments.stringOr("hash")); });
    actions.add("reset", [this](const PageArguments&) { askStartOver(); });
}

void VersionActions::pushHistory()
{
    auto& controllers = host::AppControllers::shared();
    auto project = registry::projectOfApp(controllers.currentAppController().appId());
    if (project) {
        host::AppCreation creation;
        registry::adoptProjectFolders(*project, creation);
        auto created = registry::createdAppIds();
        for (const auto& piece : registry::projectPieces(*project))
            if (std::find(created.begin(), created.end(), piece) != created.end())
                controllers.reloadAppIfStyleChanged(piece);
    }
    // Adopting and reloading may have replaced the current app's controller.
    auto& app = controllers.currentAppController();
    controllers.reloadAppIfStyleChanged(app.appId());
    builder::removeVersionsFolder();

    auto folder = builder::ProjectVersions(app.appId(), app.folder()).repositoryFolder();
    std::error_code error;
    if (!fs::exists(folder / ".git", error)) {
        m_window.sendChatUnlessViewing("history", json::array({ json::array() }));
        return;
    }

    std::optional<std::string> pieceFolder;
    if (registry::projectView() == registry::ProjectView::Piece) {
        auto& acting = m_window.targetAppController();
        if (auto actingProject = registry::projectOfApp(acting.appId());
            actingProject && registry::projectHasSeveralApps(*actingProject)) {
            auto folders = registry::projectAppFolders(*actingProject);
            if (auto found = folders.find(acting.appId()); found != folders.end())
                pieceFolder = found->second;
        }
    }
    m_window.sendChatUnlessViewing("history", json::array({ versionHistory(registry::appVersions(folder), pieceFolder) }));
}

void VersionActions::editEarlierMessage(const std::string& text, const std::optional<std::string>& base)
{
    if (m_window.agentRunning())
        return;
    if (base && !base->empty() && base != m_window.headCommit()) {
        auto versions = registry::appVersions(currentVersions().repositoryFolder());
        if (auto version = versionWithHash(versions, *base)) {
            Version::Info info;
            info.kind = Version::Kind::Restore;
            info.description = "Restored: " + builder::stripVersionPrefix(version->description);
            restoreVersion(*base, info);
        }
    }
    m_window.sendBuildRequest(text, {});
}

void VersionActions::askUndo()
{
    auto versions = registry::appVersions(currentVersions().repositoryFolder());
    if (m_window.agentRunning() || versions.empty() || !versions.front().parent) {
        m_window.addChatMessage("zelk", "There is nothing to undo.");
        return;
    }
    auto head = versions.front();
    platform::AlertRequest alert;
    alert.message = "Undo the last change?";
    alert.informative = "\u201C" + head.description + "\u201D. You can redo it after.";
    alert.buttons = { "Undo", "Cancel" };
    alert.parent = &m_window.window();
    m_alertSheets.runSheet(alert, [weak = makeWeakPtr(), head](int response) {
        confirmUndo(response, weak, *head.parent, head);
    });
}

void VersionActions::redoVersion(const std::string& hash)
{
    auto versions = registry::appVersions(currentVersions().repositoryFolder());
    if (auto version = versionWithHash(versions, hash))
        redoVersion(*version);
}

void VersionActions::askGoBack(const std::string& hash)
{
    if (m_window.agentRunning())
        return;
    auto version = versionWithHash(registry::appVersions(currentVersions().repositoryFolder()), hash);
    if (!version)
        return;
    platform::AlertRequest alert;
    alert.message = "Go back to this version?";
    alert.informative = "\u201C" + version->description
        + "\u201D. The app will look and work as it did then. Nothing is lost: what you have now stays in the history.";
    // Only the clipboard app keeps copied items, outside its versions.
    const auto* kind = registry::appKind(host::AppControllers::shared().currentAppController().appId());
    if (kind && kind->id == kClipboardKind)
        alert.informative += " Your copied items aren't touched.";
    alert.buttons = { "Go back", "Cancel" };
    alert.parent = &m_window.window();
    m_alertSheets.runSheet(alert, [weak = makeWeakPtr(), version = *version](int response) {
        confirmRestore(response, weak, version.hash, version);
    });
}

void VersionActions::askStartOver()
{
    platform::AlertRequest alert;
    alert.message = "Go back to the starting point?";
    alert.informative = "This also starts a new conversation. Your earlier versions stay saved.";
    alert.buttons = { "Start Over", "Cancel" };
    alert.destructive = true;
    alert.parent = &m_window.window();
    m_alertSheets.runSheet(alert, [weak = makeWeakPtr()](int response) {
        startOverConfirmed(response, weak);
    });
}

void VersionActions::startOverConfirmed(int response, core::WeakPtr<VersionActions> actions)
{
    if (response != platform::kAlertFirstButton)
        return;
    if (auto* self = actions.get())
        self->startOver();
}

void VersionActions::startOver()
{
    if (m_window.agentRunning())
        return;
    auto& controllers = host::AppControllers::shared();
    auto& current = controllers.currentAppController();
    auto versions = builder::ProjectVersions(current.appId(), current.folder());
    auto hasRepository = fs::exists(versions.repositoryFolder() / ".git");
    // The state before is kept as a version of its own: "Your earlier
    // versions stay saved" holds for edits not yet committed too. Without a
    // repository nothing could keep them, so nothing is deleted.
    if (!hasRepository)
        return;
    Version::Info before;
    before.description = "Before starting over";
    if (auto kept = versions.commitChange(before); !kept.has_value()) {
        m_window.addChatMessage("error", "I couldn't start over (" + lowerFirst(kept.error().message()) + "), so nothing changed.");
        return;
    }

    std::vector<host::HTMLExperienceWindowController*> apps;
    if (auto project = registry::projectOfApp(current.appId())) {
        for (const auto& piece : registry::projectPieces(*project))
            if (auto* app = controllers.appController(piece))
                apps.push_back(app);
    } else {
        apps.push_back(&current);
    }
    for (auto* app : apps) {
        emptyAppFolder(app->folder());
        app->ensureAppFolder();
    }

    Version::Info commit;
    commit.kind = Version::Kind::StartOver;
    commit.description = "Back to the starting point";
    if (auto committed = versions.commitChange(commit); !committed.has_value()) {
        // The emptied folders go back to the version kept just before.
        builder::discardChanges(versions);
        m_window.addChatMessage("error", "I couldn't start over (" + lowerFirst(committed.error().message()) + "), so your app is as it was.");
        pushHistory();
        controllers.currentAppController().checkPage(false, false, m_window.window().frame(), [](host::CheckResult) { });
        return;
    }

    auto files = builder::RunFiles::current();
    files.setSessionID(std::nullopt);
    files.setPendingNote(std::nullopt);
    if (auto head = versions.headCommit()) {
        Version::Info line;
        line.kind = Version::Kind::StartOver;
        line.description = "Started over: the starting point";
        noteVersionChange(line, *head);
    }
    pushHistory();
    controllers.currentAppController().checkPage(false, true, m_window.window().frame(), [](host::CheckResult) { });
}

std::optional<std::string> VersionActions::restoreVersion(const std::string& hash, const Version::Info& info)
{
    // A check or a scripted build would otherwise see its change committed unchecked.
    if (m_window.builderBusy())
        return std::nullopt;
    auto& app = host::AppControllers::shared().currentAppController();
    builder::ProjectVersions versions(app.appId(), app.folder());
    if (!builder::isRestorableVersion(versions, hash))
        return std::nullopt;

    auto committed = builder::restoreProjectVersion(versions, hash, info);
    if (!committed.has_value()) {
        // The files are back at the version git has: the tab and the window show it again.
        m_window.addChatMessage("error", "I couldn't go back to that version (" + lowerFirst(committed.error().message())
                + "), so everything stays as it was.");
        pushHistory();
        app.checkPage(false, false, m_window.window().frame(), [](host::CheckResult) { });
        return std::nullopt;
    }
    if (!committed.value()) {
        m_window.addChatMessage("zelk", "It's already like that.");
        return std::nullopt;
    }
    const auto& newHash = *committed.value();
    noteVersionChange(info, newHash);
    builder::RunFiles::current().setPendingNote(builder::restoredVersionNote(info.description));
    pushHistory();
    m_window.pushModeState();

    app.checkPage(false, false, m_window.window().frame(), [weak = makeWeakPtr()](host::CheckResult result) {
        reportBrokenVersion(result, weak);
    });
    return newHash;
}

void VersionActions::noteVersionChange(const Version::Info& info, const std::string& hash)
{
    if (auto kind = builder::versionUsageKind(info.kind)) {
        if (auto& record = online::BuilderUsage::shared().versionRestored)
            record(m_window.targetAppController(), std::string(*kind));
    }
    ChatEntry entry {
        .type = "event",
        .text = info.description,
        .version = hash,
        .kind = std::string(Version::rawValue(info.kind)),
    };
    m_window.sendChatUnlessViewing("event", json::array({ versionEntry(entry, host::supportFolderURL().parent_path()) }));
    m_window.appendChatEntry(std::move(entry));
}

void VersionActions::reportBrokenVersion(const host::CheckResult& result,
    core::WeakPtr<VersionActions> actions)
{
    if (result.loaded && result.errors.empty())
        return;
    auto* self = actions.get();
    if (!self)
        return;
    auto what = result.errors.empty() ? std::string("the window didn't load") : result.errors.front();
    // The sentence goes on after it with its own full stop.
    if (what.ends_with('.'))
        what.pop_back();
    self->m_window.addChatMessage("error",
        "That version doesn't work as it is now: " + what + ". Tell me and I'll fix it, or go back to another version.");
}

void VersionActions::confirmUndo(int response, core::WeakPtr<VersionActions> actions,
    const std::string& hash, const Version& version)
{
    if (response != platform::kAlertFirstButton || !actions.get())
        return;
    auto info = stepBack(Version::Kind::Undo, "Undid: " + builder::stripVersionPrefix(version.description));
    info.undoes = version.hash;
    bool committed = actions.get()->restoreVersion(hash, info).has_value();
    // Only an undo that took place offers its redo.
    if (auto* self = actions.get(); self && committed)
        self->m_window.sendChatUnlessViewing("undone", json::array({ version.hash }));
}

void VersionActions::confirmRestore(int response, core::WeakPtr<VersionActions> actions,
    const std::string& hash, const Version& version)
{
    if (response != platform::kAlertFirstButton)
        return;
    if (auto* self = actions.get())
        self->restoreVersion(hash, stepBack(Version::Kind::Restore, "Restored: " + builder::stripVersionPrefix(version.description)));
}

void VersionActions::redoVersion(const Version& version)
{
    if (restoreVersion(version.hash, stepBack(Version::Kind::Redo, "Redid: " + builder::stripVersionPrefix(version.description))))
        m_window.sendChatUnlessViewing("redone", json::array());
}

} // namespace mainwindow
