#pragma once

#include <filesystem>

namespace platform {

// The person's desktop around the program: its file manager.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Shows the file, selected, in a file-manager window; failures are quiet.
    virtual void revealFile(const std::filesystem::path& file) = 0;
};

} // namespace platform
