#include "core/Template.h"
#include "mainwindow/ZelkAISidebar.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/NotificationCenter.h"
#include "core/Resources.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/OrvanePage.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/SidebarSpacesUI.h"
#include "online/OrvaneCredits.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "sidebar";

// The string field, when the body holds one under that name.
std::optional<std::string> stringField(const json& body, const char* name)
{
    auto found = body.find(name);
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

} // namespace

const std::vector<std::string>& ZelkAISidebar::iconNames()
{
    static const std::vector<std::string> names = { "grid-2x2-plus", "plus", "circle-user-round", "chevron-up", "chevron-right",
        "check", "sun", "moon", "settings", "gauge", "message-circle", "x", "refresh-cw", "triangle-alert",
        // The spaces' own.
        "plus", "chevron-right", "ellipsis", "folder", "folder-plus", "pencil", "arrow-up", "arrow-down", "trash-2", "x" };
    return names;
}

std::string ZelkAISidebar::sidebarPage(bool dark)
{
    std::string page(core::resource("pages/sidebar.html").value_or(""));
    core::replaceAll(page, "/*SIDEBAR-STYLE*/", core::resource("pages/sidebar.css").value_or(""));
    core::replaceAll(page, "/*SIDEBAR-SCRIPT*/", core::resource("pages/sidebar.js").value_or(""));
    page = fillPageTemplate(page, dark, iconNames());
    // The spaces module goes in last, so that nothing in it is taken for a placeholder.
    core::replaceAll(page, "/*SPACES_CSS*/", core::resource("pages/spaces.css").value_or(""));
    core::replaceAll(page, "/*SPACES_JS*/", core::resource("pages/spaces.js").value_or(""));
    return page;
}

ZelkAISidebar::ZelkAISidebar(core::Environment& environment, SidebarOnlineServices& online)
    : m_environment(environment)
    , m_online(online)
    , m_creditsTimer(environment.loop())
{
    auto weak = m_weakFactory.makeWeakPtr();
    m_webView = environment.platform().webViews().createWebView();
    auto& view = *m_webView;
    // The pane's own ground shows through.
    view.setDrawsBackground(false);
    listenToPage(view, kHandlerName, [weak](const nlohmann::json& body) {
        if (auto* self = weak.get())
            self->handleAction(body);
    });
    view.decideNavigation = [weak](const platform::Navigation& navigation) {
        auto* self = weak.get();
        return self && self->decideNavigation(navigation);
    };
    view.loadHTMLString(sidebarPage(prefersDarkAppearance()));

    // The apps' AI and the builder tell of credits that ran out; the mark,
    // the pace warning and its dismissal redraw the note area.
    auto& notifications = environment.notifications();
    m_observers.push_back(notifications.addObserver(online::OrvaneCredits::kCreditsRanOut, nullptr, core::Delivery::MainQueue,
        [weak](const core::Notification&) {
            if (auto* self = weak.get())
                self->m_online.setCreditsRanOut(true);
        }));
    m_observers.push_back(notifications.addObserver(online::OrvaneCredits::kCreditsRanOutChanged, nullptr, core::Delivery::MainQueue,
        [weak](const core::Notification&) {
            if (auto* self = weak.get())
                self->pushSidebarState();
        }));

    m_online.refreshAccountCredits();
    m_creditsTimer.startRepeating(kCreditsRefresh, [this] { m_online.refreshAccountCredits(); });
}

ZelkAISidebar::~ZelkAISidebar()
{
    for (auto token : m_observers)
        m_environment.notifications().removeObserver(token);
    m_webView->removeScriptMessageHandler(kHandlerName);
    m_webView->decideNavigation = nullptr;
}

void ZelkAISidebar::applyTopInset()
{
    auto pixels = static_cast<long long>(std::floor(std::max(10.0, m_top)));
    m_webView->evaluateScript("document.body.style.paddingTop = '" + std::to_string(pixels) + "px'", nullptr);
}

void ZelkAISidebar::pushSidebarState()
{
    pushState(false);
}

