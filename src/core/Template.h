#pragma once

#include <map>
#include <string>
#include <string_view>

namespace core {

// Replaces each "{{name}}" whose name is in `values`; other text, unknown
// placeholders included, stays as it is. Values are not scanned again.
std::string fillTemplate(std::string_view text, const std::map<std::string, std::string>& values);

// Replaces every `marker` in `text`; the replacements are not scanned again.
// An empty marker replaces nothing.
void replaceAll(std::string& text, std::string_view marker, std::string_view replacement);

} // namespace core
