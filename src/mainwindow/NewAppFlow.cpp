#include "mainwindow/NewAppFlow.h"

#include "builder/AgentFiles.h"
#include "builder/BuilderEngines.h"
#include "builder/CatalogExampleSource.h"
#include "builder/Onboarding.h"
#include "builder/RequestContext.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/ComposerMode.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/ScriptedBuilds.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/BuilderUsage.h"
#include "online/ExampleWriter.h"
#include "online/Examples.h"
#include "platform/MainWindow.h"
#include "registry/AppList.h"
#include "registry/CommandLookup.h"
#include "registry/UnicodeText.h"
#include "registry/ZelkAIAgents.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <utility>

#include <algorithm>
#include <set>
#include <variant>

namespace mainwindow {

namespace {

using builder::Onboarding::Step;
using nlohmann::json;

// How a typed request is named in the usage events: how, outcome and the
// first run's via.
constexpr const char* kTypedRequest = "typed";
constexpr const char* kTypedFirstVia = "first";
constexpr const char* kOnboardingEntry = "new-app view";

bool holdsPickFirst(const std::vector<Step>& steps)
{
    return std::find(steps.begin(), steps.end(), Step::PickFirst) != steps.end();
}

std::string firstRunPath()
{
    return registry::findCommandPath("claude") ? "claude" : "no_ai";
}

// Whether the chosen engine builds from a typed request.
bool canBuild()
{
    return builder::builderCanBuild(registry::aiMode());
}

} // namespace

NewAppFlow::NewAppFlow(Window& window, platform::MainWindow& mainWindow, ZelkAISidebar& sidebar, ScriptedBuilds& scripted,
    core::Environment& environment)
    : m_window(window)
    , m_mainWindow(mainWindow)
    , m_sidebar(sidebar)
    , m_scripted(scripted)
    , m_environment(environment)
{
    // The page asks for the agent once it has loaded: the answer is ready by then.
    registry::prefetchCommandPath("claude");
}

void NewAppFlow::install(PageActions& actions)
{
    actions.add("createApp", [this](const PageArguments& arguments) {
        createApp(registry::UnicodeText::trimmed(arguments.stringOr("text")),
            arguments.strings("images").value_or(std::vector<std::string> {}), arguments.string("ref"));
    });
    actions.add("closeNewApp", [this](const PageArguments&) { closeNewAppView(); });
}

void NewAppFlow::pageLoaded()
{
    m_agentFound = registry::findCommandPath("claude").has_value();
}

void NewAppFlow::beginFirstRun()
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

void NewAppFlow::prepareFirstRunChrome()
{
    auto steps = builder::Onboarding::onboardingSteps();
    if (!registry::createdAppIds().empty() || !(steps.empty() || steps.front() == Step::PickFirst))
        return;
    m_preparedChrome = true;
    m_mainWindow.setToolbarShown(false);
    m_mainWindow.setSidebarCollapsed(true, false);
}

void NewAppFlow::dropPreparedChrome()
{
    if (std::exchange(m_preparedChrome, false))
        setFirstRunChrome(false);
}

void NewAppFlow::setFirstRunChrome(bool hidden)
{
    m_preparedChrome = false;
    m_mainWindow.setToolbarShown(!hidden);
    m_mainWindow.setSidebarCollapsed(hidden, !hidden);
    m_window.pushTopInset();
}

void NewAppFlow::showNewAppView()
{
    if (m_window.builderBusy())
        return;
    m_window.focusPage();
    m_sidebar.setPicking(true);
    m_window.pushSidebarState();
    m_mainWindow.setTabsShown(false);
    m_mainWindow.selectTab(0);
    auto engine = std::string(registry::rawValue(registry::aiMode()));
    ComposerMode::repairEngine();
    auto data = newAppData();
    m_newAppCanBuild = data.value("canBuild", false);
    m_window.sendChatUnlessViewing("newApp", json::array({ data }));
    // The agent installed (or removed) since the chat last heard its mode:
    // the engine just changed, and the composer under the view follows it.
    if (data.value("mode", std::string()) != engine)
        m_window.pushModeState();
    if (!canBuild())
        findOtherAgents();
}

void NewAppFlow::closeNewAppView()
{
    if (!m_sidebar.picking())
        return;
    m_sidebar.setPicking(false);
    m_window.pushSidebarState();
    m_mainWindow.setTabsShown(true);
    m_window.pushModeState();
    m_window.callChat("closeNewApp", json::array());
}

void NewAppFlow::lookForAgent()
{
    // A page still loading hears of the agent when it has loaded.
    if (!m_window.pageLoaded())
        return;
    agentLookedUp(registry::findCommandPath("claude").has_value());
}

void NewAppFlow::agentLookedUp(bool found)
{
    // A page still loading gets the fresh state when it has loaded; a busy
    // builder's page hears of it at a later look.
    if (m_agentFound == found || !m_window.pageLoaded() || m_window.builderBusy())
        return;
    m_agentFound = found;
    m_window.pushModeState();
    // The view is drawn again only when it would build otherwise: what was typed in it stays.
    if (m_sidebar.picking() && canBuild() != m_newAppCanBuild)
        showNewAppView();
}

json NewAppFlow::newAppData()
{
    auto modes = builder::builderEngineChoices();
    json examples = json::array();
    for (const auto& item : online::Examples::onboardingItems())
        examples.push_back(galleryItemJSON(builder::catalogItem(item)));
    json rows = json::array();
    // The built-in kinds among the rows, once each: they are made without AI.
    json kinds = json::array();
    std::set<std::string> kindRefs;
    for (const auto& row : online::Examples::galleryRows()) {
        json items = json::array();
        for (const auto& item : row.items) {
            auto picked = builder::catalogItem(item);
            items.push_back(galleryItemJSON(picked));
            if (std::holds_alternative<builder::CatalogKind>(picked.value) && kindRefs.insert(items.back()["ref"].get<std::string>()).second)
                kinds.push_back(items.back());
        }
        rows.push_back({ { "id", row.id }, { "title", row.title }, { "items", items } });
    }
    return {
        { "canBuild", canBuild() },
        { "first", holdsPickFirst(builder::Onboarding::onboardingSteps()) },
        { "modes", ComposerMode::rawEngines(modes) },
        { "mode", std::string(registry::rawValue(registry::aiMode())) },
        { "model", builder::buildModel() },
        { "look", prefersDarkAppearance() ? "dark" : "light" },
        { "credits", std::find(modes.begin(), modes.end(), registry::ZelkAIMode::Credits) != modes.end() },
        { "examples", examples },
        { "kinds", kinds },
        { "rows", rows },
    };
}

void NewAppFlow::createApp(const std::string& text, const std::vector<std::string>& images, const std::optional<std::string>& ref)
{
    if (m_window.builderBusy())
        return;
    if (text.empty() && images.empty()) {
        auto item = ref ? online::Examples::catalogItem(*ref) : std::nullopt;
        if (!item)
            return;
        closeNewAppView();
        createFromGalleryItem(builder::catalogItem(*item));
        return;
    }
    if (!canBuild())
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
    m_window.pushHistory();
    m_window.sendBuildRequest(text, images);
}

void NewAppFlow::createFromGalleryItem(const builder::CatalogItem& item)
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
    m_window.pushHistory();
    setFirstRunChrome(false);
    m_window.pushModeState();
    std::erase(steps, Step::PickFirst);
    builder::Onboarding::markOnboardingStep(steps);

    auto& app = m_window.targetAppController();
    auto& usage = online::BuilderUsage::shared();
    if (usage.appCreated)
        usage.appCreated(app, "example", first ? "onboarding" : "new");
    if (first && usage.onboardingCompleted)
        usage.onboardingCompleted("example", firstRunPath(), app);

    auto introduction = newAppIntroduction(item, app.appId(), host::AppNames(app.appId(), app.folder()).appName(), first);
    m_scripted.startExampleBuild(std::move(introduction), galleryPick(item).request);
}

void NewAppFlow::findOtherAgents()
{
    registry::AgentDetection::shared().detect([weak = m_weakFactory.makeWeakPtr()](std::vector<registry::ZelkAIAgents::Agent> agents) {
        std::vector<std::string> names;
        for (const auto& agent : agents)
            if (agent.path && !agent.supported)
                names.push_back(agent.name);
        if (names.empty())
            return;
        if (auto* self = weak.get())
            self->pushOtherAgents(names);
    });
}

void NewAppFlow::pushOtherAgents(const std::vector<std::string>& names)
{
    m_window.sendChatUnlessViewing("otherAgents", json::array({ names }));
}

} // namespace mainwindow
