#include "mainwindow/NewAppView.h"

#include "host/AccessSwitches.h"
#include "host/ExperienceSettings.h"
#include "host/IconSet.h"
#include "registry/AccessKinds.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr const char* kNotesPrompt
    = "Make me a notes app in a normal window.\n\n- On the left, my notes, the ones I changed last first. Each shows its title (or its "
      "first line) and when I edited it.\n- Above them, a search field that filters them by title and text as I type, and a button "
      "for a new note (also Ctrl+N).\n- On the right, the note I pick: its title and its text, saved on its own as I type, with when "
      "I last edited it and a button to delete it.\n\nWhen there are no notes yet, it says so, with a button to write the first one.";

std::string iconBody(const std::string& name)
{
    auto bodies = host::IconSet::shared().iconSVG({ name });
    auto found = bodies.find(name);
    return found == bodies.end() ? std::string() : found->second;
}

} // namespace

std::string lowerFirst(std::string text)
{
    auto first = registry::UnicodeText::prefix(text, 1);
    return registry::UnicodeText::lowercased(first) + text.substr(first.size());
}

std::string kindPrompt(const registry::ZelkAIApps::Kind& kind)
{
    if (kind.id == "notes")
        return kNotesPrompt;
    return "Make me a " + kind.name + " app: " + lowerFirst(kind.pitch);
}

const registry::ZelkAIApps::Kind* builtInKind(const builder::CatalogKind& kind)
{
    for (const auto& known : registry::ZelkAIApps::kinds())
        if (known.id == kind.id)
            return &known;
    return nullptr;
}

json galleryItemJSON(const builder::CatalogItem& item)
{
    if (const auto* example = std::get_if<builder::CatalogExample>(&item.value))
        return { { "ref", example->id }, { "name", example->name }, { "pitch", example->pitch }, { "tag", example->tag },
            { "prompt", example->prompt }, { "badge", example->badge ? json(*example->badge) : json(nullptr) },
            { "svg", iconBody(example->icon) } };
    const auto& pick = std::get<builder::CatalogKind>(item.value);
    const auto* kind = builtInKind(pick);
    if (!kind)
        return { { "ref", "kind:" + pick.id }, { "name", pick.name }, { "pitch", "" }, { "tag", "Pop-up" }, { "prompt", "" }, { "svg", "" } };
    return { { "ref", "kind:" + kind->id }, { "name", kind->name }, { "pitch", kind->pitch },
        { "tag", kind->standardWindow ? "Window" : "Pop-up" }, { "prompt", kindPrompt(*kind) }, { "svg", iconBody(kind->icon) } };
}

GalleryPick galleryPick(const builder::CatalogItem& item)
{
    if (const auto* example = std::get_if<builder::CatalogExample>(&item.value))
        return { example->prompt, example->build, example->use, example->access, example->accessWhy };
    const auto& pick = std::get<builder::CatalogKind>(item.value);
    const auto* kind = builtInKind(pick);
    auto name = kind ? kind->name : pick.name;
    return { kind ? kindPrompt(*kind) : std::string(), { "Making your " + name + " window", "Getting it ready" },
        kind ? lowerFirst(kind->pitch) : std::string(), {}, {} };
}

builder::NewAppIntroduction newAppIntroduction(const builder::CatalogItem& item, const std::string& appId, const std::string& name,
    bool first)
{
    auto pick = galleryPick(item);
    builder::NewAppIntroduction introduction { .named = std::holds_alternative<builder::CatalogExample>(item.value),
        .name = name,
        .first = first,
        .item = item,
        .build = std::move(pick.build),
        .use = std::move(pick.use),
        .reasons = std::move(pick.reasons) };
    host::ExperienceSettings settings(appId);
    for (const auto& kind : pick.access) {
        if (settings.appSetting(kind) == "on" && !host::AccessSwitches::shared().accessOffForAll(kind))
            continue;
        introduction.missingKinds.push_back(kind);
        if (auto bold = registry::AccessKinds::boldLabel(kind))
            introduction.missingLabels.push_back(*bold);
    }
    return introduction;
}

} // namespace mainwindow