void ZelkAISidebar::pushSidebarStateIfChanged(const void* changed)
{
    if (!m_loaded)
        return;
    // Journal lines come often; of all the inputs only the issue counts follow them.
    if (m_inputs && refreshIssueCounts(*m_inputs, m_selection, changed))
        return show(*m_inputs, true);
    pushState(true);
}

void ZelkAISidebar::pushState(bool onlyIfChanged)
{
    if (!m_loaded)
        return;
    m_inputs = gatherSidebarInputs(m_selection, m_online);
    show(*m_inputs, onlyIfChanged);
}

void ZelkAISidebar::show(const SidebarInputs& inputs, bool onlyIfChanged)
{
    auto made = makeSidebarState(inputs);
    m_entries = std::move(made.entries);
    auto text = pageJSON(json::array({ std::move(made.state) }));
    if (!text || (onlyIfChanged && *text == m_shownState))
        return;
    m_shownState = *text;
    m_webView->evaluateScript("render(" + *text + "[0])", nullptr);
}

void ZelkAISidebar::handleAction(const json& body)
{
    if (!body.is_object())
        return;
    auto action = stringField(body, "action");
    if (!action)
        return;
    const auto& name = *action;
    if (name == "loaded") {
        m_loaded = true;
        applyTopInset();
        pushSidebarState();
    } else if (name == "app") {
        if (auto id = stringField(body, "id"); id && onSelectApp)
            onSelectApp(*id);
    } else if (name == "project") {
        if (auto id = stringField(body, "id"); id && onSelectProject)
            onSelectProject(*id);
    } else if (name == "new") {
        if (onNewApp)
            onNewApp();
    } else if (name == "spaces") {
        // The window that shows this sidebar holds its dialogs.
        platform::MainWindow* window = nullptr;
        if (auto* controller = PersonalizeWindowController::existing(); controller && &controller->sidebar() == this)
            window = &controller->mainWindow();
        auto entries = m_entries; // a redraw replaces them
        SidebarSpacesUI::handleSpacesMessage(body, entries, window, m_weakFactory.makeWeakPtr());
    } else if (name == "settings") {
        PersonalizeWindowController::showMainWindow();
        showSettingsPage(PersonalizeWindowController::shared());
    } else if (name == "usage") {
        PersonalizeWindowController::showMainWindow();
        showUsagePage(PersonalizeWindowController::shared());
    } else if (name == "feedback") {
        if (onFeedback)
            onFeedback();
    } else if (name == "appearance") {
        auto mode = stringField(body, "mode");
        if (mode == "light")
            setPrefersDarkAppearance(false);
        else if (mode == "dark")
            setPrefersDarkAppearance(true);
        pushSidebarState();
    } else if (name == "paceDismiss") {
        m_online.dismissPaceWarning(stringField(body, "id"));
    } else if (name == "updateInstall") {
        if (!m_selection.working)
            m_online.installOrCheckUpdate();
    } else if (name == "updateDismiss") {
        m_online.dismissUpdate();
    } else if (name == "messageShown") {
        if (auto id = stringField(body, "id"))
            m_online.markMessageShown(*id);
    } else if (name == "messageAct") {
        if (auto id = stringField(body, "id"))
            m_online.performMessageAction(*id);
    } else if (name == "messageDismiss") {
        if (auto id = stringField(body, "id"))
            m_online.dismissMessage(*id);
    }
}

bool ZelkAISidebar::decideNavigation(const platform::Navigation& navigation)
{
    switch (navigation.kind) {
    case platform::NavigationKind::ProgramLoad:
        return true;
    case platform::NavigationKind::Reload:
        // A reload is a fresh load of the page text; nothing is sent until it has loaded.
        m_loaded = false;
        m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->reloadPage();
        });
        return false;
    default:
        // The page never takes the column elsewhere.
        return false;
    }
}

void ZelkAISidebar::endPage()
{
    m_loaded = false;
    m_shownState.clear();
    m_webView->terminateWebProcess();
}

void ZelkAISidebar::reloadPage()
{
    m_loaded = false;
    m_webView->loadHTMLString(sidebarPage(prefersDarkAppearance()));
}

} // namespace mainwindow
