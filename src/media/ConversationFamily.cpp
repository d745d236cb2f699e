#include "media/ConversationFamily.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/PermissionAnswers.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "media/Conversation.h"
#include "media/CurrentConversation.h"
#include "media/MediaFamily.h"
#include "media/MicWatch.h"
#include "media/SpeechDecoder.h"

#include <nlohmann/json.hpp>

namespace media {

namespace {

constexpr const char* kAccessKind = "microphone";

std::string stringField(const nlohmann::json& object, const char* key, const std::string& fallback)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

// A value of another type counts as missing.
bool booleanOption(const nlohmann::json& options, const char* key)
{
    auto found = options.find(key);
    return found != options.end() && found->is_boolean() ? found->get<bool>() : true;
}

nlohmann::json startOptions(const nlohmann::json& body)
{
    auto found = body.find("options");
    return found != body.end() && found->is_object() ? *found : nlohmann::json::object();
}

nlohmann::json conversationTestAnswer(host::HTMLExperienceWindowController& host, const std::string& action, const std::string& op)
{
    if (action == "microphone") {
        host.appendTestLog("microphone.users(): a test gets one made-up call (Zoom)");
        return nlohmann::json::array({ { { "app", "Zoom" }, { "bundleId", "us.zoom.xos" } } });
    }
    auto now = core::env().loop().wallNow();
    auto stamp = [now](int secondsBefore) { return localStamp(now - std::chrono::seconds(secondsBefore)); };
    std::vector<ConversationSegment> segments = {
        { "them", "Then we agree: the proposal on Friday the 31st.", now - std::chrono::seconds(40), now - std::chrono::seconds(36) },
        { "me", "Yes, I'll send it Friday and we meet next week.", now - std::chrono::seconds(35), now - std::chrono::seconds(31) },
    };
    auto segmentsJSON = nlohmann::json::array({ segments[0].json(), segments[1].json() });
    if (op == "start") {
        host.appendTestLog("conversation.start: a test hears nothing (current() and stop() give made-up segments; no `heard` events)");
        return { { "started", stamp(60) } };
    }
    if (op == "stop") {
        host.appendTestLog("conversation.stop: made-up segments");
        return { { "started", stamp(60) }, { "ended", stamp(0) }, { "segments", segmentsJSON },
            { "text", Conversation::transcriptText(segments) } };
    }
    return { { "listening", true }, { "app", host::AppNames(host.appId(), host.folder()).appName() }, { "started", stamp(60) },
        { "segments", segmentsJSON } };
}

void startConversation(const core::WeakPtr<host::HTMLExperienceWindowController>& weakHost, const nlohmann::json& options,
    const bridge::CallPointer& call)
{
    // The app went away while the person answered: nobody to answer.
    auto* host = weakHost.get();
    if (!host)
        return;
    bool microphone = booleanOption(options, "microphone");
    bool system = booleanOption(options, "system");
    auto language = stringField(options, "language", host::AppNames(host->appId(), host->folder()).appLanguage());
    auto& slot = CurrentConversation::shared();
    if (auto running = slot.get()) {
        call->refuse(running->appId() == host->appId() ? "already listening: stop() first"
                                                       : running->appName() + " is listening: one conversation at a time");
        return;
    }
    if (!microphone && !system) {
        call->refuse("start({microphone, system}): at least one");
        return;
    }
    auto session = std::make_shared<Conversation>(core::env().loop(), host->appId(), host::AppNames(host->appId(), host->folder()).appName());
    slot.set(session);
    session->conversationCore().onSegment = [weakHost](const ConversationSegment& segment) {
        if (auto* host = weakHost.get())
            host->sendAppEvent("heard", segment.json());
    };
    session->start(microphone, system, language, *host, bridge::BridgeCall::replyFor(call));
}

void handleConversation(host::HTMLExperienceWindowController& host, const std::string& op, const bridge::CallPointer& call)
{
    if (!SpeechDecoder::isInstalled()) {
        call->refuse("listening to a conversation needs the speech model installed on this computer");
        return;
    }
    std::shared_ptr<Conversation> own;
    if (auto running = CurrentConversation::shared().get(); running && running->appId() == host.appId())
        own = running;
    if (op == "start") {
        auto options = startOptions(call->body());
        // This computer's sound is the far side of a call: recording it asks
        // as the microphone does. Recording nothing asks nothing.
        bool recordsAnything = booleanOption(options, "microphone") || booleanOption(options, "system");
        if (!recordsAnything || bridge::permissionStatus(kAccessKind) == bridge::PermissionState::Allowed) {
            startConversation(host.weakPtr(), options, call);
            return;
        }
        bridge::requestPermission(core::env(), kAccessKind, [call, weakHost = host.weakPtr(), options](bool granted) {
            if (!granted) {
                call->refuse(bridge::permissionDeniedText(core::env(), kAccessKind));
                return;
            }
            startConversation(weakHost, options, call);
        });
        return;
    }
    if (op == "current") {
        call->resolve(own ? own->snapshot() : nlohmann::json { { "listening", false }, { "segments", nlohmann::json::array() } });
        return;
    }
    if (op == "stop") {
        if (!own) {
            call->refuse("not listening");
            return;
        }
        own->stop("stopped", &host, bridge::BridgeCall::replyFor(call));
        return;
    }
    call->refuse("conversation: start({microphone, system, language}), current() or stop()");
}

// Switching an app off ends its conversation.
class ConversationOffSwitch final : public host::AppLifecycleObserver {
public:
    explicit ConversationOffSwitch(core::Environment& environment)
        : m_services(environment.shared<host::HostServices>())
    {
        m_services.addObserver(*this);
    }
    ~ConversationOffSwitch() override { m_services.removeObserver(*this); }
    ConversationOffSwitch(const ConversationOffSwitch&) = delete;
    ConversationOffSwitch& operator=(const ConversationOffSwitch&) = delete;

    void appTurnedOff(host::HTMLExperienceWindowController& controller) override { stopAppConversation(controller, "off"); }

private:
    host::HostServices& m_services;
};

} // namespace

bool handleConversationCall(const bridge::CallPointer& call)
{
    const auto& action = call->action();
    auto* host = call->controller();
    if ((action != "conversation" && action != "microphone") || !host)
        return false;
    auto op = stringField(call->body(), "op", "");
    if (!host->hasAccess(kAccessKind)) {
        call->refuse(accessOffSentence(kAccessKind));
        return true;
    }
    if (host->isTesting()) {
        call->resolve(conversationTestAnswer(*host, action, op));
        return true;
    }
    if (action == "microphone") {
        auto& watch = MicWatch::shared();
        watch.startMicWatch();
        if (op != "users") {
            call->refuse("microphone.users()");
            return true;
        }
        call->resolve(MicWatch::usersJSON(watch.appsUsingInput()));
        return true;
    }
    handleConversation(*host, op, call);
    return true;
}

void stopAppConversation(host::HTMLExperienceWindowController& host, const std::string& reason)
{
    auto running = CurrentConversation::shared().get();
    if (!running || running->appId() != host.appId() || running->isStopped())
        return;
    running->stop(reason, &host, nullptr);
}

void installConversationFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.addAskedService(bridge::DispatchStep::Conversation, handleConversationCall);
    core::env().shared<ConversationOffSwitch>();
    bridge::ZelkAIFoundations::shared().addStartStep([] { MicWatch::shared().startMicWatch(); });
}

} // namespace media
