// Document store puts and filtered lists, through ExperienceStore and through
// the bare SQLite C API on a file of the same schema, pragmas and statements
// (each prepared once), with the same documents, in the same run. Then, with a
// display, put, get and list of 1,000 documents from an app's page against a
// plain page call, a plain call answering the same documents (as a value, and
// as JSON text the page parses), and the same work on the bare connection;
// and the query plans of the lists on the file of 100,000 documents.
// Run: bash scripts/with-desktop.sh build/bench/bench_store

#include "BenchSupport.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "files/ExperienceStore.h"
#include "files/StoreFamily.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/fake/FakePlatform.h"
#include "support/ScopedTempHome.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::runUntil;
using bench::median;

constexpr int kPuts = 100000;
constexpr size_t kPutChunk = 500;
constexpr int kLists = 200;
constexpr int kListLimit = 500;
constexpr int kPages = 10; // the lists walk the first pages of the filtered documents
// A page lists this many documents at once.
constexpr int kPageDocuments = 1000;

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
const char* kGet = "SELECT id, data, shape, created_at, updated_at FROM docs WHERE app = ? AND collection = ? AND id = ?";
const char* kListNewest = "SELECT id, data, shape, created_at, updated_at FROM docs WHERE app = ? AND collection = ?"
                          " ORDER BY created_at DESC, seq DESC LIMIT ? OFFSET ?";
const char* kListUpdated = "SELECT id, data, shape, created_at, updated_at FROM docs WHERE app = ? AND collection = ?"
                           " ORDER BY updated_at DESC, seq DESC LIMIT ? OFFSET ?";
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
                 std::pair { kInsert, &m_insert }, std::pair { kList, &m_list }, std::pair { kGet, &m_get },
                 std::pair { kListNewest, &m_listNewest } })
            check(sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr), m_db, sql);
    }
    ~RawStore()
    {
        for (auto* statement : { m_select, m_update, m_insert, m_list, m_get, m_listNewest })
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

    std::optional<RawRow> get(const std::string& owner, const std::string& collection, const std::string& id)
    {
        bindKey(m_get, 1, owner, collection, id);
        std::optional<RawRow> row;
        if (sqlite3_step(m_get) == SQLITE_ROW)
            row = rowOf(m_get);
        sqlite3_reset(m_get);
        return row;
    }

    std::vector<RawRow> listNewest(const std::string& owner, const std::string& collection, sqlite3_int64 limit)
    {
        sqlite3_bind_text(m_listNewest, 1, owner.data(), static_cast<int>(owner.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_listNewest, 2, collection.data(), static_cast<int>(collection.size()), SQLITE_STATIC);
        sqlite3_bind_int64(m_listNewest, 3, limit);
        sqlite3_bind_int64(m_listNewest, 4, 0);
        std::vector<RawRow> rows;
        while (sqlite3_step(m_listNewest) == SQLITE_ROW)
            rows.push_back(rowOf(m_listNewest));
        sqlite3_reset(m_listNewest);
        return rows;
    }

    // What SQLite does for a statement, one step a line.
    std::vector<std::string> queryPlan(const std::string& sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::vector<std::string> steps;
        if (sqlite3_prepare_v2(m_db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) != SQLITE_OK)
            return { sqlite3_errmsg(m_db) };
        while (sqlite3_step(statement) == SQLITE_ROW)
            steps.push_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 3)));
        sqlite3_finalize(statement);
        return steps;
    }

private:
    static RawRow rowOf(sqlite3_stmt* statement)
    {
        auto text = [&](int column) {
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                static_cast<size_t>(sqlite3_column_bytes(statement, column)));
        };
        return { text(0), text(1), sqlite3_column_int64(statement, 2), sqlite3_column_double(statement, 3), sqlite3_column_double(statement, 4) };
    }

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
    sqlite3_stmt* m_get = nullptr;
    sqlite3_stmt* m_listNewest = nullptr;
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

