#include "registry/AppList.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "registry/AppFolders.h"
#include "registry/StoredValues.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace registry {

namespace {
constexpr const char* kClipboardKindId = "clipboard";

std::vector<std::string> seedList()
{
    std::vector<std::string> seed;
    for (const auto& kind : ZelkAIApps::kinds()) {
        std::error_code ec;
        if (std::filesystem::exists(appFolderURL(kind.id, kind) / "index.html", ec))
            seed.push_back(kind.id);
    }
    return seed;
}
}

std::vector<std::string> createdAppIds()
{
    auto& defaults = core::env().defaults();
    auto key = defaults.profileKey(kCreatedAppsKey);
    auto stored = defaults.value(key);
    if (!stored.is_array()) {
        auto seed = defaults.isTrialRun() ? std::vector<std::string>() : seedList();
        defaults.set(key, seed);
        return seed;
    }
    return storedStrings(stored);
}

bool hasCreatedApps()
{
    return !createdAppIds().empty();
}

bool hasClipboardApp()
{
    auto ids = createdAppIds();
    return std::any_of(ids.begin(), ids.end(), [](const std::string& id) {
        const auto* kind = appKind(id);
        return kind && kind->id == kClipboardKindId;
    });
}

const ZelkAIApps::Kind* appKind(std::string_view appId)
{
    for (const auto& kind : ZelkAIApps::kinds()) {
        if (appId == kind.id)
            return &kind;
        if (appId.size() > kind.id.size() && appId.substr(0, kind.id.size()) == kind.id && appId[kind.id.size()] == '-')
            return &kind;
    }
    return nullptr;
}

std::int64_t appCopyNumber(std::string_view appId)
{
    const auto* kind = appKind(appId);
    if (!kind || appId == kind->id)
        return 1;
    auto rest = appId.substr(kind->id.size() + 1);
    // A leading "+" is accepted like a "-"; from_chars takes only the latter.
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '-')
            return 1;
    }
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
        return 1;
    return number;
}

std::string currentAppId()
{
    auto ids = createdAppIds();
    auto stored = core::env().defaults().string(core::env().defaults().profileKey(kCurrentAppKey)).value_or(kClipboardKindId);
    std::string current;
    if (std::find(ids.begin(), ids.end(), stored) != ids.end())
        current = stored;
    else if (!ids.empty())
        current = ids.front();
    else
        current = kClipboardKindId;
    return appKind(current) ? current : kClipboardKindId;
}

} // namespace registry
