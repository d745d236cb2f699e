// The chat page's actions: the one list of them, chat requests and turn
// control, and the actions that are one call into what owns them.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/PlanDiagram.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AccessAnswers.h"
#include "mainwindow/ActivityTab.h"
#include "mainwindow/AppSettingsTab.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/ComposerMode.h"
#include "mainwindow/FeedbackService.h"
#include "mainwindow/FeedbackSheet.h"
#include "mainwindow/IssueFixRequest.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/PermissionCards.h"
#include "mainwindow/ScriptedBuilds.h"
#include "mainwindow/VersionActions.h"
#include "mainwindow/PlanDiagramCalls.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "platform/Application.h"
#include "platform/DesktopPrograms.h"
#include "platform/MainWindow.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "registry/AppList.h"
#include "registry/Issues.h"
#include "registry/UnicodeText.h"
#include "registry/ZelkAIApps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace mainwindow {

namespace {

using nlohmann::json;

// A report keeps at most this many characters of what the person asked.
constexpr size_t kAskedLength = 4000;
// The longest example text the copy button copies.
constexpr size_t kSampleTextLength = 2000;

// The chat page as the plan diagram's requests answer it.
class ChatPlanPage final : public builder::PlanDiagramPage {
public:
    explicit ChatPlanPage(PersonalizeWindowController& window)
        : m_window(window)
    {
    }

    void callPlanDiagram(std::string_view method, const json& argument) override
    {
        mainwindow::callPlanDiagram(method, argument, &m_window);
    }
    bool prefersDarkAppearance() const override { return mainwindow::prefersDarkAppearance(); }
    std::optional<std::string> programIcon(const std::string& app, int points) const override
    {
        return platform::appIconDataURL(core::env().platform().desktopApps(), app, points);
    }
    builder::PlanAnswerTarget target() { return m_weakFactory.makeWeakPtr(); }

private:
    PersonalizeWindowController& m_window;
    core::WeakPtrFactory<builder::PlanDiagramPage> m_weakFactory { this };
};

// The chat's requests go to the window's own build request.
class WindowBuildRequests final : public BuilderRequests {
public:
    explicit WindowBuildRequests(PersonalizeWindowController& window)
        : m_window(window)
    {
    }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) override
    {
        m_window.sendBuildRequest(text, images);
    }

private:
    PersonalizeWindowController& m_window;
};

} // namespace