// What SQLite does for each of the store's reads, on a file of the store's schema.
void printQueryPlans(RawStore& raw, int documents)
{
    std::printf("query plans on the store's schema, %d documents\n", documents);
    struct Plan {
        const char* name;
        const char* sql;
    } plans[] = {
        { "list, newest first (the common case)", kListNewest },
        { "list, updated first", kListUpdated },
        { "list with a filter", kList },
        { "get", kGet },
    };
    for (const auto& plan : plans) {
        std::printf("  %s:\n", plan.name);
        for (const auto& step : raw.queryPlan(plan.sql))
            std::printf("    %s\n", step.c_str());
    }
}

void directPart()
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
        std::exit(1);
    }

    // A page's list: the newest 1,000 as the answer's text, made on the
    // store's queue and handed back to the main loop, against the raw read of
    // the same rows.
    Timings texts;
    for (int i = 0; i < kLists; ++i) {
        texts.raw.push_back(secondsOf([&] { raw.listNewest(owner, collection, kPageDocuments); }));
        texts.store.push_back(secondsOf([&] {
            std::optional<core::Result<std::string>> answer;
            store.listLater({ owner, collection }, nlohmann::json::object(), 0, kPageDocuments, 0,
                [&](core::Result<std::string> text) { answer = std::move(text); });
            while (!answer)
                g_main_context_iteration(nullptr, TRUE);
            if (!answer->has_value() || answer->value().size() < kPageDocuments * 100) {
                std::fprintf(stderr, "a page's list failed\n");
                std::exit(1);
            }
        }));
    }

    report("puts", kPuts, puts, 1.3);
    report("lists of 500 with one filter", kLists, lists, 2.0);
    report("a page's lists of 1000, as the answer's text", kLists, texts, 2.0);
    printQueryPlans(raw, kPuts);
}

constexpr int kPageRounds = 5;

// Fills the collection, then times each call and posts the means in microseconds.
const char* kStorePage = R"HTML(<!doctype html><script>
const doc = (i) => ({ n: i, done: i % 3 === 0, title: 'Item number ' + i, tags: ['home', i % 2 ? 'odd' : 'even'] });
async function time(call, from, count) {
  const start = performance.now();
  for (let i = from; i < from + count; ++i) await call(i);
  return (performance.now() - start) * 1000;
}
// The calls take turns a block at a time, so that each sees the same load of
// the machine; microseconds per call of each.
async function sideBySide(calls, count, block) {
  const totals = calls.map(() => 0);
  for (let from = 0; from < count; from += block)
    for (let k = 0; k < calls.length; ++k) totals[k] += await time(calls[k], from, block);
  return totals.map((total) => total / count);
}
async function run() {
  for (let i = 0; i < 1000; ++i) await zelk.store.put('items', doc(i), { id: 'doc-' + i });
  const listed = await zelk.store.list('items', { limit: 1000 });
  await zelk.post('keepList', { documents: listed });
  for (let i = 0; i < 50; ++i) { await zelk.post('ping', {}); await zelk.store.get('items', 'doc-' + i); }
  const result = { listed: listed.length };
  [result.plain, result.put, result.get] = await sideBySide([() => zelk.post('ping', {}),
    (i) => zelk.store.put('items', doc(i), { id: 'doc-' + i }), (i) => zelk.store.get('items', 'doc-' + i)], 400, 20);
  [result.list, result.bytes, result.textBytes] = await sideBySide([() => zelk.store.list('items', { limit: 1000 }),
    () => zelk.post('sameList', {}), () => zelk.post('sameListText', {})], 200, 4);
  await zelk.post('result', result);
}
zelk.ready();
run();
</script>)HTML";

