// Document store puts and filtered lists, through ExperienceStore and through
// the bare SQLite C API on a file of the same schema, pragmas and statements
// (each prepared once), with the same documents, in the same run.
// Run: build/bench/bench_store

#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "files/ExperienceStore.h"
#include "platform/fake/FakePlatform.h"
#include "support/ScopedTempHome.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kPuts = 20000;
constexpr size_t kPutChunk = 500;
constexpr int kLists = 200;
constexpr int kListLimit = 500;
constexpr int kPages = 10; // the lists walk the first pages of the filtered documents

const char* kSchema = "CREATE TABLE docs (\n"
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
const char* kSelectCreatedAt = "SELECT created_at FROM docs WHERE app = ? AND collection = ? AND id = ?";
const char* kUpdate = "UPDATE docs SET data = ?, shape = ?, updated_at = ? WHERE app = ? AND collection = ? AND id = ?";
const char* kInsert = "INSERT INTO docs (app, collection, id, data, shape, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)";
const char* kList = "SELECT id, data, shape, created_at, updated_at FROM docs WHERE app = ? AND collection = ?"
                    " AND json_valid(data) AND json_extract(data, ?) = ? ORDER BY created_at DESC, seq DESC LIMIT ? OFFSET ?";

struct Document {
    std::string id;
    std::string data;
};

struct RawRow {
    std::string id;
    std::string data;
    sqlite3_int64 shape;
    double createdAt;
    double updatedAt;
};

