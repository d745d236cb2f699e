#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace host {

// The builder's brief about one kind of app: twelve texts, each filling the
// placeholder of its own name in the agent's instruction file ("{{what}}",
// "{{defaultBehavior}}", …). An empty text removes its placeholder. A text
// may hold "{{brand}}" and "{{api}}", which the builder fills afterwards.
struct AppGuide {
    std::string what;
    std::string defaultBehavior;
    std::string featureHooks;
    std::string testData;
    std::string dataRule;
    std::string apiRows;
    std::string mainEvents;
    std::string previewEvents;
    std::string overlayEvents;
    std::string keyboard;
    std::string storeNote;
    std::string extra;

    using Field = std::string AppGuide::*;
    // Every field with its name, in the fixed order above.
    static const std::array<std::pair<std::string_view, Field>, 12>& fields();

    // The guide of a built-in kind ("clipboard", "notes", "anything"), read
    // from the embedded guide texts; a kind without texts gets empty fields.
    static AppGuide ofKind(std::string_view kindId);

    bool operator==(const AppGuide&) const = default;
};

} // namespace host
