#include "core/Template.h"

namespace core {

std::string fillTemplate(std::string_view text, const std::map<std::string, std::string>& values)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find("{{", pos);
        if (open == std::string_view::npos)
            break;
        size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(pos, open - pos));
        auto name = std::string(text.substr(open + 2, close - open - 2));
        auto it = values.find(name);
        if (it != values.end()) {
            out += it->second;
            pos = close + 2;
        } else {
            out += "{{";
            pos = open + 2;
        }
    }
    out.append(text.substr(pos));
    return out;
}

void replaceAll(std::string& text, std::string_view marker, std::string_view replacement)
{
    if (marker.empty())
        return;
    size_t at = 0;
    while ((at = text.find(marker, at)) != std::string::npos) {
        text.replace(at, marker.size(), replacement);
        at += replacement.size();
    }
}

} // namespace core
