#pragma once

#include <string>
#include <vector>

namespace test {

// How many processes of the group have not ended. Zombies count as ended:
// who reaps an orphan is up to the machine.
int livingMembers(int processGroup);
// Whether the process has not ended (a zombie has).
bool isLiving(int pid);

// The living processes whose command line, its arguments joined by blanks, is `commandLine`.
std::vector<int> processesRunning(const std::string& commandLine);

} // namespace test
