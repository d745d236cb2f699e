// The clipboard history at 100,000 entries, in one run: the list window
// opened and scrolled to its end and the main process's memory with it open,
// first on an empty history and then on one of 100,000 entries (texts of
// mixed lengths and scripts, links, files, 3,000 pictures, pins and named
// values) planted through the history store by a child process; search as a
// person types, through the page's own call, beside the same search in SQL on
// the same file with the bare SQLite C API; and a copy's insert at that size
// with and without the order index.
// The list holds every pinned entry and the newest others, 500 in all, and
// search covers those: an entry further back can't be scrolled to or found
// in the window.
// Run under a display: bash scripts/with-desktop.sh build/bench/bench_clipboard_history

#include "BenchSupport.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "bridge/PageWindowActions.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/HistoryChanges.h"
#include "clipboard/HistoryConnection.h"
#include "clipboard/HistorySchema.h"
#include "clipboard/ItemDataStore.h"
#include "clipboard/PasteActions.h"
#include "core/Log.h"
#include "core/Process.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/UnicodeText.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <SQLiteCpp/Database.h>
#include <cairo.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Controller = host::HTMLExperienceWindowController;
using host::ClipboardItem;
using host::ClipboardItemType;
using Clock = std::chrono::system_clock;

constexpr int kEntries = 100000;
constexpr int kPictures = 3000;
constexpr int kPictureSide = 160; // noise: about 100 KB of PNG each
constexpr int kPinned = 40;
constexpr int kWithValues = 2000;
constexpr int kOpenRounds = 9;
constexpr int kSearchRounds = 5;
constexpr int kInsertRounds = 15;
constexpr int kListLimit = clipboard::ClipboardApp::kListLimit;

const char* const kQueries[] = { "invoice march", "https://github.com/", "Grüße aus München" };

// ── Planting, in a child process ────────────────────────────────────────────

const char* const kWords[] = { "meeting", "notes", "invoice", "march", "project", "deadline", "budget", "review", "draft", "call",
    "Grüße", "aus", "München", "Straße", "Größe", "会議", "議事録", "予定", "東京", "Привет", "отчёт", "проект", "مرحبا", "تقرير",
    "café", "naïve", "résumé", "σήμερα", "λογαριασμός", "42", "2026", "#3366CC" };
const char* const kPrograms[] = { "Text Editor", "Google Chrome", "Terminal", "Visual Studio Code", "Mail", "Files", "Slack" };
const char* const kHosts[] = { "github.com", "example.org", "docs.example.com", "news.example.net", "wiki.example.io" };

std::string words(std::mt19937& random, size_t characters)
{
    std::string text;
    while (text.size() < characters) {
        if (!text.empty())
            text += (random() % 12 == 0) ? "\n" : " ";
        text += kWords[random() % std::size(kWords)];
    }
    return text;
}

// Mostly a line, sometimes a paragraph, now and then a page or more.
size_t textLength(std::mt19937& random)
{
    auto roll = random() % 100;
    if (roll < 70)
        return 20 + random() % 100;
    if (roll < 95)
        return 200 + random() % 1800;
    return 5000 + random() % 15000;
}

std::vector<std::string> noisePictures(std::mt19937& random)
{
    std::vector<std::string> pictures;
    for (int picture = 0; picture < 8; ++picture) {
        auto* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPictureSide, kPictureSide);
        auto* pixels = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int row = 0; row < kPictureSide; ++row)
            for (int byte = 0; byte < kPictureSide * 4; ++byte)
                pixels[row * stride + byte] = static_cast<unsigned char>(random());
        cairo_surface_mark_dirty(surface);
        pictures.push_back(test::pngOfSurface(surface));
        cairo_surface_destroy(surface);
    }
    return pictures;
}

