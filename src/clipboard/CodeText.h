#pragma once

#include <string>

namespace clipboard {

// Whether a text looks like program code: it holds one of the usual keywords,
// markup or operators, or a line indented by two spaces or a tab.
bool isCode(const std::string& text);

} // namespace clipboard
