#include "files/ExperienceStore.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/IsoDate.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"
#include "files/StoreConnection.h"
#include "files/StoredTextCheck.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace files {

namespace {

constexpr int kSchemaVersion = 1;

// Version 1 of the schema, the store's one migration.
constexpr const char* kSchema = "CREATE TABLE docs (\n"
                                "  seq INTEGER PRIMARY KEY,\n"
                                "  app TEXT NOT NULL,\n"
                                "  collection TEXT NOT NULL,\n"
                                "  id TEXT NOT NULL,\n"
                                "  data TEXT NOT NULL,\n"
                                "  shape INTEGER NOT NULL DEFAULT 0,\n"
                                "  created_at REAL NOT NULL,\n"
                                "  updated_at REAL NOT NULL,\n"
                                "  UNIQUE (app, collection, id)\n"
                                ");\n"
                                "CREATE INDEX docs_by_created ON docs (app, collection, created_at);";

// A new document, or new data for the one of that id, which keeps its creation time.
const std::string kPut = "INSERT INTO docs (app, collection, id, data, shape, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT (app, collection, id) DO UPDATE SET data = excluded.data, shape = excluded.shape,"
                         " updated_at = excluded.updated_at RETURNING created_at";
const std::string kSelectDocument
    = "SELECT id, data, shape, created_at, updated_at FROM docs WHERE app = ? AND collection = ? AND id = ?";
const std::string kSelectDocuments = "SELECT id, data, shape, created_at, updated_at FROM docs WHERE app = ? AND collection = ?";
const std::string kCount = "SELECT count(*) FROM docs WHERE app = ? AND collection = ?";
const std::string kCollectionCounts = "SELECT collection, count(*) FROM docs WHERE app = ? GROUP BY collection";
const std::string kRemove = "DELETE FROM docs WHERE app = ? AND collection = ? AND id = ?";
const std::string kDataSize = "SELECT coalesce(sum(length(data)), 0) FROM docs WHERE app = ?";
const std::string kRemoveApp = "DELETE FROM docs WHERE app = ?";

constexpr const char* kNotJSON = "the data is not JSON text";
constexpr const char* kUnwritableData = "the data can't be written as JSON (text that isn't UTF-8?)";

std::string megabytes(std::size_t bytes)
{
    auto tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

std::string documentTooLarge(std::size_t bytes)
{
    return "a document holds at most " + megabytes(ExperienceStore::kLargestDocument) + " of JSON and this one has "
        + megabytes(bytes) + ": keep large things in files, or split them over several documents";
}

std::string listTooLarge()
{
    return "the documents come to more than " + megabytes(ExperienceStore::kLargestListAnswer)
        + ": ask for fewer with limit and offset";
}

// How long the main thread waits for the answer of a short page call (put,
// get, count, remove) before leaving it to come through the main loop: the
// work takes tens of microseconds, and waiting costs fewer system calls than
// the loop's wake-up and turn.
constexpr auto kShortCallPatience = std::chrono::microseconds(300);
// The same for a list, whose work takes about a millisecond for a thousand
// small documents; a longer one comes through the loop.
constexpr auto kListPatience = std::chrono::milliseconds(2);

// Compact JSON text; none for text that isn't UTF-8.
std::optional<std::string> jsonText(const nlohmann::json& value)
{
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Times past this many seconds from 1970 (either way) don't fit the clock's
// nanoseconds; they read as unexpected values do, as 0.
constexpr double kLatestSeconds = 9.0e9;

core::WallTime storeTime(double seconds)
{
    if (!std::isfinite(seconds) || std::abs(seconds) > kLatestSeconds)
        seconds = 0;
    return core::WallTime(std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(seconds)));
}

std::string storeDate(double seconds)
{
    return core::formatISO8601(storeTime(seconds));
}

// A stored data text as JSON, fragments allowed; nothing when it doesn't parse.
std::optional<nlohmann::json> parseStoredJSON(std::string_view text)
{
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

nlohmann::json makeDocument(std::string id, std::string_view data, std::int64_t shape, double createdAt, double updatedAt)
{
    nlohmann::json document = nlohmann::json::object();
    document["id"] = std::move(id);
    document["data"] = parseStoredJSON(data).value_or(nullptr);
    document["shape"] = shape;
    document["createdAt"] = storeDate(createdAt);
    document["updatedAt"] = storeDate(updatedAt);
    return document;
}

void appendJSONString(std::string& out, std::string_view text)
{
    bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
    });
    if (!plain) {
        out += nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

// The JSON text of the document makeDocument makes, with its keys in the same
// order, written around a data text that is JSON instead of parsing it again.
void appendDocumentText(std::string& out, std::string_view id, std::string_view dataJSON, std::int64_t shape, double createdAt,
    double updatedAt)
{
    using namespace std::string_view_literals;
    out += "{\"createdAt\":\""sv;
    core::appendISO8601(out, storeTime(createdAt));
    out += "\",\"data\":"sv;
    out += dataJSON;
    out += ",\"id\":"sv;
    appendJSONString(out, id);
    out += ",\"shape\":"sv;
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, shape).ptr);
    out += ",\"updatedAt\":\""sv;
    core::appendISO8601(out, storeTime(updatedAt));
    out += "\"}"sv;
}

double timeColumn(const SQLite::Column& column)
{
    return column.isFloat() || column.isInteger() ? column.getDouble() : 0;
}

// The columns of a walk's rows, made once: a column reads the statement's
// current row whenever it is asked.
class RowColumns {
public:
    explicit RowColumns(const SQLite::Statement& row)
        : m_id(row.getColumn(0))
        , m_data(row.getColumn(1))
        , m_shape(row.getColumn(2))
        , m_createdAt(row.getColumn(3))
        , m_updatedAt(row.getColumn(4))
    {
    }
    StoredRow current() const
    {
        return { m_id.isText() ? std::string_view(m_id.getText(), m_id.getBytes()) : std::string_view(),
            m_data.isText() ? std::string_view(m_data.getText(), m_data.getBytes()) : std::string_view("null"),
            m_shape.isInteger() ? m_shape.getInt64() : 0, timeColumn(m_createdAt), timeColumn(m_updatedAt) };
    }

private:
    SQLite::Column m_id, m_data, m_shape, m_createdAt, m_updatedAt;
};

nlohmann::json documentFromRow(const StoredRow& row)
{
    return makeDocument(std::string(row.id), row.data, row.shape, row.createdAt, row.updatedAt);
}

// A stored row's document as JSON text; data that doesn't parse is null.
void appendRowText(std::string& out, const StoredRow& row)
{
    // The parser that reads values skips a byte order mark; the page's parser
    // would stop at it and lose the whole answer.
    auto data = withoutByteOrderMark(row.data);
    bool isJSON = row.dataIsJSON || isJSONText(data);
    appendDocumentText(out, row.id, isJSON ? data : std::string_view("null"), row.shape, row.createdAt, row.updatedAt);
}

std::optional<std::int64_t> integerAnswer(SQLite::Statement& query)
{
    if (!query.executeStep())
        return std::nullopt;
    auto value = query.getColumn(0);
    if (!value.isInteger())
        return std::nullopt;
    return value.getInt64();
}

// A field name of a list filter: a letter or "_", then up to 39 letters,
// digits or "_".
bool isFieldName(std::string_view name)
{
    auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (name.empty() || name.size() > 40 || !isLetter(name.front()))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [&](char c) { return isLetter(c) || isDigit(c); });
}

