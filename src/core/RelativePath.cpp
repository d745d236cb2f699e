#include "core/RelativePath.h"

namespace core {

std::optional<std::filesystem::path> pathInsideFolder(const std::string& path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    std::filesystem::path result;
    size_t start = 0;
    while (true) {
        auto end = path.find('/', start);
        auto segment = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        result /= segment;
        if (end == std::string::npos)
            return result;
        start = end + 1;
    }
}

} // namespace core
