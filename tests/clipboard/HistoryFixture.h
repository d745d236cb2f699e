#pragma once

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace test {

// What the sqlite3 command prints for `sql` run on `file`, as another program
// sees the file; a failure to run it fails the test.
std::string sqlite3(const std::filesystem::path& file, const std::string& sql);

// A fresh environment whose data folder holds no history yet.
struct HistoryFixture : testing::Test {
    std::filesystem::path dataFolder() const;
    std::filesystem::path historyFile() const { return dataFolder() / "history.db"; }

    TestEnvironment env;
    LogCapture log;
};

} // namespace test
