#pragma once

#include <set>
#include <sys/types.h>

namespace test {

// The WebKit web processes running below this process (at any depth).
std::set<pid_t> webProcesses();

} // namespace test
