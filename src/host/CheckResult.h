#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A page check's answer for the builder.
struct CheckResult {
    bool loaded = false;
    std::vector<std::string> errors;
    std::optional<std::filesystem::path> screenshot;
};

} // namespace host
