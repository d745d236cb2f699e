#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

// A style sheet that a fallback page gets inline: the href its link names and
// the sheet's text.
using InlineStyleSheet = std::pair<std::string, std::string>;

// The five sheets, in order: ".support/system.css" and ".zelk/system.css" (the
// design system), "design.css" (the app kind's default design), then
// ".support/kit.css" and ".zelk/kit.css".
std::vector<InlineStyleSheet> fallbackStyleSheets(const std::string& designSystemCSS, const std::string& appDesignCSS,
    const std::string& kitCSS);

// Replaces each link tag written exactly as <link rel="stylesheet" href="HREF">
// by a style element holding that sheet. Inserted text is never matched again.
std::string inlineStyleSheets(const std::string& page, const std::vector<InlineStyleSheet>& sheets);

} // namespace host
