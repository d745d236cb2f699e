#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace builder {

// The engines an app's AI can run on here, each {id, label, sub, usable}, in
// the order claude, credits, api. There is no on-device model on this system.
nlohmann::json aiEngineChoices(const std::string& displayName);

// The one-time notice of the engine that answers an app's AI: nothing when
// the app may not use AI, its manifest says nothing of "ai", or it was sent
// already; otherwise the app's "aiNoticed" setting is written first.
std::optional<nlohmann::json> aiNoticeData(host::HTMLExperienceWindowController& app, const std::string& displayName);

} // namespace builder
