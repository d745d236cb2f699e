#include "builder/BuildDoneReplies.h"

#include "builder/ExampleBuilds.h"
#include "host/IconSet.h"
#include "registry/AccessKinds.h"

#include <nlohmann/json.hpp>

namespace builder {

namespace {

using nlohmann::json;

// The member when it is a text; else the fallback, itself a value as stored.
json stringOr(const json& description, const char* key, json fallback)
{
    if (description.is_object())
        if (auto found = description.find(key); found != description.end() && found->is_string())
            return *found;
    return fallback;
}

// The member as stored when present; else the fallback.
json storedOr(const json& description, const char* key, json fallback)
{
    if (description.is_object())
        if (auto found = description.find(key); found != description.end() && !found->is_null())
            return *found;
    return fallback;
}

} // namespace

std::string declinedReplyText(const std::string& name, const std::optional<CatalogExample>& example,
    const std::vector<std::string>& missingLabels)
{
    std::string paths;
    if (example)
        for (const auto& kind : example->access)
            if (auto label = registry::AccessKinds::label(kind))
                paths += (paths.empty() ? "" : " and ") + std::string("**Settings \u2192 Access \u2192 ") + *label + " \u2192 On**";
    return "Done! I built **" + name + "**, but it can't " + (example ? example->withoutAccess : std::string("do its job"))
        + " until you allow " + joinNamesWithAnd(missingLabels) + ": " + paths + ".\n\nClick **Open** below to see it.";
}

std::string aliveReplyText(const std::string& name, const std::optional<CatalogExample>& example)
{
    auto text = "Done! **" + name + "** is alive. ";
    if (example && !example->samples.empty()) {
        auto count = example->samples.size();
        auto these = count == 1 ? std::string("this") : "these " + (count == 3 ? std::string("three") : std::to_string(count));
        text += "Try it now in 2 steps:\n\n1. Copy " + these + ":\n\n";
        for (size_t i = 0; i < count; ++i)
            text += (i > 0 ? "\n" : "") + std::string("- ") + example->samples[i].first + ": [[copy:" + example->samples[i].second + "]]";
        return text + "\n\n2. Click this button:";
    }
    auto steps = example ? example->tryIt : std::vector<std::string> {};
    steps.push_back("Click this button:");
    if (steps.size() == 1)
        return text + "Try it now:";
    text += "Try it now in " + std::to_string(steps.size()) + " steps:\n";
    for (size_t i = 0; i < steps.size(); ++i)
        text += (i > 0 ? "\n" : "") + std::to_string(i + 1) + ". " + steps[i];
    return text;
}

std::optional<std::string> alsoText(const std::optional<std::string>& openShortcutLabel)
{
    if (!openShortcutLabel)
        return std::nullopt;
    return "You can also open it with " + *openShortcutLabel;
}

std::set<std::string> appFeatureIds(const nlohmann::json& features)
{
    std::set<std::string> ids;
    if (!features.is_array())
        return ids;
    for (const auto& feature : features)
        if (feature.is_object())
            if (auto id = feature.find("id"); id != feature.end() && id->is_string())
                ids.insert(id->get<std::string>());
    return ids;
}

std::vector<std::string> builtInsToOffer(const std::vector<std::string>& suggested, const std::set<std::string>& has,
    const std::map<std::string, nlohmann::json>& builtIns)
{
    std::vector<std::string> offered;
    for (const auto& id : suggested)
        if (!has.contains(id) && builtIns.contains(id))
            offered.push_back(id);
    return offered;
}

std::string wantMoreText(const std::vector<std::string>& offered, const std::string& name, CreditsSold credits)
{
    if (offered.empty() && credits == CreditsSold::Yes)
        return "That's everything I can make without credits. Add credits to ask for your own features and apps, "
               "or pick another free app from **+ New**.";
    if (offered.empty())
        return "That's everything I can make without AI. Install Claude Code to ask for your own features and apps, "
               "or pick another free app from **+ New**.";
    return "Want more? Pick one of the suggestions below and I'll add it to **" + name + "**.";
}

nlohmann::json suggestionChip(const std::string& id, const nlohmann::json& description, const std::set<std::string>& has)
{
    auto name = storedOr(description, "name", id);
    auto icon = stringOr(description, "icon", "puzzle").get<std::string>();
    auto svg = host::IconSet::shared().iconSVG({ icon });
    return json {
        { "id", id },
        { "name", name },
        { "chip", storedOr(description, "chip", name) },
        { "suggestion", storedOr(description, "suggestion", name) },
        { "description", storedOr(description, "description", "") },
        { "icon", icon },
        { "svg", svg.contains(icon) ? svg.at(icon) : std::string() },
        { "added", has.contains(id) },
    };
}

} // namespace builder
