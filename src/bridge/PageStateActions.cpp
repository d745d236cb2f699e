#include "bridge/PageStateActions.h"

#include "bridge/AppDesignTokens.h"
#include "bridge/AppSurface.h"
#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/SurfaceRegistry.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/LogText.h"
#include "host/AppFeatures.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/IconSet.h"
#include "host/WindowUtilities.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace bridge {

namespace {

// What the page API puts before an unhandled promise rejection.
constexpr const char* kRejectionPrefix = "rejection: ";
constexpr const char* kErrorPrefix = "error:";
// The most of one page log text that is kept.
constexpr size_t kLogTextLimit = 16 * 1024;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string removingAll(std::string text, const std::string& part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

void editingText(const CallPointer& call)
{
    if (auto* sender = call->sender())
        sender->setEditingText(booleanArgument(call->body(), "value").value_or(false));
    call->resolve(true);
}

void state(const CallPointer& call)
{
    if (auto* controller = call->controller()) {
        controller->setPageIsEditing(booleanArgument(call->body(), "editing").value_or(false));
        controller->setPageHasMultipleSelected(booleanArgument(call->body(), "multiple").value_or(false));
    }
    call->resolve(true);
}

void features(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nlohmann::json::array());
        return;
    }
    bool fallback = false;
    if (call->sender() == &controller->webView())
        fallback = controller->isShowingFallback();
    else if (call->sender() == &controller->previewWebView())
        fallback = controller->isShowingPreviewFallback();
    call->resolve(host::appFeatures(controller->folder(), fallback));
}

void target(const CallPointer& call)
{
    auto* controller = call->controller();
    call->resolve(controller ? controller->frontmostAppInfo() : nlohmann::json(nullptr));
}

void cursor(const CallPointer& call)
{
    auto* controller = call->controller();
    call->resolve(host::mouseLocationInWindow(controller ? senderWindow(*call, *controller) : nullptr));
}

void tokens(const CallPointer& call)
{
    auto* controller = call->controller();
    call->resolve(controller ? nlohmann::json(appDesignTokensCSS(*controller)) : nlohmann::json(nullptr));
}

void log(const CallPointer& call)
{
    const auto& body = call->body();
    std::string message;
    if (auto it = body.find("message"); it != body.end() && !it->is_null())
        message = it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // What the page sent goes on to the console, the error list and the
    // usage report: its control characters (a NUL, say) as escapes, its line
    // breaks kept for the lines of a stack.
    message = core::escapingControls(core::cappedText(message, kLogTextLimit), core::LineBreaks::Kept);

    std::string label;
    if (call->page() == SendingPage::Overlay)
        label = "overlay.html";
    else if (call->page() == SendingPage::Preview)
        label = "preview.html";
    core::logLine("HTMLExperience [js" + (label.empty() ? std::string() : " " + label) + "]: " + message);

    auto* controller = call->controller();
    bool pageError = startsWith(message, kErrorPrefix) || startsWith(message, kRejectionPrefix);
    if (!pageError || !controller) {
        call->resolve(true);
        return;
    }
    controller->appendJSError(label.empty() ? message : "[" + label + "] " + message);
    if (!controller->isTesting()) {
        auto& usage = BridgeDispatcher::shared().usage();
        if (usage.appError)
            usage.appError(*controller, "js", "", message);
    }
    if (call->page() == SendingPage::Background) {
        auto what = removingAll(removingAll(message, kRejectionPrefix), "error: ");
        registry::ActivityJournal::shared().appendActivity(*controller, "error",
            "Something went wrong: " + core::escapingControls(what), "brenthaw");
    }
    call->resolve(true);
}

void activity(const CallPointer& call)
{
    static const std::set<std::string> kinds = { "done", "skipped", "error", "info" };
    auto kind = stringArgument(call->body(), "kind").value_or("done");
    if (!kinds.count(kind))
        kind = "done";
    auto text = core::escapingControls(core::cappedText(stringArgument(call->body(), "text").value_or(""), kLogTextLimit));
    if (auto* controller = call->controller())
        registry::ActivityJournal::shared().appendActivity(*controller, kind, text, "app");
    call->resolve(true);
}

void icon(const CallPointer& call)
{
    auto name = stringArgument(call->body(), "name");
    auto url = name ? iconDataURL(*name) : std::nullopt;
    if (url)
        call->resolve(*url);
    else
        call->resolve(nullptr);
}

} // namespace

std::optional<std::string> iconDataURL(const std::string& name)
{
    auto bodies = host::IconSet::shared().iconSVG({ name });
    if (bodies.empty())
        return std::nullopt;
    std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
                           "fill=\"none\" stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
    document += bodies.begin()->second;
    document += "</svg>";
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(document.data()), document.size());
    std::string url = std::string("data:image/svg+xml;base64,") + base64;
    g_free(base64);
    return url;
}

const platform::Window* senderWindow(const BridgeCall& call, const host::HTMLExperienceWindowController& controller)
{
    switch (call.page()) {
    case SendingPage::Main:
        return call.sender() == &controller.webView() ? &controller.window() : nullptr;
    case SendingPage::Preview:
        return &controller.previewPanel().window();
    case SendingPage::Overlay:
        return &controller.overlayPanel().window();
    case SendingPage::Background:
        return &controller.backgroundPanel().window();
    case SendingPage::Surface:
        if (auto* surface = SurfaceRegistry::shared().surfaceForView(controller, call.sender()))
            return &surface->window();
        return nullptr;
    }
    return nullptr;
}

void installPageStateActions(BridgeDispatcher& dispatcher)
{
    using enum DispatchStep;
    constexpr auto allowed = OverlayUse::Allowed;
    dispatcher.addCoreAction("editingText", { EditingText, allowed }, editingText);
    dispatcher.addCoreAction("features", { Features, allowed }, features);
    dispatcher.addCoreAction("target", { Target, allowed }, target);
    dispatcher.addCoreAction("cursor", { Cursor, allowed }, cursor);
    dispatcher.addCoreAction("tokens", { Tokens, allowed }, tokens);
    dispatcher.addCoreAction("icon", { Icon, allowed }, icon);
    dispatcher.addCoreAction("state", { State }, state);
    dispatcher.addCoreAction("log", { Log, allowed }, log);
    dispatcher.addCoreAction("activity", { Activity, allowed }, activity);
}

} // namespace bridge
