#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// The errors of an app's pages since their last load, bounded in number and
// in bytes: each entry is capped, and once either bound is passed the oldest
// entries go. A first entry then says how many went.
class PageErrorList {
public:
    static constexpr std::size_t kMaxEntries = 100;
    static constexpr std::size_t kMaxBytes = 256 * 1024;
    // Page log text is already cut at 16 KiB; this leaves room for its label and note.
    static constexpr std::size_t kMaxEntryBytes = 16 * 1024 + 256;

    void append(const std::string& error);
    void clear();

    const std::vector<std::string>& entries() const { return m_entries; }
    // Errors dropped since the last clear.
    std::size_t droppedCount() const { return m_dropped; }

    // How many entries a check has seen; dropped entries leave it.
    std::int64_t cursor() const { return m_cursor; }
    void markReported() { m_cursor = static_cast<std::int64_t>(m_entries.size()); }

private:
    bool dropOldest();

    std::vector<std::string> m_entries;
    std::size_t m_bytes = 0;
    std::size_t m_dropped = 0;
    std::int64_t m_cursor = 0;
};

} // namespace host
