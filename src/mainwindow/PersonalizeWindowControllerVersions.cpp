// Going back to a version: undo, redo and restore as new versions on top.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/ProjectVersions.h"
#include "builder/RunFiles.h"
#include "builder/VersionRestore.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "mainwindow/NewAppView.h"
#include "online/BuilderUsage.h"
#include "platform/MainWindow.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

namespace {

using nlohmann::json;
using registry::Version;

constexpr int kFirstButton = 1000;

Version::Info stepBack(Version::Kind kind, const std::string& description)
{
    Version::Info info;
    info.kind = kind;
    info.description = description;
    return info;
}

} // namespace

std::optional<std::string> PersonalizeWindowController::restoreVersion(const std::string& hash, const Version::Info& info)
{
    // A check or a scripted build would otherwise see its change committed unchecked.
    if (builderBusy())
        return std::nullopt;
    auto& app = host::AppControllers::shared().currentAppController();
    builder::ProjectVersions versions(app.appId(), app.folder());
    if (!builder::isRestorableVersion(versions, hash))
        return std::nullopt;

    auto committed = builder::restoreProjectVersion(versions, hash, info);
    if (!committed.has_value()) {
        // The files are back at the version git has: the tab and the window show it again.
        addChatMessage("error", "I couldn't go back to that version (" + lowerFirst(committed.error().message())
                + "), so everything stays as it was.");
        pushHistory();
        app.checkPage(false, false, window().frame(), [](host::CheckResult) { });
        return std::nullopt;
    }
    if (!committed.value()) {
        addChatMessage("zelk", "It's already like that.");
        return std::nullopt;
    }
    const auto& newHash = *committed.value();
    noteVersionChange(info, newHash);
    builder::RunFiles::current().setPendingNote(builder::restoredVersionNote(info.description));
    pushHistory();
    pushModeState();

    app.checkPage(false, false, window().frame(), [weak = makeWeakPtr()](host::CheckResult result) {
        reportBrokenVersion(result, weak);
    });
    return newHash;
}

void PersonalizeWindowController::noteVersionChange(const Version::Info& info, const std::string& hash)
{
    if (auto kind = builder::versionUsageKind(info.kind)) {
        auto& controllers = host::AppControllers::shared();
        auto* app = m_viewing ? controllers.appController(*m_viewing) : nullptr;
        if (!app)
            app = &controllers.currentAppController();
        if (auto& record = online::BuilderUsage::shared().versionRestored)
            record(*app, std::string(*kind));
    }
    ChatEntry entry {
        .type = "event",
        .text = info.description,
        .version = hash,
        .kind = std::string(Version::rawValue(info.kind)),
    };
    sendChatUnlessViewing("event", json::array({ versionEntry(entry, host::supportFolderURL().parent_path()) }));
    appendChatEntry(std::move(entry));
}

void PersonalizeWindowController::reportBrokenVersion(const host::CheckResult& result,
    core::WeakPtr<PersonalizeWindowController> window)
{
    if (result.loaded && result.errors.empty())
        return;
    auto* self = window.get();
    if (!self)
        return;
    auto what = result.errors.empty() ? std::string("the window didn't load") : result.errors.front();
    // The sentence goes on after it with its own full stop.
    if (what.ends_with('.'))
        what.pop_back();
    self->addChatMessage("error",
        "That version doesn't work as it is now: " + what + ". Tell me and I'll fix it, or go back to another version.");
}

void PersonalizeWindowController::confirmUndo(int response, core::WeakPtr<PersonalizeWindowController> window,
    const std::string& hash, const Version& version)
{
    if (response != kFirstButton || !window.get())
        return;
    auto info = stepBack(Version::Kind::Undo, "Undid: " + builder::stripVersionPrefix(version.description));
    info.undoes = version.hash;
    bool committed = window.get()->restoreVersion(hash, info).has_value();
    // Only an undo that took place offers its redo.
    if (auto* self = window.get(); self && committed)
        self->sendChatUnlessViewing("undone", json::array({ version.hash }));
}

void PersonalizeWindowController::confirmRestore(int response, core::WeakPtr<PersonalizeWindowController> window,
    const std::string& hash, const Version& version)
{
    if (response != kFirstButton)
        return;
    if (auto* self = window.get())
        self->restoreVersion(hash, stepBack(Version::Kind::Restore, "Restored: " + builder::stripVersionPrefix(version.description)));
}

void PersonalizeWindowController::redoVersion(const Version& version)
{
    if (restoreVersion(version.hash, stepBack(Version::Kind::Redo, "Redid: " + builder::stripVersionPrefix(version.description))))
        sendChatUnlessViewing("redone", json::array());
}

} // namespace mainwindow
