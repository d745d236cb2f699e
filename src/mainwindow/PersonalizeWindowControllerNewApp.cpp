// The builder engine and credits state, the first run, the new-app view and
// creating an app from it.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/AIAccount.h"
#include "builder/AgentFiles.h"
#include "builder/AgentKit.h"
#include "builder/AppAIEngines.h"
#include "builder/BuildDoneReplies.h"
#include "builder/BuilderEngines.h"
#include "builder/CatalogExampleSource.h"
#include "builder/FeatureManifests.h"
#include "builder/Onboarding.h"
#include "builder/RequestContext.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppFeatures.h"
#include "host/AppNames.h"
#include "host/EditingWebView.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/CreditsSetup.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/BuilderUsage.h"
#include "online/ExampleWriter.h"
#include "online/Examples.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"
#include "registry/CommandLookup.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using builder::Onboarding::Step;
using nlohmann::json;

// How a typed request is named in the usage events: how, outcome and the
// first run's via.
constexpr const char* kTypedRequest = "typed";
constexpr const char* kTypedFirstVia = "first";
constexpr const char* kOnboardingEntry = "new-app view";
// The pause before the first reply of a gallery pick.
constexpr core::Duration kIntroductionDelay = std::chrono::milliseconds(4000);

json rawEngines(const std::vector<registry::ZelkAIMode>& engines)
{
    json raw = json::array();
    for (auto engine : engines)
        raw.push_back(std::string(registry::rawValue(engine)));
    return raw;
}

bool offered(const std::vector<registry::ZelkAIMode>& engines, registry::ZelkAIMode engine)
{
    return std::find(engines.begin(), engines.end(), engine) != engines.end();
}

// The stored engine when it is offered, else the first offered, stored by "auto".
std::vector<registry::ZelkAIMode> repairEngine()
{
    auto choices = builder::builderEngineChoices();
    if (!choices.empty() && !offered(choices, registry::aiMode()))
        builder::setBuilderEngine(choices.front(), "auto");
    return choices;
}

bool holdsPickFirst(const std::vector<Step>& steps)
{
    return std::find(steps.begin(), steps.end(), Step::PickFirst) != steps.end();
}

std::string firstRunPath()
{
    return registry::findCommandPath("claude") ? "claude" : "no_ai";
}

class AgentKitCreditsSetup final : public CreditsSetup {
public:
    explicit AgentKitCreditsSetup(core::EventLoop& loop)
        : m_loop(loop)
    {
    }
    bool kitInstalled() const override { return builder::AgentKit::shared().agentKitInstalled(); }
    bool hasSession() const override
    {
        auto& account = builder::AppAIEngines::shared().account();
        return account && account->hasStoredSession();
    }
    void install(std::function<void(const builder::AgentKitStep&)> progress) override
    {
        builder::AgentKit::shared().installBuilderAsync(m_loop, std::move(progress));
    }
    void requestSession(std::function<void(bool)> answer) override
    {
        auto& account = builder::AppAIEngines::shared().account();
        if (!account) {
            m_loop.post([answer = std::move(answer)] { answer(false); });
            return;
        }
        account->requestSession(true, [answer = std::move(answer)](std::optional<std::string> token) { answer(token.has_value()); });
    }

private:
    core::EventLoop& m_loop;
};

} // namespace

std::unique_ptr<CreditsSetup> agentKitCreditsSetup(core::EventLoop& loop)
{
    return std::make_unique<AgentKitCreditsSetup>(loop);
}

CreditsSetupSource& CreditsSetupSource::shared()
{
    return core::env().shared<CreditsSetupSource>();
}

void PersonalizeWindowController::setCreditsSetup(std::unique_ptr<CreditsSetup> setup)
{
    m_creditsSetup = std::move(setup);
}

CreditsSetup* PersonalizeWindowController::creditsSetup()
{
    if (!m_creditsSetup)
        if (auto& make = CreditsSetupSource::shared().make)
            m_creditsSetup = make();
    return m_creditsSetup.get();
}

void PersonalizeWindowController::pushModeState()
{
    // FIXME: the in-app messages go to the page first once the maker's messages exist.
    repairEngine();
    auto* setup = creditsSetup();
    if (setup && registry::aiMode() == registry::ZelkAIMode::Credits && !m_settingUpCredits) {
        // Started by itself at most once a launch for each thing missing, so
        // that an offline window does not pile up one error per push.
        std::optional<std::string> cause;
        if (!setup->kitInstalled())
            cause = "kit";
        else if (!setup->hasSession())
            cause = "session";
        if (cause && m_autoCreditsTried.insert(*cause).second)
            setUpCredits("auto");
    }
    sendChatUnlessViewing("mode", json::array({ modeState() }));
}

