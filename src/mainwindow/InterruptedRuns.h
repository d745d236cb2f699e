#pragma once

#include <filesystem>

namespace mainwindow {

// A start after the program died while the builder worked on a request: for
// each project (or app outside every project) in `experiencesFolder` whose
// run files still hold the request's record, what its agent left running is
// ended, the files left uncommitted go back to the last version (nothing
// checked them), and the chat notes the request as interrupted and tells the
// person. Runs before anything else reads those folders.
void endInterruptedRuns(const std::filesystem::path& experiencesFolder);

} // namespace mainwindow
