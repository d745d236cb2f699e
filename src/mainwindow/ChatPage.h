#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

// The icons the chat page draws from the start, in the page's order (some repeat).
const std::vector<std::string>& chatIconNames();

// The design tokens and shared components every page of the program's own
// inserts at its "/*ZELKAI*/" marker.
std::string_view primitivesStylesheet();

// The chat page, filled afresh from its template for every load: the display
// name, URL scheme, page API name and appearance, then the stylesheet and the
// icon table. `dark` starts the page in the dark look.
std::string chatPageHTML(bool dark);

// The same filling for any template of the program's own pages.
std::string fillPageTemplate(std::string_view pageTemplate, bool dark, const std::vector<std::string>& iconNames);

} // namespace mainwindow
