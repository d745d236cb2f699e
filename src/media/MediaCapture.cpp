#include "media/MediaCapture.h"

#include "bridge/PermissionAnswers.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"

#include <memory>

namespace media {

namespace {

using Answer = std::function<void(bool)>;

// Asks for each kind after the one before was granted; the first refusal
// ends it, and the kinds after it are never asked.
void requestPermissionsInTurn(std::vector<std::string> kinds, std::size_t next, Answer answer)
{
    if (next == kinds.size()) {
        answer(true);
        return;
    }
    auto kind = kinds[next];
    bridge::requestPermission(core::env(), kind, [kinds = std::move(kinds), next, answer = std::move(answer)](bool granted) mutable {
        if (!granted) {
            answer(false);
            return;
        }
        requestPermissionsInTurn(std::move(kinds), next + 1, std::move(answer));
    });
}

std::string joined(const std::vector<std::string>& kinds)
{
    std::string text;
    for (const auto& kind : kinds)
        text += (text.empty() ? "" : " + ") + kind;
    return text;
}

// The switch of the first kind that is off, if any; logged.
bool switchesOn(const host::HTMLExperienceWindowController& controller, const std::vector<std::string>& kinds)
{
    for (const auto& kind : kinds) {
        if (!controller.hasAccess(kind)) {
            core::logLine("Brenthaw: " + controller.appId() + " asked for the " + kind + " without Access › " + kind);
            return false;
        }
    }
    return true;
}

// Only the app's own page may have what the app's switches allow.
bool showsAppPage(const host::HTMLExperienceWindowController& controller, const host::ZelkWebView& view, const std::vector<std::string>& kinds)
{
    if (controller.isAppPage(view))
        return true;
    core::logLine("Brenthaw: " + controller.appId() + " denied the " + joined(kinds) + " to a page that is not the app's own");
    return false;
}

} // namespace

std::vector<std::string> captureKinds(const CaptureRequest& request)
{
    if (request.camera && !request.microphone)
        return { "camera" };
    if (request.microphone && !request.camera)
        return { "microphone" };
    return { "camera", "microphone" };
}

std::string captureTestLine(const std::vector<std::string>& kinds)
{
    return "getUserMedia " + joined(kinds) + ": refused in a test (no microphone or camera in tests)";
}

void decideCapture(host::HTMLExperienceWindowController& controller, host::ZelkWebView& view, const CaptureRequest& request,
    std::function<void(bool grant)> answer)
{
    auto kinds = captureKinds(request);
    if (controller.isTesting()) {
        controller.appendTestLog(captureTestLine(kinds));
        answer(false);
        return;
    }
    if (!showsAppPage(controller, view, kinds) || !switchesOn(controller, kinds)) {
        answer(false);
        return;
    }
    requestPermissionsInTurn(kinds, 0,
        [weakController = controller.weakPtr(), weakView = view.weakPtr(), kinds, answer = std::move(answer)](bool granted) {
            // While the person answered, the app, its page or its switch may have gone.
            auto* controller = weakController.get();
            auto* view = weakView.get();
            answer(granted && controller && view && showsAppPage(*controller, *view, kinds) && switchesOn(*controller, kinds));
        });
}

void installCaptureDecisions()
{
    host::HostServices::shared().decideCapture = decideCapture;
}

} // namespace media
