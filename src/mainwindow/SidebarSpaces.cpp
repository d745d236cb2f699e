#include "mainwindow/SidebarSpaces.h"

#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace mainwindow {

namespace {

using nlohmann::json;
using Keys = std::vector<std::string>;
using KeySet = std::unordered_set<std::string>;

std::optional<Keys> stringArray(const json& object, const char* name)
{
    auto found = object.find(name);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    Keys keys;
    keys.reserve(found->size());
    for (const auto& item : *found) {
        if (!item.is_string())
            return std::nullopt;
        keys.push_back(item.get<std::string>());
    }
    return keys;
}

std::optional<std::string> stringMember(const json& object, const char* name)
{
    auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// The record, when every member it needs is there with its type.
std::optional<SidebarSpaces::Saved> parseRecord(const json& value)
{
    if (!value.is_object())
        return std::nullopt;
    auto folders = value.find("folders");
    auto loose = stringArray(value, "loose");
    if (folders == value.end() || !folders->is_array() || !loose)
        return std::nullopt;
    SidebarSpaces::Saved saved;
    saved.loose = std::move(*loose);
    for (const auto& folder : *folders) {
        if (!folder.is_object())
            return std::nullopt;
        auto id = stringMember(folder, "id");
        auto name = stringMember(folder, "name");
        auto folded = folder.find("folded");
        auto items = stringArray(folder, "items");
        if (!id || !name || folded == folder.end() || !folded->is_boolean() || !items)
            return std::nullopt;
        saved.folders.push_back({ std::move(*id), std::move(*name), folded->get<bool>(), std::move(*items) });
    }
    return saved;
}

SidebarSpaces::Space* firstWithId(std::vector<SidebarSpaces::Space>& folders, const std::string& id)
{
    auto found = std::find_if(folders.begin(), folders.end(), [&](const auto& space) { return space.id == id; });
    return found != folders.end() ? &*found : nullptr;
}

// A position in a list of `size`: negative counts as 0, beyond the end as the end.
size_t clamped(std::int64_t index, size_t size)
{
    if (index <= 0)
        return 0;
    return std::min(static_cast<std::uint64_t>(index), static_cast<std::uint64_t>(size));
}

void removeKey(Keys& keys, const std::string& key)
{
    std::erase(keys, key);
}

std::optional<std::string> newSpaceId()
{
    auto uuid = core::makeUUID();
    if (!uuid.has_value()) {
        core::logLine("No space was made: " + uuid.error().message());
        return std::nullopt;
    }
    auto id = std::move(uuid).value();
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

} // namespace

SidebarSpaces::SidebarSpaces(core::UserDefaults& defaults)
    : m_defaults(defaults)
{
}

std::string SidebarSpaces::storageKey() const
{
    return m_defaults.profileKey(kStorageKey);
}

SidebarSpaces::Saved SidebarSpaces::loadSpaces() const
{
    return parseRecord(m_defaults.value(storageKey())).value_or(Saved {});
}

void SidebarSpaces::saveSpaces(const std::vector<Space>& folders, const std::vector<std::string>& loose)
{
    auto spaces = json::array();
    for (const auto& space : folders)
        spaces.push_back({ { "id", space.id }, { "name", space.name }, { "folded", space.folded }, { "items", space.items } });
    m_defaults.set(storageKey(), json { { "folders", std::move(spaces) }, { "loose", loose } });
}

SidebarSpaces::Saved SidebarSpaces::arrangeEntries(const std::vector<std::string>& keys) const
{
    return arrange(loadSpaces(), keys);
}

SidebarSpaces::Saved SidebarSpaces::arrange(const Saved& saved, const std::vector<std::string>& keys)
{
    const KeySet present(keys.begin(), keys.end());
    Saved arranged;
    KeySet placed;
    for (const auto& space : saved.folders) {
        Space shown { space.id, space.name, space.folded, {} };
        for (const auto& key : space.items)
            if (present.contains(key)) {
                shown.items.push_back(key);
                placed.insert(key);
            }
        arranged.folders.push_back(std::move(shown));
    }
    Keys kept;
    KeySet taken = placed;
    for (const auto& key : saved.loose)
        if (present.contains(key) && taken.insert(key).second)
            kept.push_back(key);
    for (const auto& key : keys)
        if (taken.insert(key).second)
            arranged.loose.push_back(key);
    arranged.loose.insert(arranged.loose.end(), kept.begin(), kept.end());
    return arranged;
}

std::optional<SidebarSpaces::Space> SidebarSpaces::findSpace(const std::string& id) const
{
    auto saved = loadSpaces();
    if (auto* space = firstWithId(saved.folders, id))
        return *space;
    return std::nullopt;
}

std::optional<SidebarSpaces::Space> SidebarSpaces::spaceHolding(const std::string& key) const
{
    for (auto& space : loadSpaces().folders)
        if (std::find(space.items.begin(), space.items.end(), key) != space.items.end())
            return std::move(space);
    return std::nullopt;
}

std::optional<std::string> SidebarSpaces::cleanSpaceName(std::string_view text)
{
    auto name = registry::UnicodeText::prefix(registry::UnicodeText::trimmed(text), kNameLimit);
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> SidebarSpaces::createSpace(std::string_view name, const std::vector<std::string>& keys,
    const std::vector<std::string>& looseOrder)
{
    auto cleaned = cleanSpaceName(name);
    if (!cleaned)
        return std::nullopt;
    auto id = newSpaceId();
    if (!id)
        return std::nullopt;
    auto saved = loadSpaces();
    saved.folders.push_back({ *id, *cleaned, false, {} });
    saveSpaces(saved.folders, saved.loose);
    if (!keys.empty())
        setSpaceApps(*id, keys, looseOrder);
    return id;
}

void SidebarSpaces::renameSpace(const std::string& id, std::string_view name)
{
    auto cleaned = cleanSpaceName(name);
    if (!cleaned)
        return;
    auto saved = loadSpaces();
    auto* space = firstWithId(saved.folders, id);
    if (!space)
        return;
    space->name = std::move(*cleaned);
    saveSpaces(saved.folders, saved.loose);
}

void SidebarSpaces::deleteSpace(const std::string& id)
{
    auto saved = loadSpaces();
    auto found = std::find_if(saved.folders.begin(), saved.folders.end(), [&](const auto& space) { return space.id == id; });
    if (found == saved.folders.end())
        return;
    Keys loose = found->items;
    loose.insert(loose.end(), saved.loose.begin(), saved.loose.end());
    saved.folders.erase(found);
    saveSpaces(saved.folders, loose);
}

void SidebarSpaces::setSpaceFolded(const std::string& id, bool folded)
{
    auto saved = loadSpaces();
    auto* space = firstWithId(saved.folders, id);
    if (!space)
        return;
    space->folded = folded;
    saveSpaces(saved.folders, saved.loose);
}

void SidebarSpaces::reorderSpace(const std::string& id, std::int64_t index)
{
    auto saved = loadSpaces();
    auto found = std::find_if(saved.folders.begin(), saved.folders.end(), [&](const auto& space) { return space.id == id; });
    if (found == saved.folders.end())
        return;
    Space space = std::move(*found);
    saved.folders.erase(found);
    auto at = clamped(index, saved.folders.size());
    saved.folders.insert(saved.folders.begin() + static_cast<std::ptrdiff_t>(at), std::move(space));
    saveSpaces(saved.folders, saved.loose);
}

void SidebarSpaces::moveEntry(const std::string& key, const std::optional<std::string>& spaceId, std::optional<std::int64_t> index,
    const std::vector<std::string>& looseOrder)
{
    auto saved = loadSpaces();
    for (auto& space : saved.folders)
        removeKey(space.items, key);
    Keys loose = looseOrder.empty() ? saved.loose : looseOrder;
    removeKey(loose, key);
    auto* target = spaceId ? firstWithId(saved.folders, *spaceId) : nullptr;
    if (target) {
        auto at = index ? clamped(*index, target->items.size()) : target->items.size();
        target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), key);
    } else {
        auto at = index && *index >= 1 ? clamped(*index, loose.size()) : 0;
        loose.insert(loose.begin() + static_cast<std::ptrdiff_t>(at), key);
    }
    saveSpaces(saved.folders, loose);
}

void SidebarSpaces::setSpaceApps(const std::string& id, const std::vector<std::string>& chosen, const std::vector<std::string>& looseOrder)
{
    auto saved = loadSpaces();
    auto* space = firstWithId(saved.folders, id);
    if (!space)
        return;
    const KeySet chosenSet(chosen.begin(), chosen.end());
    Keys removed, items;
    KeySet kept;
    for (const auto& key : space->items) {
        if (!chosenSet.contains(key))
            removed.push_back(key);
        else if (kept.insert(key).second)
            items.push_back(key);
    }
    for (const auto& key : chosen)
        if (kept.insert(key).second)
            items.push_back(key);
    for (auto& other : saved.folders)
        if (&other != space)
            std::erase_if(other.items, [&](const std::string& key) { return chosenSet.contains(key); });
    space->items = std::move(items);

    const KeySet removedSet(removed.begin(), removed.end());
    Keys loose = removed;
    for (const auto& key : looseOrder.empty() ? saved.loose : looseOrder)
        if (!chosenSet.contains(key) && !removedSet.contains(key))
            loose.push_back(key);
    saveSpaces(saved.folders, loose);
}

} // namespace mainwindow
