#include "mainwindow/SidebarSpacesUI.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "mainwindow/SidebarSpaces.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/OrvaneUsage.h"
#include "online/UsageEvent.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace mainwindow::SidebarSpacesUI {

namespace {

using nlohmann::json;
using Keys = std::vector<std::string>;
using KeySet = std::unordered_set<std::string>;

SidebarSpaces storedSpaces()
{
    return SidebarSpaces(core::env().defaults());
}

std::optional<std::string> textMember(const json& message, const char* name)
{
    auto found = message.find(name);
    if (found == message.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::int64_t> integerMember(const json& message, const char* name)
{
    auto found = message.find(name);
    if (found == message.end())
        return std::nullopt;
    if (found->is_number_unsigned())
        return static_cast<std::int64_t>(
            std::min(found->get<std::uint64_t>(), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

Keys keysOf(const std::vector<Entry>& entries)
{
    Keys keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries)
        keys.push_back(entry.key);
    return keys;
}

// The loose order as these entries are drawn now.
Keys arrangedLoose(SidebarSpaces& spaces, const std::vector<Entry>& entries)
{
    return spaces.arrangeEntries(keysOf(entries)).loose;
}

void redraw(const core::WeakPtr<ZelkAISidebar>& sidebar)
{
    if (auto* shown = sidebar.get())
        shown->pushSidebarState();
}

std::int64_t spaceCount(SidebarSpaces& spaces)
{
    return static_cast<std::int64_t>(spaces.loadSpaces().folders.size());
}

// A name field's limit, as a person counts characters.
constexpr int kNameLimit = static_cast<int>(SidebarSpaces::kNameLimit);

void newSpace(const json& message, const std::vector<Entry>& entries, platform::MainWindow& window, core::WeakPtr<ZelkAISidebar> sidebar)
{
    auto entry = textMember(message, "entry");
    KeySet marked;
    if (entry)
        marked.insert(*entry);
    const bool hasEntries = !entries.empty();
    std::vector<OrvaneDialog::Step> steps;
    steps.push_back(OrvaneDialog::NameStep { "Name", "For example: Work, Personal, Clients", "", "A space keeps apps on one topic together.",
        kNameLimit, hasEntries ? "Next" : "Create space" });
    if (hasEntries)
        steps.push_back(OrvaneDialog::PickStep { "Add apps", "You can also drag apps into it later.", spaceChoices(entries, marked, std::nullopt),
            "Create space" });
    std::string via = entry ? "app_menu" : "plus";
    OrvaneDialog::present("New space", std::move(steps), window,
        [entries, hasEntries, via, sidebar](OrvaneDialog::Result result) {
            auto spaces = storedSpaces();
            Keys keys = hasEntries ? result.picked : Keys {};
            if (!spaces.createSpace(result.name, keys, arrangedLoose(spaces, entries)))
                return;
            online::trackUsageEvent(
                online::Usage::SpaceCreated { .apps = static_cast<std::int64_t>(keys.size()), .via = via, .spaces = spaceCount(spaces) });
            redraw(sidebar);
        });
}

void renameSpace(const SidebarSpaces::Space& space, platform::MainWindow& window, core::WeakPtr<ZelkAISidebar> sidebar)
{
    OrvaneDialog::present("Rename space", { OrvaneDialog::NameStep { "Name", space.name, space.name, "", kNameLimit, "Save" } }, window,
        [id = space.id, sidebar](OrvaneDialog::Result result) {
            storedSpaces().renameSpace(id, result.name);
            redraw(sidebar);
        });
}

void chooseApps(const SidebarSpaces::Space& space, const std::vector<Entry>& entries, platform::MainWindow& window,
    core::WeakPtr<ZelkAISidebar> sidebar)
{
    KeySet held(space.items.begin(), space.items.end());
    OrvaneDialog::PickStep pick { "Choose the apps that go in it", "Those you leave out go back under Your apps.",
        spaceChoices(entries, held, space.id), "Save" };
    OrvaneDialog::present("Apps in " + space.name, { std::move(pick) }, window,
        [id = space.id, held, entries, sidebar](OrvaneDialog::Result result) {
            auto spaces = storedSpaces();
            spaces.setSpaceApps(id, result.picked, arrangedLoose(spaces, entries));
            const KeySet picked(result.picked.begin(), result.picked.end());
            auto added = std::count_if(picked.begin(), picked.end(), [&](const auto& key) { return !held.contains(key); });
            auto takenOut = std::count_if(held.begin(), held.end(), [&](const auto& key) { return !picked.contains(key); });
            if (added > 0)
                online::trackUsageEvent(online::Usage::SpaceAppsMoved { .count = added, .how = "dialog", .to = "space" });
            if (takenOut > 0)
                online::trackUsageEvent(online::Usage::SpaceAppsMoved { .count = takenOut, .how = "dialog", .to = "none" });
            redraw(sidebar);
        });
}

std::string deleteSentence(std::int64_t apps)
{
    std::string lead;
    if (apps == 0)
        lead = "It\u2019s empty.";
    else if (apps == 1)
        lead = "Its app goes back under Your apps.";
    else
        lead = "Its " + std::to_string(apps) + " apps go back under Your apps.";
    return lead + " Nothing in them changes.";
}

void deleteSpace(const SidebarSpaces::Space& space, const std::vector<Entry>& entries, platform::MainWindow& window,
    core::WeakPtr<ZelkAISidebar> sidebar)
{
    const auto keys = keysOf(entries);
    const KeySet present(keys.begin(), keys.end());
    auto apps = static_cast<std::int64_t>(
        std::count_if(space.items.begin(), space.items.end(), [&](const auto& key) { return present.contains(key); }));
    OrvaneDialog::present("Delete \u201c" + space.name + "\u201d?", { OrvaneDialog::ConfirmStep { deleteSentence(apps), kDeleteAction, true } },
        window, [id = space.id, apps, sidebar](OrvaneDialog::Result) {
            auto spaces = storedSpaces();
            spaces.deleteSpace(id);
            online::trackUsageEvent(online::Usage::SpaceDeleted { .apps = apps, .spaces = spaceCount(spaces) });
            redraw(sidebar);
        });
}

void moveEntry(const json& message, const std::vector<Entry>& entries, const core::WeakPtr<ZelkAISidebar>& sidebar)
{
    auto entry = textMember(message, "entry");
    if (!entry)
        return;
    auto target = textMember(message, "space");
    if (target && target->empty())
        target.reset();
    auto spaces = storedSpaces();
    auto loose = arrangedLoose(spaces, entries);
    auto before = spaces.spaceHolding(*entry);
    spaces.moveEntry(*entry, target, integerMember(message, "index"), loose);
    bool changed = before ? (!target || *target != before->id) : target.has_value();
    if (changed)
        online::trackUsageEvent(online::Usage::SpaceAppsMoved { .count = 1, .how = textMember(message, "how") == "drag" ? "drag" : "menu",
            .to = target ? "space" : "none" });
    redraw(sidebar);
}

} // namespace

void handleSpacesMessage(const json& message, const std::vector<Entry>& entries, platform::MainWindow* window,
    core::WeakPtr<ZelkAISidebar> sidebar)
{
    if (!message.is_object())
        return;
    auto op = textMember(message, "op");
    if (!op)
        return;
    const auto id = textMember(message, "id").value_or("");
    auto spaces = storedSpaces();

    if (*op == "new") {
        if (window)
            newSpace(message, entries, *window, std::move(sidebar));
    } else if (*op == "rename" || *op == "addApps" || *op == "delete") {
        if (!window)
            return;
        auto space = spaces.findSpace(id);
        if (!space)
            return;
        if (*op == "rename")
            renameSpace(*space, *window, std::move(sidebar));
        else if (*op == "addApps")
            chooseApps(*space, entries, *window, std::move(sidebar));
        else
            deleteSpace(*space, entries, *window, std::move(sidebar));
    } else if (*op == "fold") {
        auto folded = message.find("folded");
        spaces.setSpaceFolded(id, folded != message.end() && folded->is_boolean() && folded->get<bool>());
        redraw(sidebar);
    } else if (*op == "moveSpace") {
        spaces.reorderSpace(id, integerMember(message, "index").value_or(0));
        redraw(sidebar);
    } else if (*op == "move") {
        moveEntry(message, entries, sidebar);
    }
}

std::vector<OrvaneDialog::Choice> spaceChoices(const std::vector<Entry>& entries, const KeySet& marked, const std::optional<std::string>& current)
{
    std::unordered_map<std::string, const Entry*> byKey;
    for (const auto& entry : entries)
        byKey.emplace(entry.key, &entry);
    auto arranged = storedSpaces().arrangeEntries(keysOf(entries));

    std::vector<OrvaneDialog::Choice> choices;
    auto add = [&](const std::string& key, const SidebarSpaces::Space* holder) {
        auto found = byKey.find(key);
        if (found == byKey.end())
            return;
        const auto& entry = *found->second;
        bool elsewhere = holder && (!current || holder->id != *current);
        choices.push_back({ .id = key, .name = entry.name, .sub = elsewhere ? "In " + holder->name : entry.sub, .icon = entry.icon,
            .image = entry.image, .picked = marked.contains(key) });
    };
    for (const auto& key : arranged.loose)
        add(key, nullptr);
    // The arrangement puts a key in the first space that holds it, as stored.
    KeySet listed;
    for (const auto& space : arranged.folders)
        for (const auto& key : space.items)
            if (listed.insert(key).second)
                add(key, &space);
    return choices;
}

} // namespace mainwindow::SidebarSpacesUI
