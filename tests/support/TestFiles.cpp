#include "support/TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace test {

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.close();
    if (!stream)
        ADD_FAILURE() << "could not write " << path;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return "<unreadable>";
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

} // namespace test
