#pragma once

#include <optional>
#include <string>

namespace host {

class HTMLExperienceWindowController;

// The design-token style sheet of an app's pages. This base has none, and no
// tokens are pushed.
class DesignTokenSource {
public:
    virtual ~DesignTokenSource() = default;
    virtual std::optional<std::string> designTokensCSS(const HTMLExperienceWindowController&) const { return std::nullopt; }
};

} // namespace host