struct FieldCondition {
    std::string path;
    const nlohmann::json* value;
};

// The conditions of a filter in name order, each checked before any runs.
core::Result<std::vector<FieldCondition>> fieldConditions(const nlohmann::json& filter)
{
    std::vector<FieldCondition> conditions;
    if (!filter.is_object())
        return conditions;
    std::vector<std::string> names;
    for (auto item = filter.begin(); item != filter.end(); ++item)
        names.push_back(item.key());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (!isFieldName(name))
            return core::Error("where: " + name + " is not a field name (letters, digits and _)");
        const auto& value = filter.at(name);
        if (!value.is_null() && !value.is_boolean() && !value.is_number() && !value.is_string())
            return core::Error("where: " + name + " must be text, a number, true/false or null");
        conditions.push_back({ "$." + name, &value });
    }
    return conditions;
}

std::string listSQL(const std::vector<FieldCondition>& conditions, int orderIndex)
{
    std::string sql = kSelectDocuments;
    // json_valid first: json_extract fails the whole query on one malformed
    // row, and rows written by other programs may be.
    for (const auto& condition : conditions)
        sql += condition.value->is_null() ? " AND json_valid(data) AND json_extract(data, ?) IS NULL"
                                          : " AND json_valid(data) AND json_extract(data, ?) = ?";
    switch (orderIndex) {
    case 0:
        sql += " ORDER BY created_at DESC, seq DESC";
        break;
    case 1:
        sql += " ORDER BY created_at ASC, seq ASC";
        break;
    default:
        sql += " ORDER BY updated_at DESC, seq DESC";
        break;
    }
    sql += " LIMIT ? OFFSET ?";
    return sql;
}

