#include "files/ExperienceStore.h"

#include "core/Process.h"
#include "core/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string kSchemaScript = "CREATE TABLE docs (\n"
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
                                  "CREATE INDEX docs_by_created ON docs (app, collection, created_at);\n";

const std::string kMigrationLine = "ZelkAI store: migrated to version 1";

// What the sqlite3 program prints for these commands on the file.
std::string sqliteCLI(const std::filesystem::path& database, const std::string& commands)
{
    auto result = core::runProcess({ .arguments = { "sqlite3", "-batch", database.string(), commands } });
    if (!result.has_value())
        return "could not run sqlite3: " + result.error().message();
    return result.value().standardOutput + result.value().standardError;
}

std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh home with its data folder and temporary folder, and the log lines.
struct StoreWorld {
    StoreWorld()
    {
        // The store clears stale test copies from the temporary folder; keep
        // it away from the machine's shared one.
        env.paths.temporary = env.home.path() / "tmp";
        std::filesystem::create_directories(env.paths.temporary);
    }

    std::filesystem::path dataFolder() const { return env.paths.dataHome / "ZelkAI"; }
    std::filesystem::path storeFile(const char* folder = "store") const { return dataFolder() / folder / "store.db"; }
    std::unique_ptr<files::ExperienceStore> launch() { return std::make_unique<files::ExperienceStore>(env.environment); }
    std::filesystem::path testFolder() const
    {
        return env.paths.temporary / ("ZelkAI-store-tests-" + std::to_string(::geteuid()));
    }

    test::TestEnvironment env;
    test::LogCapture log;
};

// ---- Opening ----

struct OpeningCase {
    const char* name;
    std::function<void(StoreWorld&)> arrange;
    bool available;
    const char* folder; // where the database is expected
    size_t migrationLines; // logged by the launch under test
    std::string failure; // the failure line's description, when unavailable
    std::function<void(StoreWorld&)> alsoCheck;
};

