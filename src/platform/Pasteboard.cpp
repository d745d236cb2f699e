#include "platform/Pasteboard.h"

#include <algorithm>
#include <cctype>

namespace platform {

bool isConcealedType(const std::string& type)
{
    std::string lower = type;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("concealed") != std::string::npos || type == "x-kde-passwordManagerHint";
}

bool isFilesType(const std::string& type)
{
    return type == "text/uri-list" || type == "x-special/gnome-copied-files";
}

bool isImageType(const std::string& type)
{
    return type.rfind("image/", 0) == 0;
}

bool anyType(const std::vector<std::string>& types, bool (*test)(const std::string&))
{
    return std::any_of(types.begin(), types.end(), test);
}

} // namespace platform
