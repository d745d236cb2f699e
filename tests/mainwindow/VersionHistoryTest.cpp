#include "mainwindow/VersionHistory.h"

#include "builder/VersionsTestSupport.h"
#include "registry/Versions.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

using nlohmann::json;
using registry::Version;

// A real repository whose versions each set one file's content, so equal
// contents give equal trees.
struct HistoryRepository {
    HistoryRepository()
    {
        test::isolateGit(env.home);
        folder = env.home.path() / "project";
        std::filesystem::create_directories(folder);
        test::personGit(folder, { "init", "-q" });
    }

    // Commits a version named `name` (for the expectations) and returns its hash.
    std::string commit(const std::string& name, Version::Kind kind, const std::string& description, const std::string& content,
        std::vector<std::string> pieces = {}, std::optional<std::string> request = std::nullopt)
    {
        test::writeFile(folder / "index.html", content);
        Version::Info info;
        info.kind = kind;
        info.description = description;
        info.request = std::move(request);
        info.pieces = std::move(pieces);
        test::personGit(folder, { "add", "-A" });
        test::personGit(folder, { "commit", "-q", "--allow-empty", "-m", registry::versionMessage(info) });
        hashes[name] = test::VersionsWorkspace::head(folder);
        return hashes[name];
    }

    json history(const std::optional<std::string>& piece = std::nullopt)
    {
        return mainwindow::versionHistory(registry::appVersions(folder), piece);
    }
    // The name given to a hash at its commit; "" stays "".
    std::string nameOf(const std::string& hash)
    {
        for (const auto& [name, known] : hashes)
            if (known == hash)
                return name;
        return hash;
    }
    // Each listed item in short: name, then the flags that are set, then "sameAs <name>".
    std::vector<std::string> items(const json& history)
    {
        std::vector<std::string> shown;
        for (const auto& item : history["versions"]) {
            auto line = nameOf(item["hash"].get<std::string>());
            for (const char* flag : { "current", "isCurrent", "sameAsNow", "step" })
                if (item[flag].get<bool>())
                    line += std::string(" ") + flag;
            if (auto same = item["sameAs"].get<std::string>(); !same.empty())
                line += " sameAs " + nameOf(same);
            shown.push_back(line);
        }
        return shown;
    }

    test::TestEnvironment env;
    std::filesystem::path folder;
    std::map<std::string, std::string> hashes;
};

using Items = std::vector<std::string>;

