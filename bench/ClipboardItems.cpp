// Opening the clipboard list: the page's items() call (the loaded list with
// each entry's page form and named values) on a history of 20,000 entries,
// 2,000 of them pictures of about 1 MB and 1,000 with named values, beside
// the bare SQLite C API reading the same rows' columns and values and
// encoding them as JSON, in the same run.
// Run: build/bench/bench_clipboard_items

#include "BenchSupport.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/ZelkAIApps.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr int kEntries = 20000;
constexpr int kPictureEvery = 10; // 2,000 pictures
constexpr int kValuesEvery = 20; // 1,000 entries with named values
constexpr int kPinned = 20;
constexpr size_t kPictureBytes = 1 << 20;
constexpr int kRounds = 15;
constexpr int kListLimit = 500;

void check(int status, sqlite3* db, const char* what)
{
    if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Fills the history the app opened, in one transaction on a connection of its own.
void fillHistory(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
              "INSERT INTO items (type, text_content, image_data, preview, source_app, created_at, is_pinned, pinned_at, order_index)"
              " VALUES (?, ?, ?, ?, 'Text Editor', '2026-12-01T10:00:00.000', ?, ?, ?)",
              -1, &insert, nullptr),
        db, "prepare insert");
    sqlite3_stmt* value = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO item_data (item_id, name, value, updated_at) VALUES (?, ?, ?, 0)", -1, &value, nullptr), db,
        "prepare value");
    std::mt19937 random(7);
    std::string picture(kPictureBytes, '\0');
    for (auto& byte : picture)
        byte = static_cast<char>(random());
    for (int index = 0; index < kEntries; ++index) {
        bool isPicture = index % kPictureEvery == 0;
        bool pinned = index < kPinned;
        std::string text = "Copied text number " + std::to_string(index) + ", a line of about the length people copy.";
        sqlite3_bind_text(insert, 1, isPicture ? "image" : "text", -1, SQLITE_STATIC);
        if (isPicture) {
            sqlite3_bind_null(insert, 2);
            sqlite3_bind_blob(insert, 3, picture.data(), static_cast<int>(picture.size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_null(insert, 3);
        }
        sqlite3_bind_text(insert, 4, isPicture ? "Image" : text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, pinned ? 1 : 0);
        if (pinned)
            sqlite3_bind_text(insert, 6, "2026-12-02T10:00:00.000", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(insert, 6);
        sqlite3_bind_double(insert, 7, index);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
        if (index % kValuesEvery == 0) {
            auto id = sqlite3_last_insert_rowid(db);
            for (const char* name : { "tag", "note" }) {
                sqlite3_bind_int64(value, 1, id);
                sqlite3_bind_text(value, 2, name, -1, SQLITE_STATIC);
                sqlite3_bind_text(value, 3, R"({"label":"work","score":3})", -1, SQLITE_STATIC);
                check(sqlite3_step(value), db, "value");
                sqlite3_reset(value);
            }
        }
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(value);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

const char* text(sqlite3_stmt* row, int column)
{
    return reinterpret_cast<const char*>(sqlite3_column_text(row, column));
}

// The same rows, columns and values on a bare connection, as JSON text.
std::string rawList(sqlite3* db)
{
    static const char* kColumns[] = { "id", "type", "text", "preview", "sourceApp", "sourceURL", "createdAt", "isPinned", "pinnedAt",
        "filePath", "linkURL", "title", "orderIndex" };
    auto list = json::array();
    std::vector<sqlite3_int64> ids;
    for (bool pinned : { true, false }) {
        std::string sql = std::string("SELECT id, type, text_content, preview, source_app, source_url, created_at, is_pinned, pinned_at, "
                                      "file_path, link_url, custom_title, order_index FROM items WHERE is_pinned = ")
            + (pinned ? "1" : "0") + " ORDER BY order_index DESC";
        if (!pinned)
            sql += " LIMIT " + std::to_string(kListLimit - static_cast<int>(list.size()));
        sqlite3_stmt* query = nullptr;
        check(sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr), db, "prepare list");
        while (sqlite3_step(query) == SQLITE_ROW) {
            json form = json::object();
            for (int column = 0; column < 13; ++column) {
                switch (sqlite3_column_type(query, column)) {
                case SQLITE_INTEGER:
                    form[kColumns[column]] = sqlite3_column_int64(query, column);
                    break;
                case SQLITE_FLOAT:
                    form[kColumns[column]] = sqlite3_column_double(query, column);
                    break;
                case SQLITE_TEXT:
                    form[kColumns[column]] = text(query, column);
                    break;
                default:
                    break;
                }
            }
            ids.push_back(sqlite3_column_int64(query, 0));
            list.push_back(std::move(form));
        }
        sqlite3_finalize(query);
    }
    std::string marks;
    for (size_t index = 0; index < ids.size(); ++index)
        marks += index ? ",?" : "?";
    sqlite3_stmt* values = nullptr;
    check(sqlite3_prepare_v2(db, ("SELECT item_id, name, value FROM item_data WHERE item_id IN (" + marks + ")").c_str(), -1, &values, nullptr),
        db, "prepare values");
    for (size_t index = 0; index < ids.size(); ++index)
        sqlite3_bind_int64(values, static_cast<int>(index + 1), ids[index]);
    std::map<sqlite3_int64, json> data;
    while (sqlite3_step(values) == SQLITE_ROW)
        data[sqlite3_column_int64(values, 0)][text(values, 1)] = json::parse(text(values, 2));
    sqlite3_finalize(values);
    for (auto& form : list) {
        auto found = data.find(form["id"].get<sqlite3_int64>());
        if (found != data.end())
            form["data"] = std::move(found->second);
    }
    return list.dump();
}

} // namespace

int main()
{
    test::TestEnvironment env;
    auto folder = env.home.path() / "apps" / "clipboard";
    test::writeFile(folder / "index.html", "<!doctype html><p>list</p>");
    registry::ZelkAIApps::Kind kind;
    kind.id = "clipboard";
    kind.name = "Clipboard Manager";
    kind.make = [](host::HTMLExperienceWindowController& controller, const std::string& id) {
        return std::make_unique<clipboard::ClipboardApp>(controller, id);
    };
    // The app opens the history (and makes its tables) before it is filled.
    auto& history = clipboard::DatabaseManager::shared();
    if (!history.dbPath()) {
        std::fprintf(stderr, "the history did not open\n");
        return 1;
    }
    auto file = *history.dbPath();
    std::printf("filling %d entries (%d pictures of %zu KB, %d with values)...\n", kEntries, kEntries / kPictureEvery, kPictureBytes / 1024,
        kEntries / kValuesEvery);
    std::fflush(stdout);
    fillHistory(file);
    auto controller = std::make_unique<host::HTMLExperienceWindowController>(folder, host::HTMLExperienceWindowController::Style::Window, kind,
        "clipboard");
    auto& app = static_cast<clipboard::ClipboardApp&>(controller->app());

    sqlite3* raw = nullptr;
    check(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), raw, "open raw");

    std::vector<double> ours, bare;
    size_t ourBytes = 0, bareBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = bench::Clock::now();
        std::string answered;
        app.handleCall("items", json::object(), nullptr, [&](const json* result, const std::string*) { answered = result ? result->dump() : ""; });
        ours.push_back(bench::millisecondsSince(start));
        ourBytes = answered.size();

        start = bench::Clock::now();
        bareBytes = rawList(raw).size();
        bare.push_back(bench::millisecondsSince(start));
    }
    sqlite3_close(raw);
    controller.reset();

    double ourMedian = bench::median(ours), bareMedian = bench::median(bare);
    std::printf("opening the list (items(): 500 entries with their values), median of %d rounds\n", kRounds);
    std::printf("  through the clipboard app:  %8.2f ms  (%zu bytes of JSON)\n", ourMedian, ourBytes);
    std::printf("  bare SQLite and JSON:       %8.2f ms  (%zu bytes of JSON)\n", bareMedian, bareBytes);
    std::printf("  ratio app / bare:           %8.2f  (aim: at most 2)\n", ourMedian / bareMedian);
    return 0;
}
