#include "mainwindow/ScriptedBuilds.h"

#include "builder/Addons.h"
#include "builder/AgentFiles.h"
#include "builder/BuildDoneReplies.h"
#include "builder/BuilderEngines.h"
#include "builder/DesignDrafts.h"
#include "builder/FeatureManifests.h"
#include "builder/Onboarding.h"
#include "builder/ProjectVersions.h"
#include "builder/RequestContext.h"
#include "builder/RunEnding.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppFeatures.h"
#include "host/AppNames.h"
#include "host/AppShortcutRegistry.h"
#include "host/CheckResult.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/BuilderRunState.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/PageActions.h"
#include "online/Backend.h"
#include "online/BuilderUsage.h"
#include "platform/Window.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using nlohmann::json;

// The pause before the first reply of a gallery pick.
constexpr core::Duration kIntroductionDelay = std::chrono::milliseconds(4000);

std::string displayName(const host::HTMLExperienceWindowController& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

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

ScriptedBuilds::ScriptedBuilds(Window& window, BuilderRunState& run, BuilderRun& builderRun, core::Environment& environment)
    : m_window(window)
    , m_run(run)
    , m_builderRun(builderRun)
    , m_environment(environment)
{
}

void ScriptedBuilds::install(PageActions& actions)
{
    actions.add("streamDone", [this](const PageArguments&) { streamDone(); });
    // A suggested add-on picked in the chat.
    actions.add("builtIn", { "id" }, [this](const PageArguments& arguments) { addSuggestedFeature(arguments.stringOr("id")); });
}

void ScriptedBuilds::showScriptedReply(const std::string& reply, bool open, const std::optional<std::string>& also)
{
    auto text = builder::extractDrafts(reply);
    json record = { { "text", text }, { "error", false }, { "muted", false }, { "undoable", false }, { "stream", true },
        { "open", open } };
    if (also)
        record["also"] = *also;
    ChatEntry entry { .type = "zelk", .text = text };
    if (open) {
        entry.open = true;
        entry.also = also;
    }
    m_builderRun.closeTurn(std::move(record), std::move(entry));
}

void ScriptedBuilds::startExampleBuild(builder::NewAppIntroduction introduction, const std::string& request)
{
    auto base = m_window.headCommit();
    m_window.sendChatUnlessViewing("add", json::array({ "user", request, json::array(), base.value_or("") }));
    m_window.appendChatEntry(ChatEntry { .type = "user", .text = request, .version = base });
    m_run.builtInRunning = true;
    m_window.sendChatUnlessViewing("running", json::array({ true }));
    m_window.sendChatUnlessViewing("begin", json::array());
    m_run.turnSteps.clear();
    m_run.turnStarted = m_environment.loop().wallNow();
    // Nothing cancels the pause: the window stays busy until the reply comes.
    m_environment.loop().postDelayed(kIntroductionDelay,
        [weak = m_weakFactory.makeWeakPtr(), introduction = std::move(introduction)]() mutable {
            if (auto* self = weak.get())
                self->introduceNewApp(std::move(introduction));
        });
}

void ScriptedBuilds::introduceNewApp(builder::NewAppIntroduction introduction)
{
    m_run.builtInRunning = false;
    auto& app = m_window.targetAppController();
    auto replies = builder::introductionReplies(introduction, builder::examplePicture(introduction.item, app.folder()));
    auto weak = m_weakFactory.makeWeakPtr();
    if (!replies.request) {
        m_run.afterStream = [weak, build = introduction.build, labels = introduction.missingLabels] {
            if (auto* self = weak.get())
                self->finishExampleBuild(build, labels, true);
        };
        showScriptedReply(replies.introduction);
        return;
    }
    host::ExperienceSettings(app.appId())
        .setAppSetting(host::ExperienceSettings::kExampleBuild,
            std::string(introduction.first ? builder::kFirstRunExampleBuild : builder::kExampleBuildPending));
    m_run.exampleBuild = [weak, build = introduction.build, labels = introduction.missingLabels](bool granted) {
        if (auto* self = weak.get())
            self->finishExampleBuild(build, labels, granted);
    };
    if (!replies.pictured) {
        showScriptedReply(*replies.request);
        return;
    }
    m_run.afterStream = [weak, request = *replies.request] {
        if (auto* self = weak.get())
            self->finishExampleReply(request);
    };
    showScriptedReply(replies.introduction);
}

void ScriptedBuilds::finishExampleReply(const std::string& text)
{
    m_run.turnStarted = m_environment.loop().wallNow();
    m_window.sendChatUnlessViewing("running", json::array({ true }));
    m_window.sendChatUnlessViewing("begin", json::array());
    showScriptedReply(text);
}

void ScriptedBuilds::finishExampleBuild(const std::vector<std::string>& build, const std::vector<std::string>& missingLabels,
    bool granted)
{
    auto& app = m_window.targetAppController();
    host::ExperienceSettings(app.appId()).setAppSetting(host::ExperienceSettings::kExampleBuild, std::nullopt);
    auto name = displayName(app);
    m_run.builtInRunning = true;
    playScriptedSteps(builder::exampleBuildSteps(build));
    auto weak = m_weakFactory.makeWeakPtr();
    m_environment.loop().postDelayed(builder::kBuildDoneAfter, [weak, granted, missingLabels, name] {
        if (auto* self = weak.get())
            self->reportBuildDone(granted, missingLabels, name);
    });
}

void ScriptedBuilds::finishExampleBuildFromItem(bool granted, const std::optional<builder::CatalogExample>& example,
    const std::vector<std::string>& missingLabels)
{
    finishExampleBuild(example ? example->build : std::vector<std::string> {}, missingLabels, granted);
}

void ScriptedBuilds::reportBuildDone(bool granted, const std::vector<std::string>& missingLabels, const std::string& name)
{
    m_run.builtInRunning = false;
    // Without AI, "Want more?" follows once the done reply has been typed out.
    m_run.afterStream = nullptr;
    if (!builder::builderCanBuild(registry::aiMode()))
        m_run.afterStream = [weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->replyWantMore();
        };
    auto& app = m_window.targetAppController();
    auto example = builder::ExampleCatalog::shared().exampleForApp(app.folder());
    if (!granted && !missingLabels.empty()) {
        showScriptedReply(builder::declinedReplyText(name, example, missingLabels), true);
    } else {
        auto also = builder::alsoText(host::HostServices::shared().shortcutRegistry().openShortcutLabel(app));
        showScriptedReply(builder::aliveReplyText(name, example), true, also);
    }
    auto steps = builder::Onboarding::onboardingSteps();
    std::erase(steps, builder::Onboarding::Step::Build);
    builder::Onboarding::markOnboardingStep(steps);
    m_window.pushHistory();
    m_window.pushModeState();
}

void ScriptedBuilds::replyWantMore()
{
    replyWantMoreAfterStream(m_window.targetAppController());
}

void ScriptedBuilds::replyWantMoreAfterStream(host::HTMLExperienceWindowController& app)
{
    m_window.addChatMessage("assistant", wantMoreText(app));
    m_window.callChat("streamLast", json::array());
}

std::string ScriptedBuilds::wantMoreText(host::HTMLExperienceWindowController& app)
{
    auto has = builder::appFeatureIds(host::appFeatures(app.folder(), false));
    auto offered = builder::builtInsToOffer(app.app().suggestedBuiltIns(), has, builder::featureManifests(app.app()));
    return builder::wantMoreText(offered, displayName(app),
        online::backendHost() ? builder::CreditsSold::Yes : builder::CreditsSold::No);
}

void ScriptedBuilds::streamDone()
{
    // Taken first: a callback that sets a new one keeps it.
    if (auto next = std::exchange(m_run.afterStream, nullptr))
        next();
}

void ScriptedBuilds::playScriptedSteps(const std::vector<builder::ScriptedStep>& steps)
{
    m_window.sendChatUnlessViewing("running", json::array({ true }));
    m_window.sendChatUnlessViewing("begin", json::array());
    m_run.turnSteps.clear();
    auto& loop = m_environment.loop();
    m_run.turnStarted = loop.wallNow();
    auto weak = m_weakFactory.makeWeakPtr();
    for (const auto& step : steps)
        loop.postDelayed(step.at, [weak, icon = step.icon, text = step.text] {
            if (auto* self = weak.get())
                self->m_window.pushStep(icon, text);
        });
}

std::function<void(bool)> ScriptedBuilds::takeExampleBuild()
{
    // An answer while a typed request runs would start a build on top of it:
    // it waits, and the card with it, until the run has ended.
    if (m_run.working || m_run.process)
        return nullptr;
    if (auto pending = std::exchange(m_run.exampleBuild, nullptr))
        return pending;
    return resumeExampleBuild();
}

std::function<void(bool)> ScriptedBuilds::resumeExampleBuild()
{
    auto& app = m_window.targetAppController();
    if (!host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kExampleBuild))
        return nullptr;
    auto example = builder::ExampleCatalog::shared().exampleForApp(app.folder());
    auto labels = builder::boldAccessLabels(example ? example->access : std::vector<std::string> {});
    return [weak = m_weakFactory.makeWeakPtr(), example, labels](bool granted) {
        if (auto* self = weak.get())
            self->finishExampleBuildFromItem(granted, example, labels);
    };
}

