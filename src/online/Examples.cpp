#include "online/Examples.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/InformationFile.h"
#include "core/IsoDate.h"
#include "host/AppManifest.h"
#include "online/Catalog.h"
#include "online/CatalogKeys.h"
#include "online/RemoteFlags.h"
#include "registry/AppFolderScan.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace online::Examples {

namespace {

using nlohmann::json;

// A value counts only with its listed type; an array or object only when
// every element has the listed type too.
const json* member(const json& object, const std::string& key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text(const json& object, const std::string& key)
{
    auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::string textOr(const json& object, const std::string& key, const std::string& fallback)
{
    return text(object, key).value_or(fallback);
}

std::optional<std::vector<std::string>> texts(const json* value)
{
    if (!value || !value->is_array() || !std::ranges::all_of(*value, [](const json& element) { return element.is_string(); }))
        return std::nullopt;
    return value->get<std::vector<std::string>>();
}

std::optional<std::map<std::string, std::string>> textMap(const json* value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto& [key, element] : value->items()) {
        if (!element.is_string())
            return std::nullopt;
        map.emplace(key, element.get<std::string>());
    }
    return map;
}

bool objectOfObjects(const json* value)
{
    return value && value->is_object() && std::ranges::all_of(*value, [](const json& element) { return element.is_object(); });
}

bool arrayOfObjects(const json* value)
{
    return value && value->is_array() && std::ranges::all_of(*value, [](const json& element) { return element.is_object(); });
}

std::optional<Addon> parseAddon(const json& object, const std::map<std::string, std::map<std::string, std::string>>& addonFiles)
{
    auto id = text(object, "id");
    if (!id)
        return std::nullopt;
    auto files = addonFiles.find(*id);
    if (files == addonFiles.end())
        return std::nullopt;
    Addon addon { .id = *id, .files = files->second };
    addon.name = textOr(object, "name", *id);
    auto suggestion = text(object, "suggestion");
    addon.suggestion = suggestion.value_or(*id);
    addon.prompt = textOr(object, "prompt", suggestion.value_or(*id));
    addon.ready = textOr(object, "ready", "");
    if (auto* seconds = member(object, "seconds"); seconds && seconds->is_number())
        addon.seconds = seconds->get<double>();
    return addon;
}

Example parseExample(const std::string& id, const json& object)
{
    Example example { .id = id };
    example.name = textOr(object, "name", id);
    example.pitch = textOr(object, "pitch", "");
    example.icon = textOr(object, "icon", "app-window");
    example.kind = textOr(object, "kind", "App");
    example.category = textOr(object, "category", "other");
    example.tag = textOr(object, "tag", "");
    example.access = texts(member(object, "access")).value_or(std::vector<std::string> {});
    example.accessWhy = textMap(member(object, "accessWhy")).value_or(std::map<std::string, std::string> {});
    example.build = texts(member(object, "build")).value_or(std::vector<std::string> {});
    example.use = textOr(object, "use", "");
    example.prompt = textOr(object, "prompt", "Make me a " + example.name);
    example.withoutAccess = textOr(object, "withoutAccess", "do its job");
    example.tryIt = texts(member(object, "tryIt")).value_or(std::vector<std::string> {});
    if (auto* samples = member(object, "samples"); arrayOfObjects(samples)
        && std::ranges::all_of(*samples, [](const json& sample) { return textMap(&sample).has_value(); }))
        for (const auto& sample : *samples)
            if (auto sampleText = text(sample, "text"))
                example.samples.emplace_back(textOr(sample, "label", ""), *sampleText);
    example.draft = text(object, "draft");
    if (auto* plan = member(object, "plan"); plan && plan->is_object())
        example.plan = plan->dump();
    example.files = textMap(member(object, "files")).value_or(std::map<std::string, std::string> {});

    std::map<std::string, std::map<std::string, std::string>> addonFiles;
    if (auto* files = member(object, CatalogKeys::kAddonFiles); objectOfObjects(files)) {
        bool every = true;
        for (const auto& [addonId, entry] : files->items()) {
            auto map = textMap(&entry);
            if (!map) {
                every = false;
                break;
            }
            addonFiles.emplace(addonId, std::move(*map));
        }
        if (!every)
            addonFiles.clear();
    }
    if (auto* addons = member(object, "addons"); arrayOfObjects(addons))
        for (const auto& element : *addons)
            if (auto addon = parseAddon(element, addonFiles))
                example.addons.push_back(std::move(*addon));
    return example;
}

std::vector<std::string> hiddenExamples()
{
    auto flag = RemoteFlags::shared().remoteFlag("hidden_examples");
    if (!flag)
        return {};
    return texts(&*flag).value_or(std::vector<std::string> {});
}

std::optional<Item> resolve(const std::string& reference)
{
    constexpr std::string_view prefix = "kind:";
    if (reference.starts_with(prefix)) {
        auto id = reference.substr(prefix.size());
        for (const auto& kind : registry::ZelkAIApps::kinds())
            if (kind.id == id)
                return Item { &kind };
        return std::nullopt;
    }
    const auto& examples = catalogExamples();
    if (auto found = examples.find(reference); found != examples.end())
        return Item { found->second };
    return std::nullopt;
}

std::vector<Item> resolveAll(const json* references)
{
    std::vector<Item> items;
    for (const auto& reference : texts(references).value_or(std::vector<std::string> {}))
        if (auto item = resolve(reference))
            items.push_back(std::move(*item));
    return items;
}

bool isRecentDate(const json& entry, const std::string& key)
{
    auto value = text(entry, key);
    auto date = value ? core::parseInternetDateTime(*value) : std::nullopt;
    if (!date)
        return false;
    return core::env().loop().wallNow() - *date < std::chrono::seconds(432000);
}

} // namespace

Gallery& Gallery::shared()
{
    return core::env().shared<Gallery>();
}

const std::map<std::string, Example>& Gallery::catalogExamples()
{
    auto& catalog = Catalog::shared();
    const auto& current = catalog.currentCatalog();
    auto hidden = hiddenExamples();
    if (m_examples && m_generation == catalog.catalogGeneration() && m_hidden == hidden)
        return *m_examples;
    m_examples = parseCatalogExamples(current, runningAppVersion(), hidden);
    m_generation = catalog.catalogGeneration();
    m_hidden = std::move(hidden);
    return *m_examples;
}

std::map<std::string, Example> parseCatalogExamples(const json& catalog, const std::string& runningVersion, const std::vector<std::string>& hidden)
{
    std::map<std::string, Example> result;
    auto* examples = member(catalog, "examples");
    if (!objectOfObjects(examples))
        return result;
    std::set<std::string> hiddenIds(hidden.begin(), hidden.end());
    for (const auto& [id, object] : examples->items()) {
        if (!versionAtLeast(runningVersion, textOr(object, "min_app_version", "0")) || hiddenIds.contains(id))
            continue;
        result.emplace(id, parseExample(id, object));
    }
    return result;
}

std::vector<Row> galleryRows()
{
    std::vector<Row> rows;
    auto* section = member(Catalog::shared().currentCatalog(), "rows");
    if (!arrayOfObjects(section))
        return rows;
    for (const auto& object : *section) {
        auto items = resolveAll(member(object, "items"));
        auto id = text(object, "id");
        if (!id || items.empty())
            continue;
        rows.push_back(Row { *id, textOr(object, "title", *id), std::move(items) });
    }
    return rows;
}

std::vector<Item> onboardingItems()
{
    return resolveAll(member(Catalog::shared().currentCatalog(), "onboarding"));
}

std::optional<Item> catalogItem(const std::string& reference)
{
    return resolve(reference);
}

std::optional<Example> exampleForApp(const std::filesystem::path& appFolder)
{
    auto id = host::AppManifest::read(appFolder).example();
    if (!id)
        return std::nullopt;
    const auto& examples = catalogExamples();
    if (auto found = examples.find(*id); found != examples.end())
        return found->second;
    return std::nullopt;
}

std::optional<std::string> exampleBadge(const std::string& id)
{
    auto* examples = member(Catalog::shared().currentCatalog(), "examples");
    if (!objectOfObjects(examples))
        return std::nullopt;
    auto* entry = member(*examples, id);
    if (!entry)
        return std::nullopt;
    if (isRecentDate(*entry, "added_at"))
        return "new";
    if (isRecentDate(*entry, "updated_at"))
        return "updated";
    return std::nullopt;
}

std::optional<std::string> kindDraft(const std::string& kindId)
{
    auto* kinds = member(Catalog::shared().currentCatalog(), "kinds");
    if (!objectOfObjects(kinds))
        return std::nullopt;
    auto* entry = member(*kinds, kindId);
    return entry ? text(*entry, "draft") : std::nullopt;
}

std::string runningAppVersion()
{
    auto version = core::env().info().value("CFBundleShortVersionString");
    return version.is_string() ? version.get<std::string>() : std::string("0");
}

} // namespace online::Examples
