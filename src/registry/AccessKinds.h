#pragma once

#include <optional>
#include <string>
#include <vector>

namespace registry {

// The kinds of access an app can be granted, each with the label shown for it.
class AccessKinds {
public:
    struct Entry {
        std::string kind;
        std::string label;
    };

    // All kinds, in their fixed order.
    static const std::vector<Entry>& all();
    static bool isAccessKind(const std::string& kind);
    static std::optional<std::string> label(const std::string& kind);
};

} // namespace registry