void PersonalizeWindowController::installPageActions()
{
    m_pageActions = std::make_unique<PageActions>();
    m_builderRequests = std::make_unique<WindowBuildRequests>(*this);
    m_feedback = std::make_unique<OrvaneFeedbackService>();
    m_feedbackSheet = std::make_unique<FeedbackSheet>(m_environment.platform().alertSheets(), *m_feedback, core::Identity::shared().appDisplayName());
    auto& actions = *m_pageActions;

    // Chat requests and turn control.
    actions.add("loaded", [this](const PageArguments&) { chatPageLoaded(); });
    actions.add("send", [this](const PageArguments& arguments) {
        auto text = registry::UnicodeText::trimmed(arguments.stringOr("text"));
        auto images = arguments.strings("images").value_or(std::vector<std::string> {});
        if (!text.empty() || !images.empty())
            m_builderRequests->sendBuildRequest(text, images);
    });
    // Sent again as it was typed, spaces and all.
    actions.add("retry", { "text" }, [this](const PageArguments& arguments) {
        auto text = arguments.stringOr("text");
        if (!text.empty())
            m_builderRequests->sendBuildRequest(text, {});
    });
    // Without an agent running the stop flag stays as it is.
    actions.add("stop", [this](const PageArguments&) {
        if (m_run.process)
            m_builderRun->stopAgent();
    });
    // The transcript's older entries and its versions, asked for by a page
    // that was given only the newest entries.
    actions.add("older", [this](const PageArguments& arguments) {
        auto load = arguments.count("load");
        auto before = arguments.count("before");
        if (load && before)
            sendOlderEntries(*load, *before, arguments.count("count").value_or(ChatTranscript::kPageEntries));
    });
    actions.add("chatVersions", [this](const PageArguments& arguments) {
        if (auto load = arguments.count("load"))
            sendTranscriptVersions(*load);
    });
    actions.add("fixIssue", { "piece", "key" },
        [this](const PageArguments& arguments) { fixIssue(arguments.stringOr("piece"), arguments.stringOr("key")); });
    actions.add("reportMissing",
        [this](const PageArguments& arguments) { reportMissing(arguments.stringOr("what"), arguments.stringOr("asked")); });

    // One call each into what owns them.
    // The app the builder works for is the current one, whichever is viewed.
    actions.add("showWorking", [this](const PageArguments&) { viewAppWhileWorking(registry::currentAppId()); });
    actions.add("ignoreIssue", { "piece", "key" }, [](const PageArguments& arguments) {
        if (auto* app = host::AppControllers::shared().appController(arguments.stringOr("piece")))
            registry::Issues::shared().ignoreIssue(*app, arguments.stringOr("key"));
    });
    actions.add("messageShown", { "id" }, [this](const PageArguments& arguments) { m_online->markMessageShown(arguments.stringOr("id")); });
    actions.add("messageAct", { "id" }, [this](const PageArguments& arguments) { m_online->performMessageAction(arguments.stringOr("id")); });
    actions.add("messageDismiss", { "id" }, [this](const PageArguments& arguments) { m_online->dismissMessage(arguments.stringOr("id")); });

    // The plan diagram's requests; their answers are dropped once the window is gone.
    auto planPage = std::make_shared<ChatPlanPage>(*this);
    for (const char* name : { "planIcons", "planCapture", "planDraft" })
        actions.add(name, [name, planPage](const PageArguments& arguments) {
            builder::handlePlanMessage(name, arguments.body(), planPage->target());
        });

    // Scripted builds: a streamed reply typed out, a suggested add-on picked.
    m_scripted->install(actions);

    // The Versions tab and the version actions.
    m_versions->install(actions);

    // New apps.
    m_newApp->install(actions);

    // The composer's engine and model, and credits.
    m_composer->install(actions);

    // The app Settings tab and the project settings.
    m_settings->install(actions);

    // Access answers and the permission cards.
    m_accessAnswers->install(actions);
    m_permissionCards->install(actions);

    // The tabs, and the page's requests of the window as a whole.
    actions.add("tab", [this](const PageArguments& arguments) {
        const auto& names = chatTabNames();
        auto found = std::find(names.begin(), names.end(), arguments.stringOr("name"));
        m_mainWindow->selectTab(found == names.end() ? 0 : static_cast<int>(found - names.begin()));
    });
    actions.add("activity", [this](const PageArguments&) { m_activity->pushActivity(); });
    actions.add("appearance", { "mode" }, [](const PageArguments& arguments) {
        auto mode = arguments.stringOr("mode");
        if (mode == "light" || mode == "dark")
            setPrefersDarkAppearance(mode == "dark");
    });
    actions.add("copySample", { "text" }, [this](const PageArguments& arguments) {
        auto text = arguments.stringOr("text");
        if (text.empty() || registry::UnicodeText::prefix(text, kSampleTextLength).size() < text.size())
            return;
        auto& pasteboard = m_environment.platform().pasteboard();
        pasteboard.clear();
        pasteboard.writeText(text);
    });
    actions.add("launch", [this](const PageArguments&) {
        targetAppController().showApp(m_environment.platform().application().pointerLocation());
    });
}

host::HTMLExperienceWindowController& PersonalizeWindowController::targetAppController()
{
    auto& controllers = host::AppControllers::shared();
    if (m_viewing)
        if (auto* viewed = controllers.appController(*m_viewing))
            return *viewed;
    return controllers.currentAppController();
}

void PersonalizeWindowController::setBuilderRequests(std::unique_ptr<BuilderRequests> requests)
{
    m_builderRequests = std::move(requests);
}

void PersonalizeWindowController::setFeedbackService(std::unique_ptr<FeedbackService> service)
{
    m_feedback = std::move(service);
    m_feedbackSheet = std::make_unique<FeedbackSheet>(m_environment.platform().alertSheets(), *m_feedback, core::Identity::shared().appDisplayName());
}

void PersonalizeWindowController::fixIssue(const std::string& appId, const std::string& key)
{
    if (builderBusy())
        return;
    auto* app = host::AppControllers::shared().appController(appId);
    if (!app)
        return;
    auto issues = registry::Issues::shared().appIssues(*app);
    auto issue = std::find_if(issues.begin(), issues.end(), [&](const registry::Issues::Issue& open) { return open.key == key; });
    if (issue == issues.end())
        return;
    m_mainWindow->selectTab(0);
    sendChatUnlessViewing("tab", json::array({ "chat" }));
    auto request = issueFixRequest(host::AppNames(app->appId(), app->folder()).appName(), issue->text, issue->count, issue->first);
    m_builderRequests->sendBuildRequest(request, {});
}

void PersonalizeWindowController::reportMissing(const std::string& what, const std::string& asked)
{
    json context = m_feedback->feedbackAppContext(&targetAppController());
    if (!context.is_object())
        context = json::object();
    context["what"] = what;
    context["asked"] = registry::UnicodeText::prefix(asked, kAskedLength);
    if (m_run.usageRequest)
        context["request"] = m_run.usageRequest->id;
    m_feedback->postFeedback("missing", what, std::nullopt, context, [weak = makeWeakPtr(), what](bool accepted) {
        if (auto* self = weak.get())
            self->missingReported(accepted, what);
    });
}

} // namespace mainwindow
