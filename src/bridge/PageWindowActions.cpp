#include "bridge/PageWindowActions.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/PageWindowGeometry.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/JsonNumbers.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"
#include "platform/Window.h"

#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace bridge {

namespace {

// How long after the app window closes the main window comes up.
constexpr auto kMainWindowDelay = 100ms;

// The page's default size when it lays itself out without values.
constexpr double kDefaultPreviewWidth = 260;
constexpr double kDefaultPreviewHeight = 226;

bool fromPreview(const BridgeCall& call)
{
    return call.page() == SendingPage::Preview;
}

MinimumSize minimumSize(const host::HTMLExperienceWindowController& controller)
{
    auto size = controller.minimumContentSize();
    return { size.width, size.height };
}

// The screen the window is on, else the main one; none without screens.
std::optional<platform::Screen> windowScreen(const platform::Window& window)
{
    return host::screenForFrame(window.frame(), core::env().platform().screens());
}

void preview(const CallPointer& call)
{
    auto* controller = call->controller();
    const auto& body = call->body();
    auto id = body.contains("id") ? core::jsonInteger(body["id"]) : std::nullopt;
    auto rect = body.find("rect");
    if (!controller || !id || rect == body.end() || !rect->is_object()) {
        call->resolve(false);
        return;
    }
    double windowHeight = controller->window().frame().height;
    double x = numberArgument(*rect, "x").value_or(0);
    double y = numberArgument(*rect, "y").value_or(0);
    double width = numberArgument(*rect, "width").value_or(0);
    double height = numberArgument(*rect, "height").value_or(0);
    controller->showPreview(*id, { x, windowHeight - y - height, width, height });
    call->resolve(true);
}

void hidePreview(const CallPointer& call)
{
    if (auto* controller = call->controller())
        controller->hidePreview();
    call->resolve(true);
}

void previewMultiSelect(const CallPointer& call)
{
    if (auto* controller = call->controller()) {
        nlohmann::json detail = { { "enabled", booleanArgument(call->body(), "enabled").value_or(false) } };
        controller->sendPageEvent("multiSelect", detail, &controller->previewWebView());
    }
    call->resolve(true);
}

void layout(const CallPointer& call)
{
    auto* controller = call->controller();
    if (controller && fromPreview(*call)) {
        const auto& body = call->body();
        double width = numberArgument(body, "width").value_or(kDefaultPreviewWidth);
        double height = numberArgument(body, "height").value_or(kDefaultPreviewHeight);
        double cardHeight = numberArgument(body, "cardHeight").value_or(height);
        controller->placePreview(width, height, cardHeight);
    }
    call->resolve(true);
}

void previewAction(const CallPointer& call)
{
    if (auto* controller = call->controller())
        controller->runPreviewAction(stringArgument(call->body(), "name").value_or(""), call->body());
    call->resolve(true);
}

void focus(const CallPointer& call)
{
    if (auto* controller = call->controller()) {
        if (fromPreview(*call))
            controller->previewPanel().window().makeKey();
        else
            controller->window().makeKey();
    }
    call->resolve(true);
}

void resize(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller || fromPreview(*call)) {
        call->resolve(false);
        return;
    }
    auto& window = controller->window();
    const auto& body = call->body();
    window.setFrame(resizedFrame(window.frame(), numberArgument(body, "width"), numberArgument(body, "height"),
        minimumSize(*controller)));
    call->resolve(true);
}

void screen(const CallPointer& call)
{
    auto* controller = call->controller();
    auto screen = controller ? windowScreen(controller->window()) : std::nullopt;
    if (!screen) {
        call->resolve(nullptr);
        return;
    }
    call->resolve(screenRecord(screen->frame, screen->visibleFrame, controller->window().frame()));
}

void place(const CallPointer& call)
{
    auto* controller = call->controller();
    auto screen = controller && !fromPreview(*call) ? windowScreen(controller->window()) : std::nullopt;
    if (!screen) {
        call->resolve(false);
        return;
    }
    auto& window = controller->window();
    auto placement = placedFrame(call->body(), window.frame(), screen->visibleFrame, minimumSize(*controller));
    window.setFrame(placement.frame);
    controller->setPreviewSide(placement.previewSide);
    controller->hidePreview();
    call->resolve(true);
}

void openSettings(const CallPointer& call, const std::function<void()>& showMainWindow)
{
    auto* controller = call->controller();
    if (controller && controller->isTesting()) {
        controller->appendTestLog("open the Personalize chat");
    } else if (controller) {
        controller->closeApp();
        if (showMainWindow)
            core::env().loop().postDelayed(kMainWindowDelay, showMainWindow);
    }
    call->resolve(true);
}

void close(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(true);
        return;
    }
    if (fromPreview(*call)) {
        controller->hidePreview();
    } else if (controller->isTesting() && controller->testDriving() > 0) {
        controller->appendTestLog("close the window (left open while the test runs)");
    } else if (controller->isTesting()) {
        controller->finishTestRun();
    } else {
        controller->closeApp();
    }
    call->resolve(true);
}

} // namespace

void installPageWindowActions(BridgeDispatcher& dispatcher, std::function<void()> showMainWindow)
{
    using enum DispatchStep;
    dispatcher.addCoreAction("preview", { Preview }, preview);
    dispatcher.addCoreAction("hidePreview", { HidePreview }, hidePreview);
    dispatcher.addCoreAction("previewMultiSelect", { PreviewMultiSelect }, previewMultiSelect);
    dispatcher.addCoreAction("layout", { Layout }, layout);
    dispatcher.addCoreAction("previewAction", { PreviewAction }, previewAction);
    dispatcher.addCoreAction("focus", { Focus }, focus);
    dispatcher.addCoreAction("resize", { Resize }, resize);
    dispatcher.addCoreAction("screen", { Screen }, screen);
    dispatcher.addCoreAction("place", { Place }, place);
    dispatcher.addCoreAction("openSettings", { OpenSettings },
        [showMainWindow = std::move(showMainWindow)](const CallPointer& call) { openSettings(call, showMainWindow); });
    dispatcher.addCoreAction("close", { Close }, close);
}

} // namespace bridge
