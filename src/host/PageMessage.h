#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace host {

// The body of a page message, from the JSON text the web view hands over.
// A lone UTF-16 surrogate in a string (JSON can escape one, UTF-8 cannot
// hold it) reads as U+FFFD. Not JSON: a discarded value.
nlohmann::json parsePageMessage(std::string_view bodyJSON);

// The JSON text with every "\uXXXX" escape of a lone surrogate made "\ufffd";
// escaped pairs and everything else stay as they are.
std::string replacingLoneSurrogates(std::string_view jsonText);

} // namespace host
