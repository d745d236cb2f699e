#include "registry/Version.h"

#include <array>
#include <utility>

namespace registry {

namespace {

constexpr std::array<std::pair<Version::Kind, std::string_view>, 7> kKindNames { {
    { Version::Kind::Change, "change" },
    { Version::Kind::Undo, "undo" },
    { Version::Kind::Redo, "redo" },
    { Version::Kind::Restore, "restore" },
    { Version::Kind::StartOver, "start-over" },
    { Version::Kind::Initial, "initial" },
    { Version::Kind::Design, "design" },
} };

} // namespace

std::string_view Version::rawValue(Kind kind)
{
    for (const auto& [value, name] : kKindNames)
        if (value == kind)
            return name;
    return "change";
}

std::optional<Version::Kind> Version::kindFromRawValue(std::string_view text)
{
    for (const auto& [value, name] : kKindNames)
        if (name == text)
            return value;
    return std::nullopt;
}

} // namespace registry