void bindCondition(SQLite::Statement& statement, int& index, const FieldCondition& condition)
{
    statement.bindNoCopy(index++, condition.path);
    const auto& value = *condition.value;
    if (value.is_null())
        return;
    if (value.is_boolean())
        statement.bind(index++, static_cast<std::int64_t>(value.get<bool>() ? 1 : 0));
    else if (value.is_number())
        statement.bind(index++, value.get<double>());
    else
        statement.bindNoCopy(index++, value.get_ref<const std::string&>());
}

} // namespace

ExperienceStore::ExperienceStore(core::Environment& environment)
    : m_environment(environment)
    , m_queue(std::make_unique<core::DispatchQueue>(core::kStoreQueueLabel, 1, core::DispatchQueue::SyncWork::OnCallerWhenIdle))
{
    m_queue->sync([this] { openStore(); });
}

ExperienceStore::~ExperienceStore()
{
    // Queued jobs finish before the connections close.
    m_closing = true;
    m_queue.reset();
}

ExperienceStore& ExperienceStore::shared()
{
    return core::env().shared<ExperienceStore>();
}

std::filesystem::path ExperienceStore::storeFolderURL() const
{
    auto dataFolder = m_environment.paths().dataHome / m_environment.shared<core::Identity>().dataFolderName();
    return dataFolder / (m_environment.defaults().isTrialRun() ? "store-trial" : "store");
}

int ExperienceStore::storeOrderIndex(std::string_view order)
{
    if (order == "newest")
        return 0;
    if (order == "oldest")
        return 1;
    if (order == "updated")
        return 2;
    return 3;
}

double ExperienceStore::now() const
{
    return std::chrono::duration<double>(m_environment.loop().wallNow().time_since_epoch()).count();
}

void ExperienceStore::openStore()
{
    removeStaleTestCopies();
    auto connection = openAndMigrate();
    if (!connection.has_value()) {
        core::logLine("❌ ZelkAI store: " + connection.error().message());
        return;
    }
    m_db = std::move(connection).value();
}

core::Result<std::unique_ptr<StoreConnection>> ExperienceStore::openAndMigrate()
{
    auto folder = storeFolderURL();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return core::Error("could not create " + folder.string() + ": " + error.message());
    ASSIGN_OR_RETURN(auto connection, StoreConnection::open(folder / "store.db"));
    RETURN_IF_ERROR(migrateStore(*connection));
    return connection;
}

