#pragma once

#include "builder/ExampleCatalog.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace builder {

// The replies that end a scripted build: "Done!" with how to try the app, or
// what it can't do until its access is allowed; without AI, "Want more?".

// The reply when the person declined access: the example's `withoutAccess`
// ("do its job" without an example), the missing labels and one Settings
// path for each of the example's access kinds that has a label.
std::string declinedReplyText(const std::string& name, const std::optional<CatalogExample>& example,
    const std::vector<std::string>& missingLabels);
// The reply of an app that works: its samples to copy when it has any, else
// its steps to try it, each ending on the open button.
std::string aliveReplyText(const std::string& name, const std::optional<CatalogExample>& example);
// Beside the open button: the open shortcut's label, when there is one.
std::optional<std::string> alsoText(const std::optional<std::string>& openShortcutLabel);

// The ids of the features an app has: each record's "id" that is a text.
std::set<std::string> appFeatureIds(const nlohmann::json& features);
// The suggested ids, in order, that the app lacks and that are built in.
std::vector<std::string> builtInsToOffer(const std::vector<std::string>& suggested, const std::set<std::string>& has,
    const std::map<std::string, nlohmann::json>& builtIns);
// Whether this build sells credits: only with a backend to buy them from.
enum class CreditsSold { No, Yes };
// "Want more?" naming the app, or, with nothing left to offer, the end of
// what's free and the way to more: credits where they are sold, else Claude Code.
std::string wantMoreText(const std::vector<std::string>& offered, const std::string& name, CreditsSold credits);

// The chat page's record of one built-in feature: id, name, chip, suggestion,
// description, icon (with its SVG) and whether the app has it already.
nlohmann::json suggestionChip(const std::string& id, const nlohmann::json& description, const std::set<std::string>& has);

} // namespace builder
