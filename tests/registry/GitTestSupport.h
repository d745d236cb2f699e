#pragma once

#include "core/Process.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace test {

// Keeps the person's and the system's git settings out of a test; HOME is already temporary.
inline void isolateGit(ScopedTempHome& home)
{
    home.setVariable("GIT_CONFIG_NOSYSTEM", "1");
    home.setVariable("GIT_CONFIG_GLOBAL", (home.home() / ".gitconfig").string());
    for (const char* name : { "GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CEILING_DIRECTORIES" })
        home.setVariable(name, std::nullopt);
}

// Git as a person would run it, straight and with hooks allowed; the output on success.
inline std::string personGit(const std::filesystem::path& folder, std::vector<std::string> arguments,
    std::map<std::string, std::string> environment = {})
{
    core::ProcessOptions options;
    options.arguments = { "/usr/bin/git", "-c", "user.name=Person", "-c", "user.email=person@example.com", "-c",
        "init.defaultBranch=main" };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = folder;
    options.environmentOverrides = std::move(environment);
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value());
    if (!result.has_value())
        return {};
    EXPECT_EQ(result.value().exitCode, 0) << result.value().standardError;
    return result.value().standardOutput;
}

inline int commitCount(const std::filesystem::path& folder)
{
    return std::stoi(personGit(folder, { "rev-list", "--count", "--all" }));
}

// An executable shell script that writes the given file when it runs.
inline void writeMarkerScript(const std::filesystem::path& script, const std::filesystem::path& marker)
{
    writeFile(script, "#!/bin/sh\necho ran >> '" + marker.string() + "'\nexit 0\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

} // namespace test
