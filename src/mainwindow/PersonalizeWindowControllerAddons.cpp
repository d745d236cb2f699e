// Ready-made features of an app: the short scripted turn of a picked
// suggestion and the installation that ends it, with or without AI.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/Addons.h"
#include "builder/AgentFiles.h"
#include "builder/BuildDoneReplies.h"
#include "builder/DesignDrafts.h"
#include "builder/FeatureManifests.h"
#include "builder/ProjectVersions.h"
#include "builder/RequestContext.h"
#include "builder/RunEnding.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppFeatures.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/BuilderUsage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using nlohmann::json;

// Every suggested add-on of the app is among its features.
bool hasEverySuggestion(host::HTMLExperienceWindowController& app)
{
    auto suggested = app.app().suggestedBuiltIns();
    if (suggested.empty())
        return false;
    auto has = builder::appFeatureIds(host::appFeatures(app.folder(), false));
    return std::ranges::all_of(suggested, [&](const std::string& id) { return has.contains(id); });
}

} // namespace

void PersonalizeWindowController::addSuggestedFeature(const std::string& id)
{
    if (m_run.working || m_run.process || m_run.builtInRunning || m_viewing)
        return;
    auto& app = host::AppControllers::shared().currentAppController();
    auto files = app.app().builtInFiles();
    auto manifests = builder::featureManifests(app.app());
    auto offered = files.find(id);
    auto description = manifests.find(id);
    if (offered == files.end() || description == manifests.end())
        return;
    auto turn = builder::addonTurn(id, description->second);
    if (!builder::AgentFiles(builder::RequestContextSources::shared().connectorCatalog()).writeAgentFiles(app).has_value())
        return;

    m_run.builtInRunning = true;
    m_sidebar->setWorking(app.appId());
    pushSidebarState();
    auto head = headCommit();
    sendChatUnlessViewing("add", json::array({ "user", turn.request, json::array(), head.value_or("") }));
    appendChatEntry(ChatEntry { .type = "user", .text = turn.request, .version = head });
    playScriptedSteps(builder::addonSteps(turn));
    auto weak = m_weakFactory.makeWeakPtr();
    m_environment.loop().postDelayed(builder::addonDuration(turn),
        [weak, appId = app.appId(), id, files = offered->second, turn, description = description->second] {
            auto* self = weak.get();
            if (!self)
                return;
            if (auto* target = host::AppControllers::shared().appController(appId))
                self->installAddon(*target, id, files, turn.title, turn.request, description);
            else
                self->m_run.builtInRunning = false;
        });
}

void PersonalizeWindowController::installAddon(host::HTMLExperienceWindowController& app, const std::string& id,
    const std::map<std::string, std::string>& files, const std::string& name, const std::string& request,
    const nlohmann::json& description)
{
    builder::writeAddonFiles(app.folder(), id, files, core::Identity::shared());

    registry::Version::Info info;
    info.description = "Added " + name;
    info.request = request;
    info.parts = { name };
    auto committed = builder::ProjectVersions(app.appId(), app.folder()).commitChange(info);
    std::optional<std::string> hash;
    if (committed.has_value())
        hash = committed.value();
    if (hash)
        if (auto& record = online::BuilderUsage::shared().appBuilt)
            record(app, "builtin");

    app.clearWebCache();
    m_run.builtInRunning = false;
    if (!committed.has_value()) {
        // The add-on's files go again: git has no version with them.
        builder::discardChanges(builder::ProjectVersions(app.appId(), app.folder()));
        app.checkPage(false, false, window().frame(), [](host::CheckResult) { });
        failTurn("I couldn't add " + name + " (" + lowerFirst(committed.error().message()) + "), so your app is as it was.");
        return;
    }

    auto reply = builder::addonReply(description, name);
    auto text = builder::extractDrafts(reply);
    sendChatUnlessViewing("running", json::array({ false }));
    auto& current = host::AppControllers::shared().currentAppController();
    current.setWorkLabel(std::nullopt);
    current.updateWorkOverlay();
    json finish = { { "text", text }, { "error", false }, { "muted", false }, { "undoable", hash.has_value() }, { "stream", false },
        { "open", false } };
    if (hash) {
        finish["version"] = *hash;
        finish["versionTitle"] = info.description;
    }
    sendChatUnlessViewing("finish", json::array({ finish }));
    // FIXME: the launch button's tip is refreshed here once the toolbar has one.

    auto& loop = m_environment.loop();
    std::chrono::duration<double> elapsed = loop.wallNow() - m_run.turnStarted;
    ChatEntry entry { .type = "zelk", .text = text, .steps = m_run.turnSteps, .secs = std::max(1LL, std::llround(elapsed.count())),
        .version = hash, .versionTitle = info.description };
    if (hash)
        entry.undoable = true;
    appendChatEntry(std::move(entry));
    m_run.turnSteps.clear();
    loop.post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->pushWaiting();
    });
    pushHistory();
    pushModeState();

    if (builderCanBuild() || !hasEverySuggestion(app))
        return;
    loop.postDelayed(builder::addonFollowUpDelay(reply), [weak = m_weakFactory.makeWeakPtr(), appId = app.appId()] {
        auto* self = weak.get();
        auto* target = host::AppControllers::shared().appController(appId);
        if (self && target)
            self->replyWantMoreAfterStream(*target);
    });
}

} // namespace mainwindow
