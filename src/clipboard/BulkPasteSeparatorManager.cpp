#include "clipboard/BulkPasteSeparatorManager.h"

#include "core/Environment.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace clipboard {

namespace {

struct SeparatorInfo {
    BulkPasteSeparator separator;
    std::string_view rawValue;
    std::string_view text;
};

constexpr std::array<SeparatorInfo, 4> kSeparators { {
    { BulkPasteSeparator::Newline, "newline", "\n" },
    { BulkPasteSeparator::Space, "space", " " },
    { BulkPasteSeparator::Tab, "tab", "\t" },
    { BulkPasteSeparator::None, "none", "" },
} };

const SeparatorInfo& info(BulkPasteSeparator separator)
{
    return kSeparators[static_cast<size_t>(separator)];
}

} // namespace

std::string_view bulkPasteSeparatorRawValue(BulkPasteSeparator separator)
{
    return info(separator).rawValue;
}

std::optional<BulkPasteSeparator> bulkPasteSeparatorFromRawValue(std::string_view rawValue)
{
    for (const auto& entry : kSeparators) {
        if (entry.rawValue == rawValue)
            return entry.separator;
    }
    return std::nullopt;
}

std::string_view bulkPasteSeparatorText(BulkPasteSeparator separator)
{
    return info(separator).text;
}

const void* bulkPasteSeparatorObject(BulkPasteSeparator separator)
{
    return &info(separator);
}

BulkPasteSeparatorManager::BulkPasteSeparatorManager(core::Environment& environment)
    : m_environment(environment)
{
}

BulkPasteSeparatorManager& BulkPasteSeparatorManager::shared()
{
    return core::env().shared<BulkPasteSeparatorManager>();
}

BulkPasteSeparator BulkPasteSeparatorManager::current() const
{
    auto stored = m_environment.defaults().string(std::string(key));
    return bulkPasteSeparatorFromRawValue(stored.value_or("newline")).value_or(BulkPasteSeparator::Newline);
}

void BulkPasteSeparatorManager::setCurrent(BulkPasteSeparator separator)
{
    auto rawValue = std::string(bulkPasteSeparatorRawValue(separator));
    m_environment.defaults().set(std::string(key), rawValue);
    m_environment.notifications().post(kBulkPasteSeparatorDidChange, bulkPasteSeparatorObject(separator), nlohmann::json { { "separator", rawValue } });
}

} // namespace clipboard