void pagePart()
{
    test::DesktopEnvironment desktop("app.zelkai.Bench", R"({"CFBundleIdentifier":"app.zelkai.Bench","CFBundleDisplayName":"ZelkAI"})");
    desktop.paths.temporary = desktop.home.path() / "tmp";
    std::filesystem::create_directories(desktop.paths.temporary);
    desktop.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything" });
    bridge::installBridge();
    files::installStoreFamily(bridge::BridgeDispatcher::shared());
    std::optional<nlohmann::json> result;
    nlohmann::json sameList;
    std::string sameListText;
    bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "ping", "keepList", "sameList", "sameListText", "result" },
        [&](const bridge::CallPointer& call) {
            if (call->action() == "result")
                result = call->body();
            if (call->action() == "keepList") {
                sameList = call->body().value("documents", nlohmann::json::array());
                sameListText = sameList.dump();
            }
            // The same documents as their JSON text, kept: the page's API parses either answer.
            if (call->action() == "sameListText")
                call->resolveJSONText(sameListText);
            else
                call->resolve(call->action() == "sameList" ? sameList : nlohmann::json(true));
            return true;
        });
    auto& controller = *host::AppControllers::shared().appController("anything");
    std::filesystem::create_directories(controller.folder());
    std::ofstream(controller.folder() / "index.html") << kStorePage;

    // The same documents on a bare connection.
    std::filesystem::create_directories(desktop.home.path() / "raw");
    RawStore raw((desktop.home.path() / "raw" / "store.db").string());
    const std::string owner = "bench", collection = "items";
    std::vector<Document> documents;
    for (int i = 0; i < kPageDocuments; ++i) {
        nlohmann::json data = { { "n", i }, { "done", i % 3 == 0 }, { "title", "Item number " + std::to_string(i) },
            { "tags", { "home", i % 2 ? "odd" : "even" } } };
        documents.push_back({ "doc-" + std::to_string(i), data.dump() });
        raw.put(owner, collection, documents.back().id, documents.back().data);
    }

    std::vector<double> plain, put, get, list, bytes, textBytes, rawPut, rawGet, rawList;
    size_t listed = 0;
    for (int round = 0; round < kPageRounds; ++round) {
        result.reset();
        controller.clearWebCache();
        if (!runUntil([&] { return result.has_value(); })) {
            std::fprintf(stderr, "the store page did not finish\n");
            std::exit(1);
        }
        plain.push_back(result->value("plain", 0.0));
        put.push_back(result->value("put", 0.0));
        get.push_back(result->value("get", 0.0));
        list.push_back(result->value("list", 0.0));
        bytes.push_back(result->value("bytes", 0.0));
        textBytes.push_back(result->value("textBytes", 0.0));
        listed = result->value("listed", 0);

        rawPut.push_back(secondsOf([&] {
            for (int i = 0; i < 400; ++i)
                raw.put(owner, collection, documents[i].id, documents[i].data);
        }) * 1e6 / 400);
        rawGet.push_back(secondsOf([&] {
            for (int i = 0; i < 400; ++i)
                raw.get(owner, collection, documents[i].id);
        }) * 1e6 / 400);
        rawList.push_back(secondsOf([&] {
            for (int i = 0; i < 40; ++i)
                raw.listNewest(owner, collection, kPageDocuments);
        }) * 1e6 / 40);
    }
    // The bytes cost what the cheaper of the plain call's two ways of answering them costs.
    double p = median(plain), b = std::min(median(bytes), median(textBytes));
    std::printf("from an app's page, median of %d rounds (%zu documents listed)\n", kPageRounds, listed);
    std::printf("  plain page call                    %9.1f us\n", p);
    std::printf("  store.put     %9.1f us   raw %7.1f us   ratio to the plain call %5.2f (aim: at most 2)\n", median(put), median(rawPut),
        median(put) / p);
    std::printf("  store.get     %9.1f us   raw %7.1f us   ratio to the plain call %5.2f (aim: at most 2)\n", median(get), median(rawGet),
        median(get) / p);
    double aim = b + 2 * median(rawList);
    std::printf("  store.list of %d %9.1f us   raw %7.1f us\n", kPageDocuments, median(list), median(rawList));
    std::printf("    plain call answering the same documents: as a value %9.1f us, as the JSON text kept %9.1f us\n",
        median(bytes), median(textBytes));
    std::printf("    aim: the plain call + 2x raw + the bytes = %.1f us; ratio to the aim %5.2f\n", aim, median(list) / aim);

}

} // namespace

int main()
{
    core::keepFreedMemoryForReuse(); // as the program does
    // BENCH_PAGE_ONLY=1 measures the page's calls alone.
    if (!std::getenv("BENCH_PAGE_ONLY"))
        directPart();
    if (!test::startGtk()) {
        std::printf("(no display: the page's calls are not measured)\n");
        return 0;
    }
    pagePart();
    return 0;
}
