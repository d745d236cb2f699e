#include "registry/Versions.h"

#include "registry/GitRunner.h"

#include <charconv>
#include <cmath>
#include <glib.h>

namespace registry {

namespace {

constexpr std::string_view kKindLabel = "Kind: ";
constexpr std::string_view kPartsLabel = "Parts: ";
constexpr std::string_view kPiecesLabel = "Pieces: ";
constexpr std::string_view kRequestLabel = "Request: ";

std::vector<std::string_view> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::string join(const std::vector<std::string>& items, std::string_view separator)
{
    std::string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            joined += separator;
        joined += items[i];
    }
    return joined;
}

std::string_view trim(std::string_view text, std::string_view characters)
{
    size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

constexpr std::string_view kWhitespaceAndNewlines = " \t\n\r\v\f";

std::vector<std::string> listItems(std::string_view text)
{
    std::vector<std::string> items;
    for (auto item : split(text, ", "))
        if (!item.empty())
            items.emplace_back(item);
    return items;
}

std::chrono::system_clock::time_point dateFromCommitTime(std::string_view text)
{
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Beyond a few centuries the clock's range ends; such a time is no commit time.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)
        || std::fabs(seconds) > 9.0e9)
        seconds = 0;
    auto sinceEpoch = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
    return std::chrono::system_clock::time_point(sinceEpoch);
}

bool isUTF8(std::string_view text)
{
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

} // namespace

std::string versionMessage(const Version::Info& info)
{
    std::string description = info.description;
    for (auto& character : description)
        if (character == '\n')
            character = ' ';

    std::vector<std::string> lines { description, "", std::string(kKindLabel) + std::string(Version::rawValue(info.kind)) };
    if (!info.parts.empty())
        lines.push_back(std::string(kPartsLabel) + join(info.parts, ", "));
    if (!info.pieces.empty())
        lines.push_back(std::string(kPiecesLabel) + join(info.pieces, ", "));
    if (info.undoes)
        lines.push_back(std::string(kUndoesLabel) + *info.undoes);
    if (info.request && !info.request->empty())
        lines.push_back(std::string(kRequestLabel) + *info.request);
    return join(lines, "\n");
}

Version makeVersion(const std::string& hash, const std::string& tree, std::string_view parents,
    std::string_view commitTime, std::string_view body)
{
    Version version;
    version.hash = hash;
    version.tree = tree;

    auto lines = split(body, "\n");
    version.description = std::string(trim(lines.front(), " \t"));
    std::optional<Version::Kind> kind;
    for (size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        if (line.starts_with(kRequestLabel)) {
            // The request may span lines, so it is always the last trailer.
            auto start = static_cast<size_t>(line.data() - body.data()) + kRequestLabel.size();
            version.request = std::string(trim(body.substr(start), kWhitespaceAndNewlines));
            break;
        }
        if (line.starts_with(kKindLabel))
            kind = Version::kindFromRawValue(line.substr(kKindLabel.size()));
        else if (line.starts_with(kPartsLabel))
            version.parts = listItems(line.substr(kPartsLabel.size()));
        else if (line.starts_with(kUndoesLabel))
            version.undoes = std::string(line.substr(kUndoesLabel.size()));
        else if (line.starts_with(kPiecesLabel))
            version.pieces = listItems(line.substr(kPiecesLabel.size()));
    }

    for (auto parent : split(parents, " ")) {
        if (!parent.empty()) {
            version.parent = std::string(parent);
            break;
        }
    }
    version.date = dateFromCommitTime(commitTime);

    if (kind) {
        version.kind = *kind;
    } else if (!version.parent) {
        version.kind = Version::Kind::Initial;
    } else if (version.description == "Back to the default Zelk" || version.description == "Back to the starting point") {
        version.kind = Version::Kind::StartOver;
    } else {
        // Messages from before the trailers had the request as their title.
        version.kind = Version::Kind::Change;
        version.request = version.description;
    }
    if (!version.parent && (version.description == "Default Zelk" || version.description == "Starting point"))
        version.description = "The starting point";
    return version;
}

std::optional<Version> parseVersionRecord(std::string_view record)
{
    auto fields = split(trim(record, kWhitespaceAndNewlines), "\x1f");
    if (fields.size() != 5 || fields[0].size() != 40)
        return std::nullopt;
    return makeVersion(std::string(fields[0]), std::string(fields[1]), fields[2], fields[3], fields[4]);
}

std::vector<Version> appVersions(const std::filesystem::path& repositoryFolder)
{
    std::vector<Version> versions;
    auto result = GitRunner().run({ "log", "--no-show-signature", "--encoding=UTF-8", kVersionLogFormat }, repositoryFolder);
    if (!result.has_value())
        return versions;
    for (auto record : split(result.value().output, "\x1e")) {
        if (record.empty() || !isUTF8(record))
            continue;
        if (auto version = parseVersionRecord(record))
            versions.push_back(std::move(*version));
    }
    return versions;
}

} // namespace registry
