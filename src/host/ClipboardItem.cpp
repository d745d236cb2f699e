#include "host/ClipboardItem.h"

#include <array>
#include <utility>

namespace host {

namespace {

constexpr std::array<std::pair<ClipboardItemType, std::string_view>, 4> kRawValues { {
    { ClipboardItemType::Text, "text" },
    { ClipboardItemType::Image, "image" },
    { ClipboardItemType::File, "file" },
    { ClipboardItemType::Link, "link" },
} };

} // namespace

std::string_view clipboardItemTypeRawValue(ClipboardItemType type)
{
    for (const auto& [kind, rawValue] : kRawValues) {
        if (kind == type)
            return rawValue;
    }
    return "text";
}

std::optional<ClipboardItemType> clipboardItemTypeFromRawValue(std::string_view rawValue)
{
    for (const auto& [kind, raw] : kRawValues) {
        if (raw == rawValue)
            return kind;
    }
    return std::nullopt;
}

} // namespace host
