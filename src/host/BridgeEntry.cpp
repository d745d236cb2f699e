#include "host/BridgeEntry.h"

#include "platform/WebView.h"

#include <nlohmann/json.hpp>

namespace host {

void BridgeEntry::receive(HTMLExperienceWindowController&, ZelkWebView&, const nlohmann::json& body,
    std::unique_ptr<platform::ScriptReply> reply)
{
    auto action = body.contains("action") && body["action"].is_string() ? body["action"].get<std::string>() : std::string();
    reply->reject("unknown action: " + action);
}

} // namespace host