core::Result<void> ExperienceStore::migrateStore(StoreConnection& connection)
{
    try {
        {
            ScopedStatement version(connection, "PRAGMA user_version");
            if (integerAnswer(*version).value_or(0) > 0)
                return core::ok();
        }
        SQLite::Transaction transaction(connection.database(), SQLite::TransactionBehavior::DEFERRED);
        connection.database().exec(kSchema);
        connection.database().exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
    } catch (const std::exception& error) {
        return core::Error(error.what());
    }
    core::logLine("ZelkAI store: migrated to version " + std::to_string(kSchemaVersion));
    return core::ok();
}

core::Result<nlohmann::json> ExperienceStore::storePut(const std::string& owner, const std::string& collection,
    const std::optional<std::string>& id, const std::string& data, std::int64_t shape, StoreRoute route)
{
    // Lists trust what this program writes to be JSON.
    if (!isJSONText(data))
        return Problem(kNotJSON);
    ASSIGN_OR_RETURN(auto times, m_queue->sync([&] { return putNow(owner, collection, id, data, shape, route); }));
    return makeDocument(std::move(times.id), data, shape, times.createdAt, times.updatedAt);
}

core::Result<ExperienceStore::PutTimes> ExperienceStore::putNow(const std::string& owner, const std::string& collection,
    const std::optional<std::string>& id, const std::string& data, std::int64_t shape, StoreRoute route)
{
    if (data.size() > kLargestDocument)
        return Problem(documentTooLarge(data.size()));
    auto* connection = pageConnection(route);
    if (!connection)
        return Problem(kNotAvailable);
    double writtenAt = now();
    std::string documentId;
    if (id) {
        documentId = *id;
    } else {
        ASSIGN_OR_RETURN(documentId, core::makeUUID());
    }
    double createdAt = writtenAt;
    try {
        ScopedStatement put(*connection, kPut);
        put->bindNoCopy(1, owner);
        put->bindNoCopy(2, collection);
        put->bindNoCopy(3, documentId);
        put->bindNoCopy(4, data);
        put->bind(5, shape);
        put->bind(6, writtenAt);
        put->bind(7, writtenAt);
        if (put->executeStep() && !put->getColumn(0).isNull())
            createdAt = put->getColumn(0).getDouble();
        // The write commits when the statement has run to its end.
        while (put->executeStep()) { }
    } catch (const std::exception& error) {
        return Problem(error.what());
    }
    return PutTimes { std::move(documentId), createdAt, writtenAt };
}

std::optional<nlohmann::json> ExperienceStore::storeGet(const std::string& owner, const std::string& collection, const std::string& id,
    StoreRoute route)
{
    return m_queue->sync([&] {
        std::optional<nlohmann::json> document;
        getNow(owner, collection, id, route, [&](const StoredRow& row) {
            document = documentFromRow(row);
            return false;
        });
        return document;
    });
}

