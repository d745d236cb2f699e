#include "files/StoredTextCheck.h"

#include "files/StoreConnection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <stdexcept>

namespace files {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

const std::string kDataVersion = "PRAGMA data_version";
const std::string kTextsFrom = "SELECT seq, data FROM docs WHERE seq > ? ORDER BY seq";
// A slice ends after this many rows or bytes of text, whichever comes first,
// so that page calls queued behind it wait little.
constexpr int kSliceRows = 1000;
constexpr std::size_t kSliceBytes = 4 * 1024 * 1024;

std::int64_t dataVersion(StoreConnection& connection)
{
    auto version = pragmaInteger(connection, kDataVersion);
    if (!version)
        throw std::runtime_error("the store's data_version can't be read");
    return *version;
}

} // namespace

bool isJSONText(std::string_view text)
{
    // The full parser would skip a byte order mark, which isn't JSON.
    if (text.starts_with(kByteOrderMark))
        return false;
    // The fast parser decides what it takes; what it refuses (nesting deeper
    // than it goes, numbers out of its range) goes to the one the store writes
    // with. Larger texts are few: they take the slower way rather than keep a
    // large buffer.
    thread_local simdjson::dom::parser parser(64 * 1024);
    if (!parser.parse(text.data(), text.size(), true).error())
        return true;
    return nlohmann::json::accept(text.begin(), text.end());
}

std::string_view withoutByteOrderMark(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text;
}

StoredTextCheck::View StoredTextCheck::view(StoreConnection& connection)
{
    auto version = dataVersion(connection);
    if (m_verdict && m_verdict->version == version)
        return { m_verdict->allJSON, false };
    // A check under way starts over by itself when the version has moved on.
    if (m_checkingVersion)
        return {};
    m_checkingVersion = version;
    m_checkedUpTo = 0;
    return { false, true };
}

bool StoredTextCheck::checkNextSlice(StoreConnection& connection)
{
    if (!m_checkingVersion)
        return false;
    try {
        SQLite::Transaction read(connection.database(), SQLite::TransactionBehavior::DEFERRED);
        auto version = dataVersion(connection);
        if (version != *m_checkingVersion) {
            // Another program wrote meanwhile: start over on what the file holds now.
            m_checkingVersion = version;
            m_checkedUpTo = 0;
        }
        bool allJSON = true;
        bool more = false;
        {
            ScopedStatement texts(connection, kTextsFrom);
            texts->bind(1, m_checkedUpTo);
            int rows = 0;
            std::size_t bytes = 0;
            while (texts->executeStep()) {
                if (rows == kSliceRows || bytes >= kSliceBytes) {
                    more = true;
                    break;
                }
                auto data = texts->getColumn(1);
                m_checkedUpTo = texts->getColumn(0).getInt64();
                ++rows;
                bytes += static_cast<std::size_t>(data.getBytes());
                // Values of other types read as null, whatever they hold.
                if (data.isText() && !isJSONText(withoutByteOrderMark(std::string_view(data.getText(), data.getBytes())))) {
                    allJSON = false;
                    break;
                }
            }
        }
        read.commit();
        if (allJSON && more)
            return true;
        m_verdict = Verdict { version, allJSON };
    } catch (const std::exception&) {
        // Nothing is concluded; the next list starts again.
    }
    m_checkingVersion.reset();
    return false;
}

} // namespace files
