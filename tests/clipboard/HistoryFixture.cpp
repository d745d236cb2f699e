#include "clipboard/HistoryFixture.h"

#include "core/Identity.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace test {

std::string sqlite3(const std::filesystem::path& file, const std::string& sql)
{
    auto script = std::filesystem::path(file).concat(".sql");
    writeFile(script, sql + "\n");
    auto command = "sqlite3 -batch '" + file.string() + "' < '" + script.string() + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "could not run sqlite3";
        return output;
    }
    std::array<char, 4096> buffer;
    while (size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), read);
    int status = pclose(pipe);
    std::filesystem::remove(script);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 failed on " << sql << ": " << output;
    return output;
}

std::filesystem::path HistoryFixture::dataFolder() const
{
    return env.paths.dataHome / core::Identity(env.info).dataFolderName();
}

} // namespace test
