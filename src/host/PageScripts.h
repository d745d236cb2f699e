#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace host {

// The scripts injected into app pages and the scripts that send them events.

// The field of every page message that carries the page key.
inline constexpr const char* kPageKeyField = "__zelkKey";

// 32 random bytes in hex from the system's generator; empty when it fails
// (a view with an empty key accepts no message).
std::string newPageKey();

// Every frame: browser storage throws a sentence naming the program and the
// API's setData call; cookies read empty; window.name is emptied.
std::string storageLockScript();
// Main frame: design icons of the page resolved through the host.
std::string iconScript(std::string_view pageKey);
// Main frame: the page API object `window.zelk`.
std::string bridgeScript(std::string_view pageKey);

// Dispatches the DOM event "zelk:<name>" with the detail. The name and the
// detail enter the script as JSON texts; a detail that JSON cannot hold (such
// as text that is not UTF-8) goes as null, and so does no detail.
std::string pageEventScript(const std::string& name);
std::string pageEventScript(const std::string& name, const nlohmann::json& detail);

// Hands the design-token style sheet to the page's token setter, when it has one.
std::string tokensScript(const std::string& css);

} // namespace host
