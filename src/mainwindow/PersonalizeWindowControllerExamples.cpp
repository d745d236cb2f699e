// Scripted builds of apps picked from the catalog, the replies that end them
// and "Want more?" without AI.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/BuildDoneReplies.h"
#include "builder/BuilderEngines.h"
#include "builder/DesignDrafts.h"
#include "builder/FeatureManifests.h"
#include "builder/Onboarding.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/AppFeatures.h"
#include "host/AppNames.h"
#include "host/AppShortcutRegistry.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using nlohmann::json;

std::string displayName(const host::HTMLExperienceWindowController& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

// Every scripted reply reaches the chat the way a builder reply does, and
// closes the turn: the transcript keeps it even when the page is not told.
void showScriptedReply(PersonalizeWindowController& window, const std::string& reply, bool open = false,
    const std::optional<std::string>& also = std::nullopt)
{
    auto text = builder::extractDrafts(reply);
    window.sendChatUnlessViewing("running", json::array({ false }));
    auto& current = host::AppControllers::shared().currentAppController();
    current.setWorkLabel(std::nullopt);
    current.updateWorkOverlay();
    json record = { { "text", text }, { "error", false }, { "muted", false }, { "undoable", false }, { "stream", true },
        { "open", open } };
    if (also)
        record["also"] = *also;
    window.sendChatUnlessViewing("finish", json::array({ record }));
    // FIXME: the launch button's tip is refreshed here once the toolbar has one.
    auto& run = window.run();
    auto& loop = core::env().loop();
    std::chrono::duration<double> elapsed = loop.wallNow() - run.turnStarted;
    ChatEntry entry { .type = "zelk", .text = text, .steps = run.turnSteps, .secs = std::max(1LL, std::llround(elapsed.count())) };
    if (open) {
        entry.open = true;
        entry.also = also;
    }
    window.appendChatEntry(std::move(entry));
    run.turnSteps.clear();
    loop.post([weak = window.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->pushWaiting();
    });
}

} // namespace

host::HTMLExperienceWindowController& PersonalizeWindowController::appInView()
{
    auto& controllers = host::AppControllers::shared();
    if (m_viewing)
        if (auto* viewed = controllers.appController(*m_viewing))
            return *viewed;
    return controllers.currentAppController();
}

void PersonalizeWindowController::introduceNewApp(builder::NewAppIntroduction introduction)
{
    m_run.builtInRunning = false;
    auto& app = appInView();
    auto replies = builder::introductionReplies(introduction, builder::examplePicture(introduction.item, app.folder()));
    auto weak = m_weakFactory.makeWeakPtr();
    if (!replies.request) {
        m_run.afterStream = [weak, build = introduction.build, labels = introduction.missingLabels] {
            if (auto* self = weak.get())
                self->finishExampleBuild(build, labels, true);
        };
        showScriptedReply(*this, replies.introduction);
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
        showScriptedReply(*this, *replies.request);
        return;
    }
    m_run.afterStream = [weak, request = *replies.request] {
        if (auto* self = weak.get())
            self->finishExampleReply(request);
    };
    showScriptedReply(*this, replies.introduction);
}

void PersonalizeWindowController::finishExampleReply(const std::string& text)
{
    m_run.turnStarted = m_environment.loop().wallNow();
    sendChatUnlessViewing("running", json::array({ true }));
    sendChatUnlessViewing("begin", json::array());
    showScriptedReply(*this, text);
}

void PersonalizeWindowController::finishExampleBuild(const std::vector<std::string>& build,
    const std::vector<std::string>& missingLabels, bool granted)
{
    auto& app = appInView();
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

void PersonalizeWindowController::finishExampleBuildFromItem(bool granted, const std::optional<builder::CatalogExample>& example,
    const std::vector<std::string>& missingLabels)
{
    finishExampleBuild(example ? example->build : std::vector<std::string> {}, missingLabels, granted);
}

void PersonalizeWindowController::reportBuildDone(bool granted, const std::vector<std::string>& missingLabels, const std::string& name)
{
    m_run.builtInRunning = false;
    // Without AI, "Want more?" follows once the done reply has been typed out.
    m_run.afterStream = nullptr;
    if (!builder::builderCanBuild(registry::aiMode()))
        m_run.afterStream = [weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->replyWantMore();
        };
    auto& app = appInView();
    auto example = builder::ExampleCatalog::shared().exampleForApp(app.folder());
    if (!granted && !missingLabels.empty()) {
        showScriptedReply(*this, builder::declinedReplyText(name, example, missingLabels), true);
    } else {
        auto also = builder::alsoText(host::HostServices::shared().shortcutRegistry().openShortcutLabel(app));
        showScriptedReply(*this, builder::aliveReplyText(name, example), true, also);
    }
    auto steps = builder::Onboarding::onboardingSteps();
    std::erase(steps, builder::Onboarding::Step::Build);
    builder::Onboarding::markOnboardingStep(steps);
    pushHistory();
    pushModeState();
}

void PersonalizeWindowController::replyWantMore()
{
    replyWantMoreAfterStream(appInView());
}

void PersonalizeWindowController::replyWantMoreAfterStream(host::HTMLExperienceWindowController& app)
{
    addChatMessage("assistant", wantMoreText(app));
    callChat("streamLast", json::array());
}

std::string PersonalizeWindowController::wantMoreText(host::HTMLExperienceWindowController& app)
{
    auto has = builder::appFeatureIds(host::appFeatures(app.folder(), false));
    auto offered = builder::builtInsToOffer(app.app().suggestedBuiltIns(), has, builder::featureManifests(app.app()));
    return builder::wantMoreText(offered, displayName(app));
}

void PersonalizeWindowController::streamDone()
{
    // Taken first: a callback that sets a new one keeps it.
    if (auto next = std::exchange(m_run.afterStream, nullptr))
        next();
}

void PersonalizeWindowController::playScriptedSteps(const std::vector<builder::ScriptedStep>& steps)
{
    sendChatUnlessViewing("running", json::array({ true }));
    sendChatUnlessViewing("begin", json::array());
    m_run.turnSteps.clear();
    auto& loop = m_environment.loop();
    m_run.turnStarted = loop.wallNow();
    auto weak = m_weakFactory.makeWeakPtr();
    for (const auto& step : steps)
        loop.postDelayed(step.at, [weak, icon = step.icon, text = step.text] {
            if (auto* self = weak.get())
                self->pushStep(icon, text);
        });
}

std::function<void(bool)> PersonalizeWindowController::takeExampleBuild()
{
    // An answer while a typed request runs would start a build on top of it:
    // it waits, and the card with it, until the run has ended.
    if (m_run.working || m_run.process)
        return nullptr;
    if (auto pending = std::exchange(m_run.exampleBuild, nullptr))
        return pending;
    return resumeExampleBuild();
}

std::function<void(bool)> PersonalizeWindowController::resumeExampleBuild()
{
    auto& app = appInView();
    if (!host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kExampleBuild))
        return nullptr;
    auto example = builder::ExampleCatalog::shared().exampleForApp(app.folder());
    auto labels = builder::boldAccessLabels(example ? example->access : std::vector<std::string> {});
    return [weak = m_weakFactory.makeWeakPtr(), example, labels](bool granted) {
        if (auto* self = weak.get())
            self->finishExampleBuildFromItem(granted, example, labels);
    };
}

} // namespace mainwindow
