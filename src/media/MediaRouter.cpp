#include "media/MediaRouter.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Log.h"
#include "media/Calendar.h"
#include "media/Contacts.h"
#include "media/FileTranscription.h"
#include "media/Listener.h"
#include "media/LocationAsk.h"
#include "media/Reminders.h"
#include "platform/Platform.h"
#include "media/Voice.h"

#include <nlohmann/json.hpp>

namespace media {

MediaRouter::MediaRouter(core::Environment&)
{
    // Speech is this computer's own voice, shared by all apps.
    addFamily("speak", [](host::HTMLExperienceWindowController&, const std::string&, const nlohmann::json& args, host::BridgeReply reply) {
        Voice::shared().handleSpeakCall(args, std::move(reply));
    });
    addFamily("voices", [](host::HTMLExperienceWindowController&, const std::string&, const nlohmann::json&, host::BridgeReply reply) {
        Voice::shared().voiceList(std::move(reply));
    });
    addFamily("calendar", [](host::HTMLExperienceWindowController&, const std::string& op, const nlohmann::json& args, host::BridgeReply reply) {
        auto& environment = core::env();
        handleCalendarCall(environment.platform().calendarStore(), op, args, std::move(reply), environment.loop().wallNow());
    });
    // One dictation at a time for the whole program; transcriptions side by side.
    addFamily("listen", [](host::HTMLExperienceWindowController& controller, const std::string& op, const nlohmann::json& args, host::BridgeReply reply) {
        Listener::shared().handleListenCall(controller, op, args, std::move(reply));
    });
    addFamily("transcribe", [](host::HTMLExperienceWindowController& controller, const std::string&, const nlohmann::json& args, host::BridgeReply reply) {
        handleTranscribeCall(controller, args, std::move(reply));
    });
    addFamily("contacts", [](host::HTMLExperienceWindowController&, const std::string&, const nlohmann::json& args, host::BridgeReply reply) {
        auto* store = Contacts::shared().store();
        if (!store) {
            std::string error = "this computer has no address book service";
            reply(nullptr, &error);
            return;
        }
        searchContacts(*store, args, std::move(reply));
    });
    // One fix of the desktop's location service answers every app waiting for it.
    addFamily("location", [](host::HTMLExperienceWindowController&, const std::string&, const nlohmann::json&, host::BridgeReply reply) {
        handleLocationCall(std::move(reply));
    });
    addFamily("reminders", [](host::HTMLExperienceWindowController&, const std::string& op, const nlohmann::json& args, host::BridgeReply reply) {
        handleRemindersCall(core::env().platform().calendarStore(), op, args, std::move(reply));
    });
}

MediaRouter& MediaRouter::shared()
{
    return core::env().shared<MediaRouter>();
}

bool MediaRouter::addFamily(const std::string& kind, Family family)
{
    if (!m_families.emplace(kind, std::move(family)).second) {
        core::logLine("Brenthaw: the family of " + kind + " is there already");
        return false;
    }
    return true;
}

void MediaRouter::routeMediaCall(host::HTMLExperienceWindowController& controller, const std::string& kind, const std::string& op,
    const nlohmann::json& args, host::BridgeReply reply)
{
    auto family = m_families.find(kind);
    if (family == m_families.end()) {
        std::string error = "unknown " + kind;
        reply(nullptr, &error);
        return;
    }
    family->second(controller, op, args, std::move(reply));
}

} // namespace media