double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void check(int code, sqlite3* db, const char* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The same work as the store, on a bare connection.
class RawStore {
public:
    explicit RawStore(const std::string& file)
    {
        check(sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), m_db, "open");
        sqlite3_busy_timeout(m_db, 3000);
        for (const char* sql : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA journal_size_limit=4194304" })
            check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), m_db, sql);
        check(sqlite3_exec(m_db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), m_db, "begin");
        check(sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr), m_db, "schema");
        check(sqlite3_exec(m_db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), m_db, "version");
        check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db, "commit");
        for (auto [sql, statement] : { std::pair { kSelectCreatedAt, &m_select }, std::pair { kUpdate, &m_update },
                 std::pair { kInsert, &m_insert }, std::pair { kList, &m_list } })
            check(sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr), m_db, sql);
    }
    ~RawStore()
    {
        for (auto* statement : { m_select, m_update, m_insert, m_list })
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    void put(const std::string& owner, const std::string& collection, const std::string& id, const std::string& data)
    {
        double now = nowSeconds();
        bindKey(m_select, 1, owner, collection, id);
        bool exists = sqlite3_step(m_select) == SQLITE_ROW && sqlite3_column_type(m_select, 0) == SQLITE_FLOAT;
        sqlite3_reset(m_select);
        if (exists) {
            sqlite3_bind_text(m_update, 1, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
            sqlite3_bind_int64(m_update, 2, 0);
            sqlite3_bind_double(m_update, 3, now);
            bindKey(m_update, 4, owner, collection, id);
            check(sqlite3_step(m_update), m_db, "update");
            sqlite3_reset(m_update);
        } else {
            bindKey(m_insert, 1, owner, collection, id);
            sqlite3_bind_text(m_insert, 4, data.data(), static_cast<int>(data.size()), SQLITE_STATIC);
            sqlite3_bind_int64(m_insert, 5, 0);
            sqlite3_bind_double(m_insert, 6, now);
            sqlite3_bind_double(m_insert, 7, now);
            check(sqlite3_step(m_insert), m_db, "insert");
            sqlite3_reset(m_insert);
        }
    }

    std::vector<RawRow> list(const std::string& owner, const std::string& collection, const std::string& path, sqlite3_int64 value,
        sqlite3_int64 limit, sqlite3_int64 offset)
    {
        sqlite3_bind_text(m_list, 1, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_list, 2, collection.data(), static_cast<int>(collection.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_list, 3, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_list, 4, value);
        sqlite3_bind_int64(m_list, 5, limit);
        sqlite3_bind_int64(m_list, 6, offset);
        std::vector<RawRow> rows;
        while (sqlite3_step(m_list) == SQLITE_ROW) {
            auto text = [&](int column) {
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(m_list, column)),
                    static_cast<size_t>(sqlite3_column_bytes(m_list, column)));
            };
            rows.push_back({ text(0), text(1), sqlite3_column_int64(m_list, 2), sqlite3_column_double(m_list, 3),
                sqlite3_column_double(m_list, 4) });
        }
        sqlite3_reset(m_list);
        return rows;
    }

private:
    static void bindKey(sqlite3_stmt* statement, int first, const std::string& owner, const std::string& collection, const std::string& id)
    {
        sqlite3_bind_text(statement, first, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, first + 1, collection.data(), static_cast<int>(collection.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, first + 2, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_list = nullptr;
};

template<typename Work>
double secondsOf(Work work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of each turn, the two sides' turns in pairs.
struct Timings {
    std::vector<double> raw;
    std::vector<double> store;
};

void report(const char* what, int count, const Timings& timings, double aim)
{
    double raw = 0, store = 0;
    std::vector<double> ratios;
    for (size_t i = 0; i < timings.raw.size(); ++i) {
        raw += timings.raw[i];
        store += timings.store[i];
        ratios.push_back(timings.store[i] / timings.raw[i]);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s (%d)\n", what, count);
    std::printf("  raw sqlite3:     %9.3f s  %8.1f us each\n", raw, raw * 1e6 / count);
    std::printf("  ExperienceStore: %9.3f s  %8.1f us each\n", store, store * 1e6 / count);
    std::printf("  ratio store/raw: %9.3f in all, %.3f the median turn (aim: at most %.1f)\n", store / raw,
        ratios[ratios.size() / 2], aim);
}

} // namespace

int main()
{
    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    auto paths = core::Paths::fromEnvironment();
    paths.temporary = home.path() / "tmp";
    std::filesystem::create_directories(paths.temporary);
    auto info = core::InformationFile::fromJSONText(R"({"CFBundleIdentifier":"app.zelkai.Bench","DataFolder":"ZelkAI"})");
    core::UserDefaults defaults(loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.Bench"));
    core::NotificationCenter notifications(loop);
    platform::fake::FakePlatform platform;
    core::Environment environment(loop, paths, info, defaults, notifications, platform);
    core::ScopedEnvironment installed(environment);

    std::vector<Document> documents;
    documents.reserve(kPuts);
    for (int i = 0; i < kPuts; ++i) {
        nlohmann::json data = { { "n", i }, { "done", i % 3 == 0 }, { "title", "Item number " + std::to_string(i) },
            { "tags", { "home", i % 2 ? "odd" : "even" } } };
        documents.push_back({ "doc-" + std::to_string(i), data.dump() });
    }
    const std::string owner = "bench", collection = "items";

    files::ExperienceStore store(environment);
    std::filesystem::create_directories(home.path() / "raw");
    RawStore raw((home.path() / "raw" / "store.db").string());

    // The two sides take turns, so that both see the same load of the machine.
    Timings puts, lists;
    for (size_t first = 0; first < documents.size(); first += kPutChunk) {
        size_t last = std::min(documents.size(), first + kPutChunk);
        puts.raw.push_back(secondsOf([&] {
            for (size_t i = first; i < last; ++i)
                raw.put(owner, collection, documents[i].id, documents[i].data);
        }));
        puts.store.push_back(secondsOf([&] {
            for (size_t i = first; i < last; ++i) {
                if (!store.storePut(owner, collection, documents[i].id, documents[i].data, 0).has_value()) {
                    std::fprintf(stderr, "a put failed\n");
                    std::exit(1);
                }
            }
        }));
    }

    const nlohmann::json filter = { { "done", true } };
    size_t rawRows = 0, storeRows = 0;
    for (int i = 0; i < kLists; ++i) {
        std::int64_t offset = (i % kPages) * kListLimit;
        lists.raw.push_back(secondsOf([&] { rawRows += raw.list(owner, collection, "$.done", 1, kListLimit, offset).size(); }));
        lists.store.push_back(secondsOf([&] {
            auto list = store.storeList(owner, collection, filter, 0, kListLimit, offset);
            if (!list.has_value()) {
                std::fprintf(stderr, "a list failed: %s\n", list.error().message().c_str());
                std::exit(1);
            }
            storeRows += list.value().size();
        }));
    }
    if (rawRows != storeRows) {
        std::fprintf(stderr, "the lists differ: %zu rows raw, %zu through the store\n", rawRows, storeRows);
        return 1;
    }

    report("puts", kPuts, puts, 1.3);
    report("lists of 500 with one filter", kLists, lists, 2.0);
    return 0;
}
