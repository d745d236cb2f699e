#include "media/MediaFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/PermissionAnswers.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "media/LocationAsk.h"
#include "media/MacDataTestAnswers.h"
#include "media/MediaCapture.h"
#include "media/MediaRouter.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <map>
#include <vector>

namespace media {

namespace {

constexpr const char* kNoCaptureInTests = "no microphone or camera in a test: the person tries it for real";
constexpr const char* kNoCamera = "this computer has no camera";

// The actions the gate takes, with their access kind ("" for none).
const std::map<std::string, std::string>& gatedActions()
{
    static const std::map<std::string, std::string> actions = {
        { "calendar", "calendar" },
        { "reminders", "reminders" },
        { "contacts", "contacts" },
        { "location", "location" },
        { "listen", "microphone" },
        { "transcribe", "microphone" },
        { "speak", "" },
        { "voices", "" },
        { "mediaCheck", "" },
    };
    return actions;
}

bool isTrue(const nlohmann::json& body, const char* key)
{
    auto value = body.find(key);
    return value != body.end() && value->is_boolean() && value->get<bool>();
}

// getUserMedia's own check: the switches, then the computer's refusals, then
// its devices: a camera wanted where there is none is {missing: sentence},
// which the page turns into the web's NotFoundError at once. It never asks
// anybody: the capture request that follows does.
void mediaCheck(const bridge::CallPointer& call, host::HTMLExperienceWindowController& controller)
{
    CaptureRequest wanted;
    wanted.camera = isTrue(call->body(), "video");
    wanted.microphone = isTrue(call->body(), "audio");
    std::vector<std::string> kinds;
    if (wanted.camera)
        kinds.push_back("camera");
    if (wanted.microphone)
        kinds.push_back("microphone");
    for (const auto& kind : kinds) {
        if (!controller.hasAccess(kind)) {
            call->refuse(accessOffSentence(kind));
            return;
        }
    }
    if (controller.isTesting()) {
        controller.appendTestLog(captureTestLine(kinds));
        call->refuse(kNoCaptureInTests);
        return;
    }
    for (const auto& kind : kinds) {
        if (bridge::permissionStatus(kind) == bridge::PermissionState::Refused) {
            call->refuse(bridge::permissionDeniedText(core::env(), kind));
            return;
        }
    }
    if (!wanted.camera) {
        call->resolve(true);
        return;
    }
    core::env().platform().permissions().checkDevices("camera", [call](platform::DeviceAccess access) {
        switch (access) {
        case platform::DeviceAccess::Refused:
            call->refuse(bridge::permissionDeniedText(core::env(), "camera"));
            return;
        case platform::DeviceAccess::Missing:
            call->resolve({ { "missing", kNoCamera } });
            return;
        case platform::DeviceAccess::Usable:
            break;
        }
        call->resolve(true);
    });
}

void route(host::HTMLExperienceWindowController& controller, const bridge::CallPointer& call, const std::string& op)
{
    MediaRouter::shared().routeMediaCall(controller, call->action(), op, call->body(), bridge::BridgeCall::replyFor(call));
}

} // namespace

std::optional<std::string> mediaAccessKind(const std::string& action)
{
    auto found = gatedActions().find(action);
    if (found == gatedActions().end() || found->second.empty())
        return std::nullopt;
    return found->second;
}

std::string accessOffSentence(const std::string& kind)
{
    return kind + " is off for this app: ask with `ACCESS: " + kind + " — why`";
}

bool handleMediaCall(const bridge::CallPointer& call)
{
    auto* controller = call->controller();
    const auto& action = call->action();
    if (!controller || !gatedActions().count(action))
        return false;
    if (action == "mediaCheck") {
        mediaCheck(call, *controller);
        return true;
    }
    const auto& body = call->body();
    auto opField = body.find("op");
    std::string op = opField != body.end() && opField->is_string() ? opField->get<std::string>() : "";
    auto kind = mediaAccessKind(action);

    // The switch first: an app whose switch is off never makes the computer ask.
    if (kind && !controller->hasAccess(*kind)) {
        call->refuse(accessOffSentence(*kind));
        return true;
    }
    if (kind && !controller->isTesting() && bridge::permissionStatus(*kind) == bridge::PermissionState::Refused) {
        call->refuse(bridge::permissionDeniedText(core::env(), *kind));
        return true;
    }
    if (controller->isTesting()) {
        auto madeUp = macDataTestAnswer(action, op, body, [controller](const std::string& line) { controller->appendTestLog(line); });
        if (madeUp) {
            call->resolve(*madeUp);
            return true;
        }
    }
    if (!kind || bridge::permissionStatus(*kind) != bridge::PermissionState::NotAsked) {
        route(*controller, call, op);
        return true;
    }
    bridge::requestPermission(core::env(), *kind, [call, weak = controller->weakPtr(), op, kind = *kind](bool granted) {
        if (!granted) {
            call->refuse(bridge::permissionDeniedText(core::env(), kind));
            return;
        }
        // An app that went away while the person answered gets nothing.
        if (auto* controller = weak.get())
            route(*controller, call, op);
    });
    return true;
}

void installMediaFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.addAskedService(bridge::DispatchStep::Media, handleMediaCall);
    bridge::setLocationPermissionAsker(core::env(), &LocationAsk::shared());
}

} // namespace media