json PersonalizeWindowController::modeState()
{
    auto& app = targetAppController();
    auto has = builder::appFeatureIds(host::appFeatures(app.folder(), false));
    auto builtIns = builder::featureManifests(app.app());
    json chips = json::array();
    for (const auto& id : app.app().suggestedBuiltIns())
        if (auto found = builtIns.find(id); found != builtIns.end())
            chips.push_back(builder::suggestionChip(id, found->second, has));
    const auto* kind = registry::appKind(app.appId());
    return {
        { "mode", std::string(registry::rawValue(registry::aiMode())) },
        { "app", host::AppNames(app.appId(), app.folder()).appName() },
        { "builtIns", chips },
        { "kind", kind ? kind->id : std::string() },
        { "kindName", app.app().kind() },
        { "flow", app.style() == registry::WindowStyle::Flow },
        { "modes", rawEngines(builder::builderEngineChoices()) },
        { "debug", false },
        { "model", builder::buildModel() },
    };
}

void PersonalizeWindowController::openCreditsPage()
{
    auto opened = [weak = makeWeakPtr()](bool) {
        showMainWindow();
        // FIXME: the Usage page is laid over the main window here once it exists.
        (void)weak;
    };
    if (auto* setup = creditsSetup())
        setup->requestSession(std::move(opened));
    else
        opened(false);
}

void PersonalizeWindowController::setUpCredits(const std::string& via)
{
    if (m_settingUpCredits)
        return;
    // The person's own pick lets the automatic set-up try again.
    if (via == "person")
        m_autoCreditsTried.clear();
    auto* setup = creditsSetup();
    if (!setup)
        return;
    m_settingUpCredits = true;
    setup->install([weak = makeWeakPtr(), via](const builder::AgentKitStep& step) {
        if (auto* self = weak.get())
            self->creditsSetupProgress(step, via);
    });
}

void PersonalizeWindowController::creditsSetupProgress(const builder::AgentKitStep& step, const std::string& via)
{
    using Kind = builder::AgentKitStep::Kind;
    switch (step.kind) {
    case Kind::Checking:
        sendChatUnlessViewing("creditsProgress", json::array({ "Preparing\u2026" }));
        return;
    case Kind::Downloading: {
        int percent = static_cast<int>(std::clamp(step.fraction, 0.0, 1.0) * 100);
        sendChatUnlessViewing("creditsProgress", json::array({ "Getting " + step.text + "\u2026 " + std::to_string(percent) + "%" }));
        return;
    }
    case Kind::Failed:
        m_settingUpCredits = false;
        pushModeState();
        addChatMessage("error", core::Identity(m_environment).appDisplayName() + "'s credits couldn't be set up: " + step.text
                + ". Try again in a moment.");
        return;
    case Kind::Ready:
        m_creditsSetup->requestSession([weak = makeWeakPtr(), via](bool session) {
            if (auto* self = weak.get())
                self->creditsSessionReady(session, via);
        });
        return;
    }
}

void PersonalizeWindowController::creditsSessionReady(bool session, const std::string& via)
{
    m_settingUpCredits = false;
    if (!session) {
        pushModeState();
        addChatMessage("error", core::Identity(m_environment).appDisplayName()
                + " couldn't reach its server to set up your credits. Check your connection and try again.");
        return;
    }
    if (registry::aiMode() != registry::ZelkAIMode::Credits)
        builder::setBuilderEngine(registry::ZelkAIMode::Credits, via);
    pushModeState();
}

void PersonalizeWindowController::beginFirstRun()
{
    if (builder::Onboarding::onboardingSteps().empty()) {
        builder::Onboarding::setOnboardingEntry(kOnboardingEntry, { Step::PickFirst, Step::Build });
        // Reported on a later turn, without waiting for it.
        m_environment.loop().post([] {
            if (auto& started = online::BuilderUsage::shared().onboardingStarted)
                started();
        });
    }
    auto steps = builder::Onboarding::onboardingSteps();
    if (steps.empty() || steps.front() != Step::PickFirst)
        return;
    setFirstRunChrome(true);
    showNewAppView();
}

void PersonalizeWindowController::setFirstRunChrome(bool hidden)
{
    m_mainWindow->setToolbarShown(!hidden);
    m_mainWindow->setSidebarCollapsed(hidden, !hidden);
    pushTopInset();
}

void PersonalizeWindowController::showNewAppView()
{
    if (builderBusy())
        return;
    m_webView->view().focus();
    m_sidebar->setPicking(true);
    pushSidebarState();
    setTabsShown(false);
    m_mainWindow->selectTab(0);
    repairEngine();
    auto data = newAppData();
    m_newAppCanBuild = data.value("canBuild", false);
    sendChatUnlessViewing("newApp", json::array({ data }));
    if (!builderCanBuild())
        findOtherAgents();
}

void PersonalizeWindowController::lookForAgent()
{
    agentLookedUp(registry::findCommandPath("claude").has_value());
}

void PersonalizeWindowController::agentLookedUp(bool found)
{
    // A page still loading gets the fresh state when it has loaded; a busy
    // builder's page hears of it at a later look.
    if (m_agentFound == found || !m_pageLoaded || builderBusy())
        return;
    m_agentFound = found;
    pushModeState();
    // The view is drawn again only when it would build otherwise: what was typed in it stays.
    if (m_sidebar->picking() && builderCanBuild() != m_newAppCanBuild)
        showNewAppView();
}

