#include "host/PageErrorList.h"

#include "core/LogText.h"

namespace host {

namespace {

std::string droppedNote(std::size_t count)
{
    return count == 1 ? std::string("1 earlier error was not kept") : std::to_string(count) + " earlier errors were not kept";
}

} // namespace

void PageErrorList::append(const std::string& error)
{
    auto entry = core::cappedText(error, kMaxEntryBytes);
    m_bytes += entry.size();
    m_entries.push_back(std::move(entry));
    while ((m_entries.size() > kMaxEntries || m_bytes > kMaxBytes) && dropOldest()) { }
}

bool PageErrorList::dropOldest()
{
    // The note, once there, stays first; the oldest error is the one after it.
    std::size_t first = m_dropped > 0 ? 1 : 0;
    if (first + 1 >= m_entries.size())
        return false; // the newest entry always stays
    m_bytes -= m_entries[first].size();
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(first));
    if (m_cursor > static_cast<std::int64_t>(first))
        --m_cursor;
    ++m_dropped;
    auto note = droppedNote(m_dropped);
    if (first == 0) {
        m_entries.insert(m_entries.begin(), note);
        if (m_cursor > 0)
            ++m_cursor;
    } else {
        m_bytes -= m_entries[0].size();
        m_entries[0] = note;
    }
    m_bytes += note.size();
    return true;
}

void PageErrorList::clear()
{
    m_entries.clear();
    m_bytes = 0;
    m_dropped = 0;
    m_cursor = 0;
}

} // namespace host
