#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace test {

// What a command printed on its standard output; "" when it could not run
// or did not end within the limit.
std::string outputOf(std::vector<std::string> arguments, std::chrono::seconds limit = std::chrono::seconds(30));

} // namespace test
