#pragma once

#include <optional>
#include <string_view>

namespace core {
class Environment;
}

namespace clipboard {

// What goes between items pasted as one text.
enum class BulkPasteSeparator {
    Newline,
    Space,
    Tab,
    None,
};

// "newline", "space", "tab" or "none".
std::string_view bulkPasteSeparatorRawValue(BulkPasteSeparator separator);
std::optional<BulkPasteSeparator> bulkPasteSeparatorFromRawValue(std::string_view rawValue);
// A line feed, a blank, a tab or nothing.
std::string_view bulkPasteSeparatorText(BulkPasteSeparator separator);
// The stable object BulkPasteSeparatorDidChange is posted with.
const void* bulkPasteSeparatorObject(BulkPasteSeparator separator);

// Posted on every set: object bulkPasteSeparatorObject(separator), user info
// {"separator": raw value}.
inline constexpr const char* kBulkPasteSeparatorDidChange = "BulkPasteSeparatorDidChange";

// The separator choice, under one raw defaults key that a trial run shares.
class BulkPasteSeparatorManager {
public:
    explicit BulkPasteSeparatorManager(core::Environment& environment);
    static BulkPasteSeparatorManager& shared();

    const std::string_view key = "bulk_paste_separator";

    // Newline when nothing or an unknown text is stored.
    BulkPasteSeparator current() const;
    void setCurrent(BulkPasteSeparator separator);

private:
    core::Environment& m_environment;
};

} // namespace clipboard
