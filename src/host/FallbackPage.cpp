#include "host/FallbackPage.h"

#include "core/Template.h"

namespace host {

namespace {

std::string marker(size_t index)
{
    return "\x01sheet" + std::to_string(index) + "\x01";
}

} // namespace

std::vector<InlineStyleSheet> fallbackStyleSheets(const std::string& designSystemCSS, const std::string& appDesignCSS,
    const std::string& kitCSS)
{
    return {
        { ".support/system.css", designSystemCSS },
        { ".zelk/system.css", designSystemCSS },
        { "design.css", appDesignCSS },
        { ".support/kit.css", kitCSS },
        { ".zelk/kit.css", kitCSS },
    };
}

std::string inlineStyleSheets(const std::string& page, const std::vector<InlineStyleSheet>& sheets)
{
    std::string result = page;
    for (size_t i = 0; i < sheets.size(); ++i)
        core::replaceAll(result, "<link rel=\"stylesheet\" href=\"" + sheets[i].first + "\">", marker(i));
    for (size_t i = 0; i < sheets.size(); ++i)
        core::replaceAll(result, marker(i), "<style>\n" + sheets[i].second + "\n</style>");
    return result;
}

} // namespace host