TEST(VersionHistoryTest, EachVersionKnowsHowItStandsToTheHead)
{
    struct Case {
        const char* name;
        std::function<void(HistoryRepository&)> make;
        Items items;
        json now; // without its date
    };
    using Kind = Version::Kind;
    const Case cases[] = {
        // "Starting point" is a first message of the program's own: it reads "The starting point".
        { "only the first version",
            [](HistoryRepository& r) { r.commit("I", Kind::Initial, "Starting point", "start"); },
            { "I current isCurrent sameAsNow" }, { { "kind", "initial" }, { "description", "The starting point" } } },
        { "an undo of the last change",
            [](HistoryRepository& r) {
                r.commit("I", Kind::Initial, "Starting point", "start");
                r.commit("P", Kind::Change, "Tags", "tags");
                r.commit("C", Kind::Change, "Dark mode", "dark");
                r.commit("U", Kind::Undo, "Undid: Dark mode", "tags");
            },
            { "U current sameAsNow step sameAs P", "C", "P isCurrent sameAsNow", "I" },
            { { "kind", "undo" }, { "description", "Tags" }, { "undid", "Dark mode" } } },
        { "an undo back to the first version",
            [](HistoryRepository& r) {
                r.commit("I", Kind::Initial, "Starting point", "start");
                r.commit("C", Kind::Change, "Tags", "tags");
                r.commit("U", Kind::Undo, "Undid: Tags", "start");
            },
            { "U current sameAsNow step sameAs I", "C", "I isCurrent sameAsNow" },
            { { "kind", "undo" }, { "description", "The starting point" }, { "undid", "Tags" } } },
        { "a design change whose content no made version has",
            [](HistoryRepository& r) {
                r.commit("I", Kind::Initial, "Starting point", "start");
                r.commit("D", Kind::Design, "Restored: Redid: Blue look", "blue");
            },
            { "D current isCurrent sameAsNow", "I" }, { { "kind", "design" }, { "description", "Blue look" } } },
        { "a redo after a restore: the newest made version of that content is current",
            [](HistoryRepository& r) {
                r.commit("I", Kind::Initial, "Starting point", "start");
                r.commit("A", Kind::Change, "Tags", "tags");
                r.commit("B", Kind::Change, "Tags again", "tags");
                r.commit("R", Kind::Restore, "Restored: Starting point", "start");
                r.commit("X", Kind::Redo, "Redid: Tags again", "tags");
            },
            { "X current sameAsNow step sameAs B", "R step sameAs I", "B isCurrent sameAsNow sameAs A", "A sameAsNow", "I" },
            { { "kind", "redo" }, { "description", "Tags again" } } },
        { "a start over keeps its own description",
            [](HistoryRepository& r) {
                r.commit("I", Kind::Initial, "Starting point", "start");
                r.commit("A", Kind::Change, "Tags", "tags");
                r.commit("S", Kind::StartOver, "Back to the starting point", "start");
            },
            { "S current sameAsNow step sameAs I", "A", "I isCurrent sameAsNow" },
            { { "kind", "start-over" }, { "description", "Back to the starting point" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRepository repository;
        c.make(repository);
        auto history = repository.history();
        EXPECT_EQ(repository.items(history), c.items);
        auto now = history["now"];
        EXPECT_EQ(now["date"], history["versions"][0]["date"]);
        now.erase("date");
        EXPECT_EQ(now, c.now);
    }
}

TEST(VersionHistoryTest, AnItemCarriesTheVersionAsStoredWithItsDateInMilliseconds)
{
    HistoryRepository repository;
    repository.commit("I", Version::Kind::Initial, "Starting point", "start");
    repository.commit("A", Version::Kind::Change, "Tags", "tags", {}, "add tags to notes");
    auto items = repository.history()["versions"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["request"], "add tags to notes");
    EXPECT_EQ(items[1]["request"], "") << "a version without a request";
    EXPECT_EQ(items[0]["description"], "Tags");
    EXPECT_EQ(items[0]["kind"], "change");
    EXPECT_EQ(items[1]["kind"], "initial");
    auto seconds = std::stoll(test::personGit(repository.folder, { "log", "-1", "--format=%ct" }));
    EXPECT_EQ(items[0]["date"].get<double>(), static_cast<double>(seconds) * 1000.0);
    EXPECT_TRUE(items[0]["parts"].is_array());
    EXPECT_EQ(mainwindow::versionHistory({}, std::nullopt), json::array()) << "no versions: a plain empty list";
}

TEST(VersionHistoryTest, APieceSeesItsOwnVersionsTheFirstAndStartOversOfTheWholeProject)
{
    using Kind = Version::Kind;
    HistoryRepository repository;
    repository.commit("I", Kind::Initial, "Starting point", "start");
    repository.commit("A", Kind::Change, "Timer", "timer", { "timer" });
    repository.commit("B", Kind::Change, "Notes", "notes", { "notes" });
    repository.commit("AB", Kind::Change, "Both", "both", { "notes", "timer" });
    repository.commit("S1", Kind::StartOver, "Back to the starting point", "start", { "notes" });
    repository.commit("S2", Kind::StartOver, "Back to the starting point", "start", {});

    EXPECT_EQ(repository.items(repository.history("timer")),
        (Items { "S2 current sameAsNow step sameAs I", "AB", "A", "I isCurrent sameAsNow" }));
    EXPECT_EQ(repository.items(repository.history("notes")),
        (Items { "S2 current sameAsNow step sameAs I", "S1 sameAsNow step sameAs I", "AB", "B", "I isCurrent sameAsNow" }));
    EXPECT_EQ(repository.history("timer")["now"]["kind"], "start-over") << "now is the head, listed or not";

    // A step whose made version is left out still names it.
    repository.commit("R", Kind::Restore, "Restored: Notes", "notes");
    auto items = repository.items(repository.history("timer"));
    EXPECT_EQ(items.front(), "S2 current step sameAs I") << "a restore touches no piece of its own";
    EXPECT_EQ(repository.items(repository.history())[0], "R current sameAsNow step sameAs B");
}

} // namespace
