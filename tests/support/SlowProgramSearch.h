#pragma once

#include "core/Process.h"

#include <cstdlib>
#include <map>
#include <string>

namespace test {

// While it lives, this process's PATH leads through 300,000 missing folders
// before the one it had: a program started by its name takes a while to be
// found. Children given `childEnvironment` get the PATH it had.
class SlowProgramSearch {
public:
    SlowProgramSearch()
    {
        const char* inherited = std::getenv("PATH");
        m_kept = inherited ? inherited : "/usr/bin:/bin";
        m_childEnvironment = core::processEnvironment();
        m_childEnvironment["PATH"] = m_kept;
        std::string path;
        for (int i = 0; i < 300000; ++i)
            path += "/nonexistent/" + std::to_string(i) + ":";
        ::setenv("PATH", (path + m_kept).c_str(), 1);
    }
    ~SlowProgramSearch() { ::setenv("PATH", m_kept.c_str(), 1); }
    SlowProgramSearch(const SlowProgramSearch&) = delete;
    SlowProgramSearch& operator=(const SlowProgramSearch&) = delete;

    const std::map<std::string, std::string>& childEnvironment() const { return m_childEnvironment; }

private:
    std::string m_kept;
    std::map<std::string, std::string> m_childEnvironment;
};

} // namespace test
