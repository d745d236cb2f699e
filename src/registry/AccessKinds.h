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
    // The label inside a sentence: lower-cased, except "AI"; a kind without
    // a row gives the kind itself.
    static std::string accessLabel(const std::string& kind);
    // "**Label**" for a Markdown reply; nothing for a kind without a row.
    static std::optional<std::string> boldLabel(const std::string& kind);
};

} // namespace registry
