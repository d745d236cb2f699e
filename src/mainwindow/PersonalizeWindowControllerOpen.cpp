// The window brought forward on an app from elsewhere: on the new-app view,
// on an app's Settings tab, on its chat, or with a text in the chat input.

#include "mainwindow/PersonalizeWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/NewAppFlow.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "registry/AppList.h"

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

} // namespace mainwindow
