#include "mainwindow/VersionHistory.h"

#include "builder/VersionRestore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace mainwindow {

namespace {

using nlohmann::json;
using registry::Version;

bool madeContent(Version::Kind kind)
{
    return kind == Version::Kind::Change || kind == Version::Kind::Initial;
}

double milliseconds(const Version& version)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(version.date.time_since_epoch()).count();
    return static_cast<double>(seconds) * 1000.0;
}

// The newest older version that made the same content as versions[index].
const Version* sameContentChange(const std::vector<Version>& versions, size_t index)
{
    for (auto i = index + 1; i < versions.size(); ++i)
        if (versions[i].tree == versions[index].tree && madeContent(versions[i].kind))
            return &versions[i];
    return nullptr;
}

bool listed(const Version& version, const std::string& pieceFolder)
{
    const auto& pieces = version.pieces;
    return std::find(pieces.begin(), pieces.end(), pieceFolder) != pieces.end() || version.kind == Version::Kind::Initial
        || (version.kind == Version::Kind::StartOver && pieces.empty());
}

} // namespace

json versionHistory(const std::vector<Version>& versions, const std::optional<std::string>& pieceFolder)
{
    if (versions.empty())
        return json::array();
    const auto& head = versions.front();
    const Version* current = nullptr;
    for (const auto& version : versions)
        if (version.tree == head.tree && madeContent(version.kind)) {
            current = &version;
            break;
        }
    const auto& currentHash = current ? current->hash : head.hash;

    auto items = json::array();
    for (size_t index = 0; index < versions.size(); ++index) {
        const auto& version = versions[index];
        if (pieceFolder && !listed(version, *pieceFolder))
            continue;
        const auto* same = sameContentChange(versions, index);
        items.push_back({
            { "hash", version.hash },
            { "description", version.description },
            { "request", version.request.value_or("") },
            { "parts", version.parts },
            { "kind", std::string(Version::rawValue(version.kind)) },
            { "date", milliseconds(version) },
            { "current", items.empty() },
            { "sameAsNow", version.tree == head.tree },
            { "isCurrent", version.hash == currentHash },
            { "step", !madeContent(version.kind) && same },
            { "sameAs", same ? same->hash : "" },
        });
    }

    json now {
        { "kind", std::string(Version::rawValue(head.kind)) },
        { "date", milliseconds(head) },
    };
    if (madeContent(head.kind) || head.kind == Version::Kind::StartOver)
        now["description"] = head.description;
    else
        now["description"] = current ? current->description : builder::stripVersionPrefix(head.description);
    if (head.kind == Version::Kind::Undo)
        now["undid"] = builder::stripVersionPrefix(head.description);
    return json { { "versions", std::move(items) }, { "now", std::move(now) } };
}

} // namespace mainwindow