void ScriptedBuilds::addSuggestedFeature(const std::string& id)
{
    if (m_run.working || m_run.process || m_run.builtInRunning || m_window.viewingOther())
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
    m_window.showWorkingApp(app.appId());
    auto head = m_window.headCommit();
    m_window.sendChatUnlessViewing("add", json::array({ "user", turn.request, json::array(), head.value_or("") }));
    m_window.appendChatEntry(ChatEntry { .type = "user", .text = turn.request, .version = head });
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

void ScriptedBuilds::installAddon(host::HTMLExperienceWindowController& app, const std::string& id,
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
        app.checkPage(false, false, m_window.window().frame(), [](host::CheckResult) { });
        m_builderRun.failTurn("I couldn't add " + name + " (" + lowerFirst(committed.error().message()) + "), so your app is as it was.");
        return;
    }

    auto reply = builder::addonReply(description, name);
    auto text = builder::extractDrafts(reply);
    json finish = { { "text", text }, { "error", false }, { "muted", false }, { "undoable", hash.has_value() }, { "stream", false },
        { "open", false } };
    if (hash) {
        finish["version"] = *hash;
        finish["versionTitle"] = info.description;
    }
    ChatEntry entry { .type = "zelk", .text = text, .version = hash, .versionTitle = info.description };
    if (hash)
        entry.undoable = true;
    m_builderRun.closeTurn(std::move(finish), std::move(entry));
    m_window.pushHistory();
    m_window.pushModeState();

    if (builder::builderCanBuild(registry::aiMode()) || !hasEverySuggestion(app))
        return;
    m_environment.loop().postDelayed(builder::addonFollowUpDelay(reply), [weak = m_weakFactory.makeWeakPtr(), appId = app.appId()] {
        auto* self = weak.get();
        auto* target = host::AppControllers::shared().appController(appId);
        if (self && target)
            self->replyWantMoreAfterStream(*target);
    });
}

} // namespace mainwindow
