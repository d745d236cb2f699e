#include "mainwindow/ComposerMode.h"

#include "builder/AgentKit.h"
#include "builder/AppAIEngines.h"
#include "builder/BuildDoneReplies.h"
#include "builder/BuilderEngines.h"
#include "builder/FeatureManifests.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "host/AppFeatures.h"
#include "host/AppNames.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/CreditsSetup.h"
#include "mainwindow/PageActions.h"
#include "online/OrvaneCredits.h"
#include "registry/AppList.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mainwindow {

namespace {

using nlohmann::json;

bool offered(const std::vector<registry::ZelkAIMode>& engines, registry::ZelkAIMode engine)
{
    return std::find(engines.begin(), engines.end(), engine) != engines.end();
}

} // namespace

ComposerMode::ComposerMode(Window& window, core::Environment& environment)
    : m_window(window)
    , m_environment(environment)
{
}

ComposerMode::~ComposerMode() = default;

void ComposerMode::install(PageActions& actions)
{
    actions.add("credits", [this](const PageArguments&) { openCreditsPage(); });
    actions.add("setMode", { "mode" }, [this](const PageArguments& arguments) { setBuilderMode(arguments.stringOr("mode")); });
    actions.add("setModel", { "model" }, [this](const PageArguments& arguments) {
        auto model = arguments.stringOr("model");
        if (model != "sonnet" && model != "opus")
            return;
        m_environment.defaults().set(builder::kBuildModelKey, model);
        pushModeState();
    });
}

std::vector<registry::ZelkAIMode> ComposerMode::repairEngine()
{
    auto choices = builder::builderEngineChoices();
    if (!choices.empty() && !offered(choices, registry::aiMode()))
        builder::setBuilderEngine(choices.front(), "auto");
    return choices;
}

json ComposerMode::rawEngines(const std::vector<registry::ZelkAIMode>& engines)
{
    json raw = json::array();
    for (auto engine : engines)
        raw.push_back(std::string(registry::rawValue(engine)));
    return raw;
}

void ComposerMode::setCreditsSetup(std::unique_ptr<CreditsSetup> setup)
{
    m_creditsSetup = std::move(setup);
}

CreditsSetup* ComposerMode::creditsSetup()
{
    if (!m_creditsSetup)
        if (auto& make = CreditsSetupSource::shared().make)
            m_creditsSetup = make();
    return m_creditsSetup.get();
}

void ComposerMode::pushModeState()
{
    m_window.pushMessages();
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
    m_window.sendChatUnlessViewing("mode", json::array({ modeState() }));
}

json ComposerMode::modeState()
{
    auto& app = m_window.targetAppController();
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

void ComposerMode::setBuilderMode(const std::string& raw)
{
    auto engine = registry::aiModeFromRawValue(raw);
    if (!engine)
        return;
    auto choices = builder::builderEngineChoices();
    if (std::find(choices.begin(), choices.end(), *engine) == choices.end())
        return;
    if (*engine == registry::ZelkAIMode::Credits) {
        auto& defaults = m_environment.defaults();
        if (!defaults.boolean(defaults.profileKey(online::OrvaneCredits::kCreditsBoughtKey))) {
            openCreditsPage();
            return;
        }
        auto* setup = creditsSetup();
        if (!setup || !setup->kitInstalled() || !setup->hasSession()) {
            setUpCredits("person");
            return;
        }
    }
    builder::setBuilderEngine(*engine, "person");
    pushModeState();
}

void ComposerMode::openCreditsPage()
{
    auto opened = [weak = m_weakFactory.makeWeakPtr()](bool) {
        if (auto* self = weak.get()) {
            self->m_window.showWindow();
            self->m_window.showUsagePage();
        }
    };
    if (auto* setup = creditsSetup())
        setup->requestSession(std::move(opened));
    else
        opened(false);
}

void ComposerMode::setUpCredits(const std::string& via)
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
    setup->install([weak = m_weakFactory.makeWeakPtr(), via](const builder::AgentKitStep& step) {
        if (auto* self = weak.get())
            self->creditsSetupProgress(step, via);
    });
}

void ComposerMode::creditsSetupProgress(const builder::AgentKitStep& step, const std::string& via)
{
    using Kind = builder::AgentKitStep::Kind;
    switch (step.kind) {
    case Kind::Checking:
        m_window.sendChatUnlessViewing("creditsProgress", json::array({ "Preparing\u2026" }));
        return;
    case Kind::Downloading: {
        int percent = static_cast<int>(std::clamp(step.fraction, 0.0, 1.0) * 100);
        m_window.sendChatUnlessViewing("creditsProgress",
            json::array({ "Getting " + step.text + "\u2026 " + std::to_string(percent) + "%" }));
        return;
    }
    case Kind::Failed:
        m_settingUpCredits = false;
        pushModeState();
        m_window.addChatMessage("error", core::Identity(m_environment).appDisplayName() + "'s credits couldn't be set up: " + step.text
                + ". Try again in a moment.");
        return;
    case Kind::Ready:
        m_creditsSetup->requestSession([weak = m_weakFactory.makeWeakPtr(), via](bool session) {
            if (auto* self = weak.get())
                self->creditsSessionReady(session, via);
        });
        return;
    }
}

void ComposerMode::creditsSessionReady(bool session, const std::string& via)
{
    m_settingUpCredits = false;
    if (!session) {
        pushModeState();
        m_window.addChatMessage("error", core::Identity(m_environment).appDisplayName()
                + " couldn't reach its server to set up your credits. Check your connection and try again.");
        return;
    }
    if (registry::aiMode() != registry::ZelkAIMode::Credits)
        builder::setBuilderEngine(registry::ZelkAIMode::Credits, via);
    pushModeState();
}

} // namespace mainwindow