json PersonalizeWindowController::newAppData()
{
    auto modes = builder::builderEngineChoices();
    json examples = json::array();
    for (const auto& item : online::Examples::onboardingItems())
        examples.push_back(galleryItemJSON(builder::catalogItem(item)));
    json rows = json::array();
    for (const auto& row : online::Examples::galleryRows()) {
        json items = json::array();
        for (const auto& item : row.items)
            items.push_back(galleryItemJSON(builder::catalogItem(item)));
        rows.push_back({ { "id", row.id }, { "title", row.title }, { "items", items } });
    }
    return {
        { "canBuild", builderCanBuild() },
        { "first", holdsPickFirst(builder::Onboarding::onboardingSteps()) },
        { "modes", rawEngines(modes) },
        { "mode", std::string(registry::rawValue(registry::aiMode())) },
        { "model", builder::buildModel() },
        { "look", prefersDarkAppearance() ? "dark" : "light" },
        { "credits", offered(modes, registry::ZelkAIMode::Credits) },
        { "examples", examples },
        { "rows", rows },
    };
}

void PersonalizeWindowController::createApp(const std::string& text, const std::vector<std::string>& images,
    const std::optional<std::string>& ref)
{
    if (builderBusy())
        return;
    if (text.empty() && images.empty()) {
        auto item = ref ? online::Examples::catalogItem(*ref) : std::nullopt;
        if (!item)
            return;
        closeNewAppView();
        createFromGalleryItem(builder::catalogItem(*item));
        return;
    }
    if (!builderCanBuild())
        return;
    closeNewAppView();
    bool first = holdsPickFirst(builder::Onboarding::onboardingSteps());
    if (first) {
        builder::Onboarding::markOnboardingStep({});
        setFirstRunChrome(false);
    }
    if (!host::newAppOfKind("anything"))
        return;
    auto& app = host::AppControllers::shared().currentAppController();
    auto& usage = online::BuilderUsage::shared();
    if (usage.appCreated)
        usage.appCreated(app, kTypedRequest, first ? kTypedFirstVia : "new");
    if (first && usage.onboardingCompleted)
        usage.onboardingCompleted(kTypedRequest, firstRunPath(), app);
    (void)builder::AgentFiles(builder::RequestContextSources::shared().connectorCatalog()).writeAgentFiles();
    pushHistory();
    m_builderRequests->sendBuildRequest(text, images);
}

void PersonalizeWindowController::createFromGalleryItem(const builder::CatalogItem& item)
{
    auto steps = builder::Onboarding::onboardingSteps();
    bool first = holdsPickFirst(steps);
    const auto* example = std::get_if<builder::CatalogExample>(&item.value);
    std::optional<std::string> made;
    if (example) {
        // The files come from the catalog's own record of the example.
        const auto& examples = online::Examples::catalogExamples();
        auto found = examples.find(example->id);
        if (found == examples.end())
            return;
        host::AppExample source { .id = example->id, .name = example->name, .icon = example->icon,
            .writeFiles = [full = found->second](const std::filesystem::path& folder) { online::writeExampleFiles(full, folder); } };
        made = host::newAppOfKind("anything", &source);
    } else {
        made = host::newAppOfKind(std::get<builder::CatalogKind>(item.value).id);
    }
    if (!made)
        return;
    (void)builder::AgentFiles(builder::RequestContextSources::shared().connectorCatalog()).writeAgentFiles();
    pushHistory();
    setFirstRunChrome(false);
    pushModeState();
    std::erase(steps, Step::PickFirst);
    builder::Onboarding::markOnboardingStep(steps);

    auto& app = targetAppController();
    auto& usage = online::BuilderUsage::shared();
    if (usage.appCreated)
        usage.appCreated(app, "example", first ? "onboarding" : "new");
    if (first && usage.onboardingCompleted)
        usage.onboardingCompleted("example", firstRunPath(), app);

    auto introduction = newAppIntroduction(item, app.appId(), host::AppNames(app.appId(), app.folder()).appName(), first);
    auto request = galleryPick(item).request;

    auto base = headCommit();
    sendChatUnlessViewing("add", json::array({ "user", request, json::array(), base.value_or("") }));
    appendChatEntry(ChatEntry { .type = "user", .text = request, .version = base });
    m_run.builtInRunning = true;
    sendChatUnlessViewing("running", json::array({ true }));
    sendChatUnlessViewing("begin", json::array());
    m_run.turnSteps.clear();
    m_run.turnStarted = m_environment.loop().wallNow();
    // Nothing cancels the pause: the window stays busy until the reply comes.
    m_environment.loop().postDelayed(kIntroductionDelay, [weak = makeWeakPtr(), introduction = std::move(introduction)]() mutable {
        if (auto* self = weak.get())
            self->introduceNewApp(std::move(introduction));
    });
}

} // namespace mainwindow
