#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class WebView;
}

namespace mainwindow {

// A value as compact JSON text for the program's own pages, with every "<"
// written \u003c so that the text may also stand inside a <script> element.
// Nothing when the value holds text that is not valid UTF-8.
std::optional<std::string> pageJSON(const nlohmann::json& value);

// "<object>.<method>(...<arguments as a JSON array>)": the page function gets
// the array's members as its arguments. Nothing when the arguments are no
// array or cannot be written (see pageJSON).
std::optional<std::string> pageCallScript(std::string_view object, std::string_view method, const nlohmann::json& arguments);

// Hands each message the page posts under `name` to `heard` as JSON; the page
// is never answered (its promise settles with nothing) and a body that is no
// JSON is dropped.
void listenToPage(platform::WebView& view, const std::string& name, std::function<void(const nlohmann::json&)> heard);

} // namespace mainwindow
