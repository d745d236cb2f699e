#include "support/MappedLibraries.h"

#include "core/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace test {

namespace {

// Whether a line holds a path whose last part starts with `name`.
bool namesLibrary(const std::string& line, const std::string& name)
{
    for (auto at = line.find(name); at != std::string::npos; at = line.find(name, at + 1))
        if (at == 0 || line[at - 1] == '/' || line[at - 1] == ' ' || line[at - 1] == '\t')
            return true;
    return false;
}

} // namespace

bool mappedAtStart(const std::string& name)
{
    core::ProcessOptions ldd;
    ldd.arguments = { "ldd", std::filesystem::read_symlink("/proc/self/exe").string() };
    auto ran = core::runProcess(ldd);
    EXPECT_TRUE(ran.has_value() && ran.value().succeeded()) << "ldd failed";
    if (!ran.has_value())
        return false;
    std::istringstream lines(ran.value().standardOutput);
    for (std::string line; std::getline(lines, line);)
        if (namesLibrary(line, name))
            return true;
    return false;
}

bool mappedNow(const std::string& name)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (namesLibrary(line, name))
            return true;
    return false;
}

} // namespace test
