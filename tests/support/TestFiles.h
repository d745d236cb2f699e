#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace test {

// Writes `text` to `path` as it is, making the folders on the way; a failure
// fails the test.
void writeFile(const std::filesystem::path& path, std::string_view text);
// The file's bytes, or "<unreadable>".
std::string readFile(const std::filesystem::path& path);

} // namespace test
