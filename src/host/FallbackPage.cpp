#include "host/FallbackPage.h"

namespace host {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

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
        replaceAll(result, "<link rel=\"stylesheet\" href=\"" + sheets[i].first + "\">", marker(i));
    for (size_t i = 0; i < sheets.size(); ++i)
        replaceAll(result, marker(i), "<style>\n" + sheets[i].second + "\n</style>");
    return result;
}

} // namespace host