ClipboardItem plantedItem(int index, std::mt19937& random, const std::vector<std::string>& pictures, Clock::time_point start)
{
    ClipboardItem item;
    // Three years of copies, oldest first.
    item.createdAt = start + std::chrono::seconds(index) * 950;
    item.sourceApp = kPrograms[random() % std::size(kPrograms)];
    if (index % 100 < kPictures * 100 / kEntries) {
        item.type = ClipboardItemType::Image;
        item.imageData = pictures[random() % pictures.size()];
        item.preview = "Image";
    } else if (index % 10 == 3) {
        item.type = ClipboardItemType::Link;
        std::string address = "https://" + std::string(kHosts[random() % std::size(kHosts)]) + "/" + words(random, 12) + "/"
            + std::to_string(index);
        for (auto& c : address)
            if (c == ' ' || c == '\n')
                c = '-';
        item.textContent = item.linkURL = address;
        item.preview = address.substr(8);
    } else if (index % 50 == 11) {
        item.type = ClipboardItemType::File;
        item.filePath = "/home/person/Documents/" + std::string(kWords[random() % 10]) + "-" + std::to_string(index) + ".pdf";
        item.preview = item.filePath->substr(item.filePath->rfind('/') + 1);
    } else {
        item.type = ClipboardItemType::Text;
        item.textContent = words(random, textLength(random));
        if (index % 97 == 0)
            *item.textContent = "Invoice March " + std::to_string(index) + " for the project";
        item.preview = registry::UnicodeText::prefix(item.textContent->substr(0, item.textContent->find('\n')), 200);
        if (random() % 5 == 0)
            item.sourceURL = "https://" + std::string(kHosts[random() % std::size(kHosts)]) + "/page";
    }
    return item;
}

// Plants the history into `file` through the store's own code, a thousand copies a transaction.
int plant(const std::filesystem::path& file)
{
    core::setLogSink([](const std::string&) {});
    auto opened = clipboard::HistoryConnection::open(file);
    if (!opened.has_value()) {
        std::fprintf(stderr, "plant: %s\n", opened.error().message().c_str());
        return 1;
    }
    auto connection = std::move(opened).value();
    if (auto prepared = clipboard::HistorySchema::prepare(connection->database()); !prepared.has_value()) {
        std::fprintf(stderr, "plant: %s\n", prepared.error().message().c_str());
        return 1;
    }
    clipboard::HistoryChanges changes(connection.get());
    clipboard::ItemDataStore values(connection.get());
    std::mt19937 random(131);
    auto pictures = noisePictures(random);
    auto start = Clock::now() - std::chrono::hours(24 * 365 * 3);
    std::vector<std::int64_t> ids;
    connection->database().exec("BEGIN");
    for (int index = 0; index < kEntries; ++index) {
        auto id = changes.insert(plantedItem(index, random, pictures, start));
        if (!id) {
            std::fprintf(stderr, "plant: insert %d failed\n", index);
            return 1;
        }
        ids.push_back(*id);
        if (index % 1000 == 999) {
            connection->database().exec("COMMIT");
            connection->database().exec("BEGIN");
        }
    }
    for (int pin = 0; pin < kPinned; ++pin)
        changes.pinItem(ids[random() % ids.size()]);
    for (int index = 0; index < kWithValues; ++index) {
        auto id = ids[random() % ids.size()];
        values.setItemData(id, "tag", R"({"label":"work","score":3})");
        values.setItemData(id, "note", R"("checked")");
    }
    connection->database().exec("COMMIT");
    return 0;
}

// ── Measuring ────────────────────────────────────────────────────────────────

struct EveryAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
};

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

long residentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