std::vector<std::string> failureLines(const test::LogCapture& log)
{
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.rfind("❌ ZelkAI store: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

void runOpeningCase(StoreWorld& w, const OpeningCase& c)
{
    SCOPED_TRACE(c.name);
    if (c.arrange)
        c.arrange(w);
    auto before = std::filesystem::exists(w.storeFile(c.folder)) ? std::optional(fileBytes(w.storeFile(c.folder))) : std::nullopt;
    size_t migrationsBefore = w.log.count(kMigrationLine);
    size_t failuresBefore = failureLines(w.log).size();
    auto store = w.launch();
    EXPECT_EQ(w.log.count(kMigrationLine) - migrationsBefore, c.migrationLines);
    auto failures = failureLines(w.log);

    if (c.available) {
        EXPECT_EQ(failures.size(), failuresBefore);
        auto put = store->storePut("owner", "notes", "a", R"({"t":1})", 0);
        ASSERT_TRUE(put.has_value()) << put.error().message();
        EXPECT_EQ(store->storeCount("owner", "notes"), 1);
        store.reset();
        EXPECT_EQ(sqliteCLI(w.storeFile(c.folder), ".schema"), kSchemaScript);
        EXPECT_EQ(sqliteCLI(w.storeFile(c.folder), "PRAGMA user_version"), "1\n");
        EXPECT_EQ(sqliteCLI(w.storeFile(c.folder), "SELECT app, collection, id, data FROM docs"), "owner|notes|a|{\"t\":1}\n");
        if (c.alsoCheck)
            c.alsoCheck(w);
        return;
    }

    ASSERT_EQ(failures.size(), failuresBefore + 1);
    EXPECT_NE(failures.back().find(c.failure), std::string::npos) << failures.back();
    auto put = store->storePut("owner", "notes", "a", "1", 0);
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().message(), "the store is not available");
    auto list = store->storeList("owner", "notes", nlohmann::json::object(), 0, 10, 0);
    ASSERT_FALSE(list.has_value());
    EXPECT_EQ(list.error().message(), "the store is not available");
    EXPECT_FALSE(store->storeGet("owner", "notes", "a").has_value());
    EXPECT_EQ(store->storeCount("owner", "notes"), 0);
    EXPECT_FALSE(store->storeRemove("owner", "notes", "a"));
    EXPECT_TRUE(store->storeCollectionCounts("owner").empty());
    EXPECT_EQ(store->storeDataSize("owner"), 0);
    store->storeRemoveApp("owner");
    if (before) {
        EXPECT_EQ(fileBytes(w.storeFile(c.folder)), *before);
    }
    if (c.alsoCheck)
        c.alsoCheck(w);

    // Nothing opens again within the run, not even once what stood in
    // the way is gone.
    std::filesystem::remove_all(w.dataFolder());
    EXPECT_FALSE(store->storePut("owner", "notes", "a", "1", 0).has_value());
    EXPECT_FALSE(std::filesystem::exists(w.dataFolder()));
}

TEST(ExperienceStoreTest, Opening)
{
    // A database made by another program in WAL mode, holding a docs table
    // while its user_version is still 0.
    auto foreignDatabase = [](StoreWorld& f) {
        std::filesystem::create_directories(f.storeFile().parent_path());
        ASSERT_EQ(sqliteCLI(f.storeFile(), "PRAGMA journal_mode=WAL; CREATE TABLE docs (x); INSERT INTO docs VALUES (7);"), "wal\n");
    };
    const OpeningCase cases[] = {
        { "first launch", nullptr, true, "store", 1, "", [](StoreWorld& f) {
             EXPECT_FALSE(std::filesystem::exists(f.dataFolder() / "store-trial"));
         } },
        { "second launch", [](StoreWorld& f) { f.launch(); }, true, "store", 0, "", nullptr },
        { "trial run", [](StoreWorld& f) { f.env.defaults.set(core::UserDefaults::kTrialRunKey, true); }, true, "store-trial", 1, "",
            [](StoreWorld& f) { EXPECT_FALSE(std::filesystem::exists(f.dataFolder() / "store")); } },
        { "stale test copies",
            [](StoreWorld& f) {
                for (const char* name : { "ZelkAI-store-test-0F3A.db", "ZelkAI-store-test-0F3A.db-wal", "ZelkAI-store-test-0F3A.db-shm",
                         "zelkai-store-test-lower.db", "other-ZelkAI-store-test-.db", "ZelkAI-store.db" })
                    writeFile(f.testFolder() / name, "x");
                // The shared temporary folder itself is not the store's to clear.
                writeFile(f.env.paths.temporary / "ZelkAI-store-test-1B2C.db", "x");
            },
            true, "store", 1, "",
            [](StoreWorld& f) {
                std::vector<std::string> left;
                for (const auto& entry : std::filesystem::directory_iterator(f.testFolder()))
                    left.push_back(entry.path().filename().string());
                std::sort(left.begin(), left.end());
                EXPECT_EQ(left, (std::vector<std::string> { "ZelkAI-store.db", "other-ZelkAI-store-test-.db", "zelkai-store-test-lower.db" }));
                EXPECT_TRUE(std::filesystem::exists(f.env.paths.temporary / "ZelkAI-store-test-1B2C.db"));
            } },
        { "docs table at version 0", foreignDatabase, false, "store", 0, "table docs already exists",
            [](StoreWorld& f) { EXPECT_EQ(sqliteCLI(f.storeFile(), "SELECT x FROM docs; PRAGMA user_version"), "7\n0\n"); } },
        { "not a database", [](StoreWorld& f) { writeFile(f.storeFile(), std::string(4096, 'z')); }, false, "store", 0,
            "file is not a database", nullptr },
        { "folder can't be created", [](StoreWorld& f) { writeFile(f.dataFolder(), "a file where the data folder goes"); }, false,
            "store", 0, "could not create ", nullptr },
    };
    for (const auto& c : cases) {
        StoreWorld world;
        runOpeningCase(world, c);
    }
}

// ---- Operations ----

// Drives one store for a case and describes what it answers in short texts.
struct Driver {
    files::ExperienceStore& store;
    core::ManualEventLoop& loop;
    std::string owner = "owner-1";

    // The id written, or the problem.
    std::string put(const std::string& collection, std::optional<std::string> id, const std::string& data, std::int64_t shape = 0)
    {
        auto document = store.storePut(owner, collection, id, data, shape);
        return document.has_value() ? document.value()["id"].get<std::string>() : "problem: " + document.error().message();
    }
    nlohmann::json putDocument(const std::string& collection, std::optional<std::string> id, const std::string& data, std::int64_t shape = 0)
    {
        auto document = store.storePut(owner, collection, id, data, shape);
        return document.has_value() ? document.value() : nlohmann::json("problem: " + document.error().message());
    }
    // The ids listed, joined by commas, or the problem.
    std::string ids(const std::string& collection, const nlohmann::json& filter = nlohmann::json::object(), const char* order = "newest",
        std::int64_t limit = 500, std::int64_t offset = 0)
    {
        auto list = store.storeList(owner, collection, filter, files::ExperienceStore::storeOrderIndex(order), limit, offset);
        if (!list.has_value())
            return "problem: " + list.error().message();
        std::string text;
        for (const auto& document : list.value())
            text += (text.empty() ? "" : ",") + document["id"].get<std::string>();
        return text;
    }
    nlohmann::json get(const std::string& collection, const std::string& id)
    {
        return store.storeGet(owner, collection, id).value_or(nlohmann::json("nothing"));
    }
};

struct OperationCase {
    const char* name;
    std::function<nlohmann::json(Driver&)> run;
    nlohmann::json expected;
};

// Writes a row the way another program might, past the store.
void writeForeignRow(const std::filesystem::path& database, const std::string& id, const std::string& data)
{
    SQLite::Database db(database.string(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(db, "INSERT INTO docs (app, collection, id, data, created_at, updated_at) VALUES ('owner-1', 'tasks', ?, ?, 1, 1)");
    insert.bind(1, id);
    insert.bind(2, data);
    insert.exec();
}

TEST(ExperienceStoreTest, Operations)
{
    using nlohmann::json;
    const OperationCase cases[] = {
        { "equal creation times in each order",
            [](Driver& d) {
                d.put("notes", "a", "1");
                d.put("notes", "b", "2");
                d.put("notes", "c", "3");
                return json { d.ids("notes", {}, "newest"), d.ids("notes", {}, "oldest"), d.ids("notes", {}, "updated") };
            },
            { "c,b,a", "a,b,c", "c,b,a" } },
        { "an update keeps its row and creation time",
            [](Driver& d) {
                d.put("notes", "a", "1", 1);
                d.put("notes", "b", "2");
                d.loop.advanceBy(90s);
                auto updated = d.putDocument("notes", "a", R"({"v":2})", 7);
                return json { updated, d.get("notes", "a"), d.ids("notes", {}, "newest"), d.ids("notes", {}, "oldest"),
                    d.ids("notes", {}, "updated"), d.store.storeCount(d.owner, "notes") };
            },
            { { { "id", "a" }, { "data", { { "v", 2 } } }, { "shape", 7 }, { "createdAt", "2026-01-01T00:00:00Z" },
                  { "updatedAt", "2026-01-01T00:01:30Z" } },
                { { "id", "a" }, { "data", { { "v", 2 } } }, { "shape", 7 }, { "createdAt", "2026-01-01T00:00:00Z" },
                    { "updatedAt", "2026-01-01T00:01:30Z" } },
                "b,a", "a,b", "a,b", 2 } },
        { "dates are UTC whole seconds with Z",
            [](Driver& d) {
                d.loop.advanceBy(61999ms);
                auto document = d.putDocument("notes", "a", "1");
                return json { document["createdAt"], document["updatedAt"] };
            },
            { "2026-01-01T00:01:01Z", "2026-01-01T00:01:01Z" } },
        { "fragments come back as their values",
            [](Driver& d) {
                json answers;
                for (const char* data : { R"("some text")", "3", "2.5", "true", "[1,\"x\"]", R"({"k":null})" }) {
                    d.put("bits", "x", data);
                    answers.push_back(d.get("bits", "x")["data"]);
                }
                return answers;
            },
            { "some text", 3, 2.5, true, { 1, "x" }, { { "k", nullptr } } } },
        { "a new id is a lower-case UUID",
            [](Driver& d) {
                auto document = d.putDocument("notes", std::nullopt, "1");
                static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
                auto id = document["id"].get<std::string>();
                return json { std::regex_match(id, uuid), document["createdAt"] == document["updatedAt"], d.get("notes", id)["id"] == id };
            },
            { true, true, true } },
        { "owner keys keep their documents apart",
            [](Driver& d) {
                d.put("notes", "a", R"("mine")");
                d.owner = "owner-2";
                d.put("notes", "a", R"("theirs")");
                d.put("todo", "b", "1");
                auto theirs = d.store.storeCollectionCounts("owner-2");
                d.store.storeRemoveApp("owner-2");
                d.owner = "owner-1";
                return json { theirs, d.store.storeCollectionCounts("owner-2"), d.get("notes", "a")["data"],
                    d.store.storeCollectionCounts("owner-1") };
            },
            { { { "notes", 1 }, { "todo", 1 } }, json::object(), "mine", { { "notes", 1 } } } },
        { "data size counts characters",
            [](Driver& d) {
                d.put("notes", "a", R"("été")");
                d.put("notes", "b", "12");
                return d.store.storeDataSize(d.owner);
            },
            7 },
        { "true matches true and 1",
            [](Driver& d) {
                d.put("t", "true", R"({"done":true})");
                d.put("t", "one", R"({"done":1})");
                d.put("t", "text", R"({"done":"1"})");
                d.put("t", "false", R"({"done":false})");
                d.put("t", "missing", R"({})");
                return d.ids("t", { { "done", true } }, "oldest");
            },
            "true,one" },
        { "null matches null and a missing field",
            [](Driver& d) {
                d.put("t", "null", R"({"note":null})");
                d.put("t", "missing", R"({"other":1})");
                d.put("t", "text", R"({"note":"x"})");
                d.put("t", "zero", R"({"note":0})");
                return d.ids("t", { { "note", nullptr } }, "oldest");
            },
            "null,missing" },
        { "text and numbers don't match each other",
            [](Driver& d) {
                d.put("t", "number", R"({"n":1})");
                d.put("t", "real", R"({"n":1.0})");
                d.put("t", "text", R"({"n":"1"})");
                return json { d.ids("t", { { "n", "1" } }, "oldest"), d.ids("t", { { "n", 1 } }, "oldest"),
                    d.ids("t", { { "n", 1.0 } }, "oldest") };
            },
            { "text", "number,real", "number,real" } },
        { "every condition must hold",
            [](Driver& d) {
                d.put("t", "both", R"({"a":1,"b":"x"})");
                d.put("t", "a", R"({"a":1,"b":"y"})");
                d.put("t", "b", R"({"a":2,"b":"x"})");
                return d.ids("t", { { "a", 1 }, { "b", "x" } });
            },
            "both" },
        { "field names",
            [](Driver& d) {
                d.put("t", "x", R"({"_a1":1})");
                return json { d.ids("t", { { "a.b", 1 } }), d.ids("t", { { "1a", 1 } }), d.ids("t", { { "", 1 } }),
                    d.ids("t", { { "x') OR 1=1 --", 1 } }), d.ids("t", { { std::string(41, 'a'), 1 } }),
                    d.ids("t", { { std::string(40, 'a'), 1 } }), d.ids("t", { { "_a1", 1 } }) };
            },
            { "problem: where: a.b is not a field name (letters, digits and _)",
                "problem: where: 1a is not a field name (letters, digits and _)",
                "problem: where:  is not a field name (letters, digits and _)",
                "problem: where: x') OR 1=1 -- is not a field name (letters, digits and _)",
                "problem: where: " + std::string(41, 'a') + " is not a field name (letters, digits and _)", "", "x" } },
        { "field values",
            [](Driver& d) {
                return json { d.ids("t", { { "tags", { 1 } } }), d.ids("t", { { "o", json::object() } }) };
            },
            { "problem: where: tags must be text, a number, true/false or null",
                "problem: where: o must be text, a number, true/false or null" } },
        { "the first bad pair in name order is named",
            [](Driver& d) {
                return json { d.ids("t", { { "z.z", 1 }, { "b", { 1 } }, { "a", 1 } }), d.ids("t", { { "Z", { 1 } }, { "a.a", 1 } }) };
            },
            { "problem: where: b must be text, a number, true/false or null",
                "problem: where: Z must be text, a number, true/false or null" } },
        { "limit and offset",
            [](Driver& d) {
                for (const char* id : { "a", "b", "c", "d", "e" })
                    d.put("n", id, "1");
                return json { d.ids("n", {}, "oldest", 0, 0), d.ids("n", {}, "oldest", 2, 1), d.ids("n", {}, "oldest", 10, 4),
                    d.ids("n", {}, "oldest", 10, 5), d.ids("n", {}, "oldest", 10, 500) };
            },
            { "", "b,c", "e", "", "" } },
        { "remove twice",
            [](Driver& d) {
                d.put("n", "a", "1");
                d.put("n", "b", "1");
                return json { d.store.storeRemove(d.owner, "n", "a"), d.store.storeRemove(d.owner, "n", "a"), d.ids("n"),
                    d.store.storeCount(d.owner, "n"), d.get("n", "a") };
            },
            { true, false, "b", 1, "nothing" } },
        { "get of a missing id", [](Driver& d) { return d.get("n", "nope"); }, "nothing" },
        { "text that isn't JSON is refused",
            [](Driver& d) {
                return json { d.put("n", "a", "{"), d.put("n", "a", "1 2"), d.put("n", "a", "\xEF\xBB\xBF" "1"), d.put("n", "a", ""),
                    d.store.storeCount(d.owner, "n") };
            },
            { "problem: the data is not JSON text", "problem: the data is not JSON text", "problem: the data is not JSON text",
                "problem: the data is not JSON text", 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWorld world; // its clock starts at 2026-01-01T00:00:00Z
        auto store = world.launch();
        Driver driver { *store, world.env.loop };
        EXPECT_EQ(c.run(driver), c.expected);
    }
}

TEST(ExperienceStoreTest, AMalformedRowReadsAsNullAndLeavesFilteredListsWorking)
{
    StoreWorld world;
    auto store = world.launch();
    Driver d { *store, world.env.loop };
    d.put("tasks", "done", R"({"done":true})");
    d.put("tasks", "open", R"({"done":false,"note":null})");
    writeForeignRow(world.storeFile(), "broken", R"({"done":tru)");

    EXPECT_EQ(d.get("tasks", "broken")["data"], nullptr);
    EXPECT_EQ(d.ids("tasks", {}, "oldest"), "broken,done,open"); // written at 1970
    EXPECT_EQ(d.ids("tasks", { { "done", true } }, "oldest"), "done");
    EXPECT_EQ(d.ids("tasks", { { "note", nullptr } }, "oldest"), "done,open");
    EXPECT_EQ(d.ids("tasks", { { "done", false }, { "note", nullptr } }, "oldest"), "open");
}

// The answers pages get are written as text around the stored data; they
// must hold what the documents built as values hold, rows of other programs too.
TEST(ExperienceStoreTest, TextAnswersHoldTheSameDocumentsAsValues)
{
    using nlohmann::json;
    StoreWorld world;
    auto store = world.launch();
    Driver d { *store, world.env.loop };
    d.put("tasks", "plain", R"({"done":true,"title":"caf\u00e9 \"quoted\" \\ back"})", 3);
    d.put("tasks", "fragment", R"("just text")");
    writeForeignRow(world.storeFile(), "broken", R"({"done":tru)");
    writeForeignRow(world.storeFile(), "spaced", " [1, 2.5e3 ,{\"a\" : null}] ");
    writeForeignRow(world.storeFile(), "two values", "1 2");
    writeForeignRow(world.storeFile(), "quote\"and\\slash\u00e9", "true");
    writeForeignRow(world.storeFile(), "bad utf8", "\"\xff\"");
    writeForeignRow(world.storeFile(), "empty", "");
    // Texts the fast check refuses and the full parser takes, and a control character neither takes.
    writeForeignRow(world.storeFile(), "deep", std::string(3000, '[') + std::string(3000, ']'));
    writeForeignRow(world.storeFile(), "huge number", "[1e400, 123456789012345678901234567890]");
    writeForeignRow(world.storeFile(), "long", "\"" + std::string(100 * 1024, 'x') + "\"");
    writeForeignRow(world.storeFile(), "tab", "\"a\tb\"");
    // The full parser skips a byte order mark; a page's parser would stop at it.
    writeForeignRow(world.storeFile(), "marked", "\xEF\xBB\xBF{\"a\":1}");
    writeForeignRow(world.storeFile(), "marked twice", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\":1}");

    files::ExperienceStore::Place place { "owner-1", "tasks" };
    auto answered = [&](auto ask) {
        std::optional<std::string> text;
        ask([&](std::string answer) { text = std::move(answer); });
        world.env.loop.runUntil([&] { return text.has_value(); });
        return json::parse(*text);
    };
    auto listed = answered([&](auto done) {
        store->listLater(place, json::object(), 1, 100, 0, [done](core::Result<std::string> list) { done(list.value()); });
    });
    auto values = store->storeList("owner-1", "tasks", json::object(), 1, 100, 0);
    ASSERT_TRUE(values.has_value());
    ASSERT_EQ(listed.size(), 14u);
    EXPECT_EQ(listed, json(values.value()));
    for (const auto& document : values.value()) {
        auto id = document["id"].get<std::string>();
        EXPECT_EQ(answered([&](auto done) { store->getLater(place, id, done); }), document) << id;
    }
    EXPECT_EQ(answered([&](auto done) { store->getLater(place, "nothing", done); }), nullptr);

    const json data = { { "n", 1 } };
    auto written = answered([&](auto done) {
        store->putLater(place, std::string("new"), data, 2,
            [done](core::Result<files::ExperienceStore::Written> w) { done(w.value().documentJSON); });
    });
    EXPECT_EQ(written, store->storeGet("owner-1", "tasks", "new").value());
}

// Once every stored text was found to be JSON, lists hand the texts on
// without checking each; what another program writes after that is checked
// again before a list trusts it.
TEST(ExperienceStoreTest, ListedTextsStayJSONWhateverAnotherProgramWrites)
{
    using nlohmann::json;
    StoreWorld world;
    auto store = world.launch();
    Driver d { *store, world.env.loop };
    // "id=data" of each document listed, oldest first; waits for the check the list may start.
    auto listed = [&](const std::string& collection, const char* order = "oldest", std::int64_t limit = 1000) {
        std::optional<core::Result<std::string>> answer;
        store->listLater({ "owner-1", collection }, json::object(), files::ExperienceStore::storeOrderIndex(order), limit, 0,
            [&](core::Result<std::string> list) { answer = std::move(list); });
        world.env.loop.runUntil([&] { return answer.has_value(); });
        store->waitUntilIdle();
        if (!answer->has_value())
            return "problem: " + answer->error().message();
        auto documents = json::parse(answer->value(), nullptr, false);
        if (documents.is_discarded())
            return "not JSON: " + answer->value();
        std::string text;
        for (const auto& document : documents)
            text += (text.empty() ? "" : " ") + document["id"].get<std::string>() + "=" + document["data"].dump();
        return text;
    };
    auto foreign = [&](const std::string& sql) {
        SQLite::Database db(world.storeFile().string(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    };

    d.put("tasks", "a", R"({"n":1})");
    EXPECT_EQ(listed("tasks"), R"(a={"n":1})");
    EXPECT_EQ(listed("tasks"), R"(a={"n":1})");
    writeForeignRow(world.storeFile(), "broken", R"({"done":tru)");
    EXPECT_EQ(listed("tasks"), R"(broken=null a={"n":1})");
    EXPECT_EQ(listed("tasks"), R"(broken=null a={"n":1})");
    // Mended by the other program, with a byte order mark the list leaves out.
    foreign("UPDATE docs SET data = X'EFBBBF' || '{\"b\":2}' WHERE id = 'broken'");
    EXPECT_EQ(listed("tasks"), R"(broken={"b":2} a={"n":1})");
    EXPECT_EQ(listed("tasks"), R"(broken={"b":2} a={"n":1})");
    d.put("tasks", "c", "[3]");
    EXPECT_EQ(listed("tasks"), R"(broken={"b":2} a={"n":1} c=[3])");

    // A bad text far into the file, past what one check takes at a time.
    foreign("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500)"
            " INSERT INTO docs (app, collection, id, data, created_at, updated_at)"
            " SELECT 'owner-1', 'bulk', 'doc-' || i, '{\"i\":' || i || '}', i, i FROM n;"
            " INSERT INTO docs (app, collection, id, data, created_at, updated_at) VALUES ('owner-1', 'bulk', 'last', '[', 9999, 9999)");
    EXPECT_EQ(listed("tasks"), R"(broken={"b":2} a={"n":1} c=[3])");
    EXPECT_EQ(listed("bulk", "newest", 2), R"(last=null doc-2500={"i":2500})");
}

} // namespace
