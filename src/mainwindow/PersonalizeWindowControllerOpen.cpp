// Which app the window shows: the current app's chat once it changed, the
// sidebar's app and project switches, the working app while the builder
// works, and the window brought forward on an app from elsewhere: on the
// new-app view, on an app's Settings tab, on its chat, or with a text in the
// chat input.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/ExperienceTestServer.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "mainwindow/NewAppFlow.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace mainwindow {

namespace {

using nlohmann::json;

// The wait before the tab or the text is applied, so that a switch of apps
// has redrawn the chat first.
constexpr auto kOpenDelay = 400ms;

bool isCreated(const std::string& appId)
{
    auto created = registry::createdAppIds();
    return std::find(created.begin(), created.end(), appId) != created.end();
}

} // namespace

bool PersonalizeWindowController::suggestExample(const std::optional<std::string>& ref)
{
    show();
    if (builderBusy())
        return false;
    m_newApp->showNewAppView();
    if (ref)
        callChat("suggest", json::array({ *ref }));
    return true;
}

void PersonalizeWindowController::openAppSettings(const std::string& appId)
{
    show();
    closeOpenPage();
    if (!builderBusy() && registry::currentAppId() != appId && isCreated(appId))
        switchToApp(appId);
    m_environment.loop().postDelayed(kOpenDelay, [weak = makeWeakPtr()] {
        if (auto* self = weak.get())
            self->selectSettingsTab();
    });
}

void PersonalizeWindowController::openAppChat(const std::string& appId)
{
    show();
    if (!builderBusy() && registry::currentAppId() != appId) {
        switchToApp(appId);
    } else {
        m_mainWindow->selectTab(0);
        callChat("tab", json::array({ "chat" }));
    }
    // Ready to type: the page takes the keys, and its composer within it.
    m_webView->view().focus();
    callChat("focus", json::array());
}

void PersonalizeWindowController::openChatWithText(const std::string& text, const std::string& appId)
{
    show();
    if (!builderBusy() && registry::currentAppId() != appId && isCreated(appId))
        switchToApp(appId);
    m_environment.loop().postDelayed(kOpenDelay, [weak = makeWeakPtr(), text] {
        if (auto* self = weak.get())
            self->prefillChat(text);
    });
}

void PersonalizeWindowController::switchToApp(const std::string& appId)
{
    host::AppControllers::shared().currentAppController().endTest();
    host::selectApp(appId);
}

void PersonalizeWindowController::showCurrentAppChat()
{
    m_webView->view().focus();
    // Always from the file: the list may belong to another project by now.
    m_transcript = ChatTranscript::load(host::supportFolderURL());
    m_run.turnSteps.clear();
    // The builder's test tools act on the new current app; the server itself
    // listens only while a builder turn needs it.
    if (auto& server = builder::ExperienceTestServer::shared(); server.isListening())
        server.startTestServer();
    m_mainWindow->selectTab(0);
    callChat("tab", json::array({ "chat" }));
    sendTranscript();
    pushHistory();
    pushAppSettings();
    pushModeState();
    pushSidebarState();
}

void PersonalizeWindowController::sidebarAppSelected(const std::string& appId)
{
    closeOpenPage();
    auto current = registry::currentAppId();
    if (builderBusy()) {
        if (appId == current) {
            callChat("tab", json::array({ "chat" }));
            m_mainWindow->selectTab(0);
        }
        return;
    }
    m_newApp->closeNewAppView();
    bool wasProject = registry::projectView() == registry::ProjectView::Project;
    registry::setProjectView(registry::ProjectView::Piece);
    if (appId != current) {
        switchToApp(appId);
        return;
    }
    if (wasProject) {
        pushHistory();
        pushSidebarState();
        callChat("activityChanged", json::array());
    }
}

void PersonalizeWindowController::sidebarProjectSelected(const std::string& projectId)
{
    if (builderBusy())
        return;
    closeOpenPage();
    m_newApp->closeNewAppView();
    registry::setProjectView(registry::ProjectView::Project);
    std::vector<std::string> pieces;
    for (const auto& id : registry::projectPieces(projectId))
        if (isCreated(id))
            pieces.push_back(id);
    if (pieces.empty())
        return;
    auto current = registry::currentAppId();
    auto target = std::find(pieces.begin(), pieces.end(), current) != pieces.end() ? current : pieces.front();
    if (target == current) {
        callChat("tab", json::array({ "chat" }));
        m_mainWindow->selectTab(0);
        pushHistory();
        pushSidebarState();
        callChat("activityChanged", json::array());
        return;
    }
    switchToApp(target);
}

void PersonalizeWindowController::viewAppWhileWorking(const std::string& appId)
{
    // Nothing shows another app's chat while the builder works: the only
    // caller names the working app, which is a return to it.
    if (appId == registry::currentAppId())
        returnToWorkingApp();
}

void PersonalizeWindowController::returnToWorkingApp()
{
    // Nothing sets `viewing`, so there is only ever the working app to show.
    m_viewing.reset();
}

} // namespace mainwindow