double epochMilliseconds()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Milliseconds from showApp: until it returned (the program's part), until
// the page's "open" handler ended, until the first frame after it was drawn,
// and until every row of the list was drawn.
struct OpenTimes {
    double program = 0;
    double handled = 0;
    double drawn = 0;
    double whole = 0;
};

struct Window {
    Controller& app;
    // The rows the list holds once whole.
    size_t rows = 0;

    std::string page(const std::string& script) { return test::evaluateInPage(app.webView().view(), script); }

    // Shows the list and waits until its first frame after "open" is drawn, then until it holds every row.
    OpenTimes open()
    {
        page("window.handledAt = window.drawnAt = window.wholeAt = null; window.wholeRows = " + std::to_string(rows) + "; 0");
        double start = epochMilliseconds();
        app.showApp({ 700, 500 });
        double returned = epochMilliseconds();
        if (!test::runMainLoopUntil([&] { return page("window.drawnAt") != "null"; }, std::chrono::seconds(60))) {
            std::fprintf(stderr, "the list never drew\n");
            std::exit(1);
        }
        if (!test::runMainLoopUntil([&] { return page("window.wholeAt") != "null"; }, std::chrono::seconds(60))) {
            std::fprintf(stderr, "the list never held its %zu rows: %s\n", rows, page("shell.rowIds().length").c_str());
            std::exit(1);
        }
        OpenTimes times;
        times.program = returned - start;
        times.handled = std::stod(page("window.handledAt")) - start;
        times.drawn = std::stod(page("window.drawnAt")) - start;
        times.whole = std::stod(page("window.wholeAt")) - start;
        return times;
    }

    void close()
    {
        app.closeApp();
        test::runMainLoopUntil([&] { return !app.window().isVisible(); });
    }

    // Scrolls the list to its last row; milliseconds until that frame is drawn, and the rows it holds.
    std::pair<double, int> scrollToEnd()
    {
        auto answer = test::awaitedValueInPage(app.webView().view(),
            "new Promise((resolve) => { const start = performance.now(); list.scrollTop = list.scrollHeight;"
            " requestAnimationFrame(() => setTimeout(() => {"
            "   const last = shell.rowFor(shell.rowIds()[shell.rowIds().length - 1]);"
            "   const shown = !last || last.getBoundingClientRect().bottom <= list.getBoundingClientRect().bottom + 1;"
            "   resolve([performance.now() - start, shell.rowIds().length, shown]); }, 0)); })");
        if (!answer.is_array() || !answer[2].get<bool>()) {
            std::fprintf(stderr, "scrolling to the end failed: %s\n", answer.dump().c_str());
            std::exit(1);
        }
        return { answer[0].get<double>(), answer[1].get<int>() };
    }
};

struct ListMeasure {
    double openMedian = 0;
    OpenTimes parts;
    double scrollMilliseconds = 0;
    int rows = 0;
    long residentKB = 0;
};

ListMeasure measureList(Window& window)
{
    std::vector<double> opens, program, handled, whole;
    for (int round = 0; round < kOpenRounds; ++round) {
        auto times = window.open();
        opens.push_back(times.drawn);
        program.push_back(times.program);
        handled.push_back(times.handled);
        whole.push_back(times.whole);
        window.close();
    }
    ListMeasure measure;
    measure.openMedian = bench::median(opens);
    measure.parts = { bench::median(program), bench::median(handled), measure.openMedian, bench::median(whole) };
    window.open();
    auto [scroll, rows] = window.scrollToEnd();
    measure.scrollMilliseconds = scroll;
    measure.rows = rows;
    // Thumbnails of the pictures now in view arrive; then the process settles.
    bench::settle(std::chrono::milliseconds(1500));
    measure.residentKB = residentKilobytes();
    window.close();
    return measure;
}

// "%text%" for LIKE, its own wildcards escaped with "\".
std::string likePattern(const std::string& text)
{
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// The search in SQL on the same entries the list holds: the same fields, LIKE for the page's finds.
struct BareSearch {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;

    explicit BareSearch(const std::filesystem::path& file)
    {
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::string sql = "WITH listed AS (SELECT id FROM items WHERE is_pinned = 1 UNION ALL"
                          " SELECT id FROM (SELECT id FROM items WHERE is_pinned = 0 ORDER BY order_index DESC"
                          " LIMIT ?1 - (SELECT count(*) FROM items WHERE is_pinned = 1)))"
                          " SELECT id FROM items WHERE id IN listed AND (custom_title LIKE ?2 ESCAPE '\\' OR preview LIKE ?2 ESCAPE '\\'"
                          " OR text_content LIKE ?2 ESCAPE '\\' OR source_app LIKE ?2 ESCAPE '\\' OR source_url LIKE ?2 ESCAPE '\\'"
                          " OR link_url LIKE ?2 ESCAPE '\\' OR file_path LIKE ?2 ESCAPE '\\')"
                          " ORDER BY is_pinned DESC, order_index DESC";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare search: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
    }
    ~BareSearch()
    {
        sqlite3_finalize(query);
        sqlite3_close(db);
    }

    json run(const std::string& text)
    {
        sqlite3_bind_int(query, 1, kListLimit);
        auto pattern = likePattern(text);
        sqlite3_bind_text(query, 2, pattern.c_str(), -1, SQLITE_TRANSIENT);
        auto ids = json::array();
        while (sqlite3_step(query) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(query, 0));
        sqlite3_reset(query);
        return ids;
    }
};

// Each prefix of a query, by whole characters.
std::vector<std::string> prefixes(const std::string& query)
{
    std::vector<std::string> found;
    for (size_t end = 1; end <= query.size(); ++end)
        if (end == query.size() || (static_cast<unsigned char>(query[end]) & 0xC0) != 0x80)
            found.push_back(query.substr(0, end));
    return found;
}

// A copy's insert through the store at this size; the median milliseconds.
double insertMilliseconds(clipboard::DatabaseManager& store, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        ClipboardItem item;
        item.type = ClipboardItemType::Text;
        item.textContent = item.preview = "A new copy " + std::to_string(round);
        item.sourceApp = "Text Editor";
        item.createdAt = Clock::now();
        auto start = bench::Clock::now();
        auto id = store.insert(item);
        times.push_back(bench::millisecondsSince(start));
        if (id)
            store.deleteItem(*id);
    }
    return bench::median(times);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "plant")
        return plant(argv[2]);
    if (!test::startGtk()) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    test::DesktopEnvironment desktop("app.zelkai.ClipboardHistoryBench",
        R"({"CFBundleIdentifier":"app.zelkai.ClipboardHistoryBench","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})");
    desktop.paths.temporary = desktop.home.path() / "tmp";
    std::filesystem::create_directories(desktop.paths.temporary);
    host::HostServices::shared().setAccessPolicy(std::make_unique<EveryAccess>());
    bridge::installBridge();
    auto& dispatcher = bridge::BridgeDispatcher::shared();
    bridge::installPageStateActions(dispatcher);
    bridge::installPageWindowActions(dispatcher, {});
    clipboard::installPasteActions(dispatcher);
    // The store's line for every copy is not what is measured.
    core::setLogSink([](const std::string&) {});

    auto& store = clipboard::DatabaseManager::shared();
    if (!store.db() || !store.dbPath()) {
        std::fprintf(stderr, "the history did not open\n");
        return 1;
    }
    auto file = *store.dbPath();

    registry::ZelkAIApps::Kind kind;
    kind.id = "clipboard";
    kind.name = "Clipboard Manager";
    kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<clipboard::ClipboardApp>(controller, id); };
    auto controller = std::make_unique<Controller>(desktop.home.path() / "apps" / "clipboard", Controller::Style::Popup, kind, "clipboard");
    controller->startApp();
    if (!test::runMainLoopUntil([&] { return controller->pageReady(); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "the list page never got ready\n");
        return 1;
    }
    Window window { *controller };
    // The page marks the end of its own "open" handler (it runs first), the
    // first frame drawn after it, and the moment the list holds every row.
    window.page("zelk.on('open', () => { const stamp = () => performance.timeOrigin + performance.now();"
                " window.handledAt = stamp();"
                " requestAnimationFrame(() => setTimeout(() => { window.drawnAt = stamp(); }, 0));"
                " const whole = () => { if (shell.rowIds().length >= window.wholeRows) window.wholeAt = stamp();"
                " else setTimeout(whole, 2); }; whole(); }); 0");

    window.open(); // the first show pays for what every later one reuses
    window.close();
    auto empty = measureList(window);

    std::printf("planting %d entries (%d pictures, %d pinned, %d with named values)...\n", kEntries, kPictures, kPinned, kWithValues);
    std::fflush(stdout);
    auto plantStart = bench::Clock::now();
    core::ProcessOptions planter;
    planter.arguments = { argv[0], "plant", file.string() };
    auto planted = core::runProcess(planter);
    if (!planted.has_value() || planted.value().exitCode != 0) {
        std::fprintf(stderr, "planting failed: %s\n", planted.has_value() ? planted.value().standardError.c_str() : "did not start");
        return 1;
    }
    std::printf("  planted in %.1f s; the file holds %.0f MB\n", bench::secondsSince(plantStart),
        static_cast<double>(store.databaseFileSize()) / (1024.0 * 1024.0));

    window.rows = clipboard::DatabaseManager::shared().fetchRecentItems(kListLimit).size();
    auto full = measureList(window);

    // Where an open's time goes: the program's reads, forms and JSON, beside the whole list's.
    auto& app = static_cast<clipboard::ClipboardApp&>(controller->app());
    std::vector<double> readWhole, formWhole, textWhole, readOpen, formOpen, textOpen;
    size_t wholeBytes = 0, openBytes = 0, openEntries = 0;
    for (int round = 0; round < kOpenRounds; ++round) {
        auto start = bench::Clock::now();
        auto entries = store.fetchRecentItems(kListLimit);
        readWhole.push_back(bench::millisecondsSince(start));
        start = bench::Clock::now();
        auto forms = json::array();
        for (const auto& entry : entries)
            forms.push_back(clipboard::ClipboardApp::itemPageForm(entry));
        formWhole.push_back(bench::millisecondsSince(start));
        start = bench::Clock::now();
        wholeBytes = forms.dump().size();
        textWhole.push_back(bench::millisecondsSince(start));

        start = bench::Clock::now();
        app.reloadItems();
        readOpen.push_back(bench::millisecondsSince(start));
        start = bench::Clock::now();
        auto state = app.pageState();
        formOpen.push_back(bench::millisecondsSince(start));
        openEntries = state["items"].size();
        start = bench::Clock::now();
        openBytes = state.dump().size();
        textOpen.push_back(bench::millisecondsSince(start));
    }

    // Search as a person types, with the list loaded as the window holds it.
    app.reloadItems();
    BareSearch bare(file);
    std::vector<double> ours, raw;
    size_t keystrokes = 0;
    for (const char* query : kQueries) {
        for (const auto& prefix : prefixes(query)) {
            ++keystrokes;
            for (int round = 0; round < kSearchRounds; ++round) {
                json answered;
                auto start = bench::Clock::now();
                app.handleCall("search", json { { "query", prefix } }, nullptr,
                    [&](const json* result, const std::string*) { answered = result ? *result : json(); });
                ours.push_back(bench::millisecondsSince(start));

                start = bench::Clock::now();
                auto found = bare.run(prefix);
                raw.push_back(bench::millisecondsSince(start));
                if (round == 0 && found.size() > answered.size())
                    std::printf("  note: SQL finds %zu for \"%s\", the page's search %zu\n", found.size(), prefix.c_str(), answered.size());
            }
        }
    }

    // A copy's insert at this size, with the order index and as before it was made.
    double withIndex = insertMilliseconds(store, kInsertRounds);
    store.db()->database().exec("DROP INDEX index_items_on_order_index");
    double withoutIndex = insertMilliseconds(store, 3);
    clipboard::HistorySchema::migrate(store.db()->database());

    controller->tearDown();
    controller.reset();

    double ours50 = percentile(ours, 0.5), ours95 = percentile(ours, 0.95);
    double raw50 = percentile(raw, 0.5), raw95 = percentile(raw, 0.95);
    double fileMB = static_cast<double>(store.databaseFileSize()) / (1024.0 * 1024.0);
    double growthMB = static_cast<double>(full.residentKB - empty.residentKB) / 1024.0;

    std::printf("\nsearch as one types (%zu keystrokes of %zu queries, %d rounds each, over the %d entries the list holds)\n", keystrokes,
        std::size(kQueries), kSearchRounds, full.rows);
    std::printf("  the page's search call:   p50 %7.2f ms   p95 %7.2f ms  (aim: p95 at most 50 ms)\n", ours50, ours95);
    std::printf("  bare SQLite, same rows:   p50 %7.2f ms   p95 %7.2f ms\n", raw50, raw95);
    std::printf("  ratio page / bare, p95:   %7.2f  (aim: at most 1.5)\n", ours95 / raw95);
    std::printf("\nopening the list until its first frame is drawn, median of %d\n", kOpenRounds);
    std::printf("  empty history:            %8.2f ms\n", empty.openMedian);
    std::printf("  %d entries (%d rows):  %8.2f ms\n", kEntries, full.rows, full.openMedian);
    std::printf("  ratio full / empty:       %8.2f  (aim: at most 1.2)\n", full.openMedian / empty.openMedian);
    std::printf("\nwhere an open's time goes at %d entries, medians\n", kEntries);
    std::printf("  in the program, until showApp returned:     %8.2f ms  (empty history %.2f ms)\n", full.parts.program, empty.parts.program);
    std::printf("  until the page's \"open\" handler ended:     %8.2f ms  (empty history %.2f ms)\n", full.parts.handled, empty.parts.handled);
    std::printf("  until the first frame was drawn:            %8.2f ms  (empty history %.2f ms)\n", full.parts.drawn, empty.parts.drawn);
    std::printf("  until every one of the %zu rows was drawn:  %8.2f ms\n", window.rows, full.parts.whole);
    std::printf("  what an open reads, forms and sends (%zu entries): read %.2f ms, form %.2f ms, JSON %.2f ms, %.0f KB\n",
        openEntries, bench::median(readOpen), bench::median(formOpen), bench::median(textOpen), static_cast<double>(openBytes) / 1024.0);
    std::printf("  the same for the whole list (%zu entries):   read %.2f ms, form %.2f ms, JSON %.2f ms, %.0f KB\n", window.rows,
        bench::median(readWhole), bench::median(formWhole), bench::median(textWhole), static_cast<double>(wholeBytes) / 1024.0);
    std::printf("\nscrolling to the list's last row (row %d; the list holds every pinned entry and the newest, %d in all)\n", full.rows,
        kListLimit);
    std::printf("  empty history:            %8.2f ms\n", empty.scrollMilliseconds);
    std::printf("  %d entries:            %8.2f ms\n", kEntries, full.scrollMilliseconds);
    std::printf("\nmain process memory with the list open\n");
    std::printf("  empty history:            %8.1f MB\n", static_cast<double>(empty.residentKB) / 1024.0);
    std::printf("  %d entries:            %8.1f MB\n", kEntries, static_cast<double>(full.residentKB) / 1024.0);
    std::printf("  growth:                   %8.1f MB  against a history file of %.0f MB  (aim: bounded, no full history in memory)\n",
        growthMB, fileMB);
    std::printf("\na copy's insert at %d entries, median\n", kEntries);
    std::printf("  with the order index:     %8.2f ms\n", withIndex);
    std::printf("  without it (as before):   %8.2f ms\n", withoutIndex);
    host::HostServices::shared().setAccessPolicy(nullptr);
    return 0;
}