bool ExperienceStore::getNow(const std::string& owner, const std::string& collection, const std::string& id, StoreRoute route,
    const RowReader& read)
{
    auto* connection = pageConnection(route);
    if (!connection)
        return false;
    try {
        ScopedStatement select(*connection, kSelectDocument);
        select->bindNoCopy(1, owner);
        select->bindNoCopy(2, collection);
        select->bindNoCopy(3, id);
        if (!select->executeStep())
            return false;
        read(RowColumns(*select).current());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

core::Result<std::vector<nlohmann::json>> ExperienceStore::storeList(const std::string& owner, const std::string& collection,
    const nlohmann::json& filter, int orderIndex, std::int64_t limit, std::int64_t offset, StoreRoute route)
{
    return m_queue->sync([&]() -> core::Result<std::vector<nlohmann::json>> {
        std::vector<nlohmann::json> documents;
        RETURN_IF_ERROR(listNow(owner, collection, filter, orderIndex, limit, offset, route, [&](const StoredRow& row) {
            documents.push_back(documentFromRow(row));
            return true;
        }));
        return documents;
    });
}

core::Result<void> ExperienceStore::listNow(const std::string& owner, const std::string& collection, const nlohmann::json& filter,
    int orderIndex, std::int64_t limit, std::int64_t offset, StoreRoute route, const RowReader& read)
{
    auto* connection = pageConnection(route);
    if (!connection)
        return Problem(kNotAvailable);
    ASSIGN_OR_RETURN(auto conditions, fieldConditions(filter));
    try {
        // One read transaction, so that what is known of the texts holds for the rows walked.
        SQLite::Transaction transaction(connection->database(), SQLite::TransactionBehavior::DEFERRED);
        auto texts = connection->textCheck().view(*connection);
        if (texts.startCheck)
            checkStoredTextsLater(connection == m_testDB.get() ? StoreRoute::TestCopy : StoreRoute::Person);
        {
            ScopedStatement select(*connection, listSQL(conditions, orderIndex));
            int index = 1;
            select->bindNoCopy(index++, owner);
            select->bindNoCopy(index++, collection);
            for (const auto& condition : conditions)
                bindCondition(*select, index, condition);
            select->bind(index++, std::min(limit, kMostListed));
            select->bind(index++, offset);
            std::optional<RowColumns> columns;
            while (select->executeStep()) {
                if (!columns)
                    columns.emplace(*select);
                auto row = columns->current();
                row.dataIsJSON = texts.allJSON;
                if (!read(row))
                    break;
            }
        }
        transaction.commit();
    } catch (const std::exception& error) {
        return Problem(error.what());
    }
    return core::ok();
}

std::int64_t ExperienceStore::storeCount(const std::string& owner, const std::string& collection, StoreRoute route)
{
    return m_queue->sync([&] { return countNow(owner, collection, route); });
}

std::int64_t ExperienceStore::countNow(const std::string& owner, const std::string& collection, StoreRoute route)
{
    auto* connection = pageConnection(route);
    if (!connection)
        return 0;
    try {
        ScopedStatement count(*connection, kCount);
        count->bindNoCopy(1, owner);
        count->bindNoCopy(2, collection);
        return integerAnswer(*count).value_or(0);
    } catch (const std::exception&) {
        return 0;
    }
}

bool ExperienceStore::storeRemove(const std::string& owner, const std::string& collection, const std::string& id,
    StoreRoute route)
{
    return m_queue->sync([&] { return removeNow(owner, collection, id, route); });
}

bool ExperienceStore::removeNow(const std::string& owner, const std::string& collection, const std::string& id, StoreRoute route)
{
    auto* connection = pageConnection(route);
    if (!connection)
        return false;
    try {
        ScopedStatement remove(*connection, kRemove);
        remove->bindNoCopy(1, owner);
        remove->bindNoCopy(2, collection);
        remove->bindNoCopy(3, id);
        remove->exec();
        return connection->database().getChanges() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- The page calls, off the main thread ----

void ExperienceStore::putLater(Place place, std::optional<std::string> id, const nlohmann::json& data, std::int64_t shape,
    std::function<void(core::Result<Written>)> done)
{
    m_queue->asyncAwaiting(
        m_environment.loop(), kShortCallPatience,
        [this, place = std::move(place), id = std::move(id), &data, shape]() -> core::Result<Written> {
            auto text = jsonText(data);
            if (!text)
                return Problem(kUnwritableData);
            ASSIGN_OR_RETURN(auto times, putNow(place.owner, place.collection, id, *text, shape, place.route));
            Written written { std::move(times.id), {} };
            written.documentJSON.reserve(text->size() + 128);
            // The serializer's own text needs no check.
            appendDocumentText(written.documentJSON, written.id, *text, shape, times.createdAt, times.updatedAt);
            return written;
        },
        std::move(done));
}

void ExperienceStore::getLater(Place place, std::string id, std::function<void(std::string)> done)
{
    m_queue->asyncAwaiting(
        m_environment.loop(), kShortCallPatience,
        [this, place = std::move(place), id = std::move(id)] {
            std::string text;
            getNow(place.owner, place.collection, id, place.route, [&](const StoredRow& row) {
                appendRowText(text, row);
                return false;
            });
            return text.empty() ? std::string("null") : text;
        },
        std::move(done));
}

void ExperienceStore::listLater(Place place, nlohmann::json filter, int orderIndex, std::int64_t limit, std::int64_t offset,
    std::function<void(core::Result<std::string>)> done)
{
    m_queue->asyncAwaiting(
        m_environment.loop(), kListPatience,
        [this, place = std::move(place), filter = std::move(filter), orderIndex, limit, offset]() -> core::Result<std::string> {
            std::string text = "[";
            bool tooLarge = false;
            RETURN_IF_ERROR(listNow(place.owner, place.collection, filter, orderIndex, limit, offset, place.route,
                [&](const StoredRow& row) {
                    bool firstRow = text.size() == 1;
                    if (!firstRow)
                        text += ',';
                    appendRowText(text, row);
                    // Room for the rest, judged by the first row: a long list would otherwise copy itself a dozen times.
                    if (firstRow) {
                        auto rows = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 1, kMostListed));
                        text.reserve(std::min(kLargestListAnswer, (text.size() + 1) * rows));
                    }
                    tooLarge = text.size() + 1 > kLargestListAnswer;
                    return !tooLarge;
                }));
            if (tooLarge)
                return Problem(listTooLarge());
            text += ']';
            return text;
        },
        std::move(done));
}

void ExperienceStore::countLater(Place place, std::function<void(std::int64_t)> done)
{
    m_queue->asyncAwaiting(
        m_environment.loop(), kShortCallPatience,
        [this, place = std::move(place)] { return countNow(place.owner, place.collection, place.route); }, std::move(done));
}

void ExperienceStore::removeLater(Place place, std::string id, std::function<void(bool)> done)
{
    m_queue->asyncAwaiting(
        m_environment.loop(), kShortCallPatience,
        [this, place = std::move(place), id = std::move(id)] { return removeNow(place.owner, place.collection, id, place.route); },
        std::move(done));
}

ExperienceStore::CollectionCounts ExperienceStore::storeCollectionCounts(const std::string& owner)
{
    return m_queue->sync([&] {
        CollectionCounts counts;
        auto* connection = hostConnection();
        if (!connection)
            return counts;
        try {
            ScopedStatement select(*connection, kCollectionCounts);
            select->bindNoCopy(1, owner);
            while (select->executeStep()) {
                auto collection = select->getColumn(0);
                auto count = select->getColumn(1);
                if (collection.isText() && count.isInteger())
                    counts[std::string(collection.getText(), collection.getBytes())] = count.getInt64();
            }
        } catch (const std::exception&) {
            return CollectionCounts();
        }
        return counts;
    });
}

std::int64_t ExperienceStore::storeDataSize(const std::string& owner)
{
    return m_queue->sync([&]() -> std::int64_t {
        auto* connection = hostConnection();
        if (!connection)
            return 0;
        try {
            ScopedStatement size(*connection, kDataSize);
            size->bindNoCopy(1, owner);
            return integerAnswer(*size).value_or(0);
        } catch (const std::exception&) {
            return 0;
        }
    });
}

void ExperienceStore::storeRemoveApp(const std::string& owner)
{
    m_queue->sync([&] { removeAppNow(owner); });
}

void ExperienceStore::removeAppLater(const std::string& owner)
{
    m_queue->async([this, owner] { removeAppNow(owner); });
}

void ExperienceStore::checkStoredTextsLater(StoreRoute route)
{
    m_queue->async([this, route] {
        // The check of a test copy ends with the copy.
        if (route == StoreRoute::TestCopy && !m_testDB)
            return;
        auto* connection = pageConnection(route);
        if (!m_closing && connection && connection->textCheck().checkNextSlice(*connection))
            checkStoredTextsLater(route);
    });
}

void ExperienceStore::removeAppNow(const std::string& owner)
{
    auto* connection = hostConnection();
    if (!connection)
        return;
    try {
        ScopedStatement remove(*connection, kRemoveApp);
        remove->bindNoCopy(1, owner);
        remove->exec();
    } catch (const std::exception&) {
    }
}

} // namespace files
