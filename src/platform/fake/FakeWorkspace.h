#pragma once

#include "platform/Workspace.h"

#include <filesystem>
#include <vector>

namespace platform::fake {

class FakeWorkspace final : public Workspace {
public:
    void revealFile(const std::filesystem::path& file) override { revealed.push_back(file); }
    std::vector<std::filesystem::path> revealed;
};

} // namespace platform::fake
