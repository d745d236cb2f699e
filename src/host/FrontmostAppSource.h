#pragma once

#include <optional>
#include <string>

namespace host {

// The name of the program in front of all others. This base knows none.
class FrontmostAppSource {
public:
    virtual ~FrontmostAppSource() = default;
    virtual std::optional<std::string> frontmostAppName() const { return std::nullopt; }
};

} // namespace host
