// The Activity tab: its lines, the review of an app's issues and the refresh
// when a shown app's journal grows.

#include "mainwindow/ActivityTab.h"

#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/ActivityLines.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace mainwindow {

namespace {

using nlohmann::json;

// The project Activity list keeps this many lines.
constexpr size_t kProjectActivityLines = 300;

// The acting app's project when the window shows the whole project.
std::optional<std::string> projectInView(const std::string& appId)
{
    if (registry::projectView() != registry::ProjectView::Project)
        return std::nullopt;
    auto project = registry::projectOfApp(appId);
    if (!project || !registry::projectHasSeveralApps(*project))
        return std::nullopt;
    return project;
}

} // namespace

ActivityTab::ActivityTab(Window& window, core::EventLoop& loop)
    : m_window(window)
    , m_loop(loop)
{
}

void ActivityTab::pushActivity()
{
    auto& controllers = host::AppControllers::shared();
    std::vector<json> lines;
    if (auto project = projectInView(m_window.targetAppController().appId())) {
        std::vector<host::HTMLExperienceWindowController*> apps;
        for (const auto& piece : registry::projectPieces(*project))
            if (auto* app = controllers.appController(piece))
                apps.push_back(app);
        lines = activityForApps(apps);
        sortActivityNewestFirst(lines, kProjectActivityLines);
    } else {
        lines = activityEntries(m_window.targetAppController(), false);
    }
    m_window.sendChatUnlessViewing("activity", json::array({ json(std::move(lines)) }));
    if (m_showWarnings) {
        m_showWarnings = false;
        m_window.sendChatUnlessViewing("activityFilter", json::array({ "issues" }));
    }
}

void ActivityTab::showAppActivity(const std::string& appId)
{
    m_window.showWindow();
    if (m_window.builderBusy())
        return;
    registry::setProjectView(registry::ProjectView::Piece);
    m_showWarnings = true;
    if (registry::currentAppId() == appId) {
        selectActivityTab();
        return;
    }
    host::AppControllers::shared().currentAppController().endTest();
    host::selectApp(appId);
    m_loop.post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->selectActivityTab();
    });
}

void ActivityTab::selectActivityTab()
{
    m_window.selectTab("activity");
    m_window.callChat("tab", json::array({ "activity" }));
    m_window.pushSidebarState();
}

void ActivityTab::activityChangedForApp(const void* app)
{
    auto& acting = m_window.targetAppController();
    bool shown = app == acting.notificationObject();
    // The project view shows the lines of every piece of the project.
    if (!shown && registry::projectView() == registry::ProjectView::Project) {
        if (auto project = registry::projectOfApp(acting.appId())) {
            auto& controllers = host::AppControllers::shared();
            for (const auto& piece : registry::projectPieces(*project)) {
                auto* controller = controllers.cachedController(piece);
                if (controller && controller->notificationObject() == app) {
                    shown = true;
                    break;
                }
            }
        }
    }
    if (shown)
        refreshActivityTab();
}

void ActivityTab::refreshActivityTab()
{
    if (std::exchange(m_refreshPending, true))
        return;
    m_loop.post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get()) {
            self->m_refreshPending = false;
            self->m_window.callChat("activityChanged", json::array());
        }
    });
}

} // namespace mainwindow
