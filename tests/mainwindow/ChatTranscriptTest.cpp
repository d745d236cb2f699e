#include "mainwindow/ChatTranscript.h"
#include "registry/GitRunner.h"
#include "registry/GitTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <thread>

namespace {

using mainwindow::ChatEntries;
using mainwindow::ChatEntry;
using mainwindow::ChatTranscript;
using nlohmann::json;
using Steps = std::vector<std::vector<std::string>>;

struct ChatTranscriptTest : testing::Test {
    std::filesystem::path project() const { return env.home.path() / "project"; }
    std::filesystem::path support() const { return project() / ".support"; }
    std::filesystem::path file() const { return support() / "chat.json"; }
    std::vector<std::filesystem::path> keptAside() const
    {
        std::vector<std::filesystem::path> found;
        if (std::filesystem::exists(support()))
            for (const auto& item : std::filesystem::directory_iterator(support()))
                if (item.path().filename().string().rfind("chat.json.bad-", 0) == 0)
                    found.push_back(item.path());
        return found;
    }

    test::TestEnvironment env;
};

TEST_F(ChatTranscriptTest, TheFileIsOneCompactArrayWithUnsetFieldsLeftOutAndSlashesEscaped)
{
    auto transcript = ChatTranscript::load(support());
    EXPECT_TRUE(transcript.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(support()));

    transcript.append({ .type = "user", .text = "Make it 1/2 size", .version = std::string(40, 'a') });
    EXPECT_EQ(test::readFile(file()), R"([{"type":"user","text":"Make it 1\/2 size","version":")" + std::string(40, 'a') + R"("}])");

    ChatEntry turn { .type = "zelk",
        .text = "Done <b>é</b>",
        .images = std::vector<std::string> { ".support/attachments/a.png" },
        .error = false,
        .muted = true,
        .steps = Steps { { "file-pen", "Editing index.html" }, { "message-square", "Thinking aloud", "note" } },
        .secs = 12,
        .version = "v",
        .versionTitle = "Title",
        .kind = "change",
        .undoable = true,
        .open = false,
        .also = "Or from the menu" };
    transcript.append(turn);
    auto text = test::readFile(file());
    EXPECT_EQ(text.substr(text.find("},{") + 2),
        R"({"type":"zelk","text":"Done <b>é<\/b>","images":[".support\/attachments\/a.png"],"error":false,"muted":true,)"
        R"("steps":[["file-pen","Editing index.html"],["message-square","Thinking aloud","note"]],"secs":12,"version":"v",)"
        R"("versionTitle":"Title","kind":"change","undoable":true,"open":false,"also":"Or from the menu"}])");

    auto reread = ChatTranscript::load(support());
    EXPECT_EQ(reread.entries(), (ChatEntries { transcript.entries()[0], turn }));
}

TEST_F(ChatTranscriptTest, AnUndecodableFileReadsEmptyAndIsKeptAsideBeforeTheNextWrite)
{
    const std::vector<std::string> bad = {
        "not json",
        R"({"type":"user","text":"an object"})",
        R"([{"type":"user"}])",
        R"([{"type":"user","text":"fine"},{"text":"no type"}])",
        R"([{"type":"zelk","text":"x","secs":"12"}])",
        R"([{"type":"zelk","text":"x","steps":[["a",1]]}])",
        R"([{"type":"zelk","text":"x","undoable":"yes"}])",
        R"([{"type":"user","text":"a"},])",
        R"([{"type":"user","text":"a"}] [])",
        R"([{"type":"user","text":"a"})",
        R"([{"type":"user","text":"a"}},{"type":"user","text":"b"}])",
        R"([{"type":"user","text":"a\"}])",
        R"([{"type":"user","text":"a"},1])",
    };
    for (const auto& content : bad) {
        SCOPED_TRACE(content);
        std::filesystem::remove_all(support());
        test::writeFile(file(), content);
        test::LogCapture log;
        auto transcript = ChatTranscript::load(support());
        EXPECT_TRUE(transcript.entries().empty());
        EXPECT_TRUE(keptAside().empty());

        transcript.append({ .type = "error", .text = "after" });
        auto aside = keptAside();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(test::readFile(aside.front()), content);
        EXPECT_TRUE(log.contains("kept as " + aside.front().string()));
        EXPECT_EQ(test::readFile(file()), R"([{"type":"error","text":"after"}])");

        // Only the first write keeps anything aside.
        transcript.append({ .type = "error", .text = "again" });
        EXPECT_EQ(keptAside().size(), 1u);
    }
}

// The agent can plant links in the support folder's place or the file's.
TEST_F(ChatTranscriptTest, AppendsNeverFollowAPlantedLink)
{
    auto elsewhere = env.home.path() / "elsewhere";
    test::writeFile(elsewhere / "chat.json", "theirs");
    std::filesystem::create_directories(project());
    std::filesystem::create_directory_symlink(elsewhere, support());
    ChatTranscript::load(support()).append({ .type = "user", .text = "hello" });
    EXPECT_EQ(test::readFile(elsewhere / "chat.json"), "theirs");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);

    std::filesystem::remove(support());
    std::filesystem::create_directories(support());
    std::filesystem::create_symlink(elsewhere / "chat.json", file());
    auto transcript = ChatTranscript::load(support());
    transcript.append({ .type = "user", .text = "hello" });
    EXPECT_EQ(test::readFile(elsewhere / "chat.json"), "theirs");
    EXPECT_FALSE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(test::readFile(file()), R"([{"type":"user","text":"hello"}])");
}

TEST_F(ChatTranscriptTest, AnEmptyArrayAndUnknownKeysAreNoFault)
{
    for (const char* empty : { "[]", " [ ]\n" }) {
        test::writeFile(file(), empty);
        EXPECT_TRUE(ChatTranscript::load(support()).entries().empty());
    }
    // Brackets, commas and quotes inside strings, and white space between entries.
    test::writeFile(file(), " [ {\"type\":\"user\",\"text\":\"a ] \\\" , { [\"} ,\n{\"type\":\"zelk\",\"text\":\"b\\\\\",\"steps\":[[\"x\",\"]\"]]} ] \n");
    EXPECT_EQ(ChatTranscript::load(support()).entries(),
        (ChatEntries { { .type = "user", .text = "a ] \" , { [" }, { .type = "zelk", .text = "b\\", .steps = Steps { { "x", "]" } } } }));
    // Entries written as this program writes them, only spaced: the next append writes them compact.
    test::writeFile(file(), "[{\"type\":\"user\",\"text\":\"a\"} ,\n {\"type\":\"zelk\",\"text\":\"b\"}]");
    ChatTranscript::load(support()).append({ .type = "user", .text = "c" });
    EXPECT_EQ(test::readFile(file()), R"([{"type":"user","text":"a"},{"type":"zelk","text":"b"},{"type":"user","text":"c"}])");

    test::writeFile(file(), R"([{"type":"zelk","text":"hi","later":{"a":1},"secs":null}])");
    auto transcript = ChatTranscript::load(support());
    EXPECT_EQ(transcript.entries(), (ChatEntries { { .type = "zelk", .text = "hi" } }));
    transcript.append({ .type = "assistant", .text = "more?" });
    EXPECT_EQ(test::readFile(file()), R"([{"type":"zelk","text":"hi"},{"type":"assistant","text":"more?"}])");
    EXPECT_TRUE(keptAside().empty());
}

TEST_F(ChatTranscriptTest, AppendsGoToTheFileTheListWasReadFrom)
{
    auto transcript = ChatTranscript::load(support());
    auto other = ChatTranscript::load(env.home.path() / "other" / ".support");
    transcript.append({ .type = "user", .text = "one" });
    other.append({ .type = "user", .text = "two" });
    transcript.append({ .type = "zelk", .text = "three" });
    EXPECT_EQ(ChatTranscript::load(support()).entries().size(), 2u);
    EXPECT_EQ(test::readFile(env.home.path() / "other" / ".support" / "chat.json"), R"([{"type":"user","text":"two"}])");
}

TEST_F(ChatTranscriptTest, PicturesAreReadOnlyFromTheAttachmentsFolder)
{
    test::writeFile(support() / "attachments" / "shot.JPG", "jpeg bytes");
    test::writeFile(support() / "attachments" / "pic.png", "png");
    test::writeFile(support() / "attachments" / "noext", "x");
    test::writeFile(project() / "secret.png", "secret");
    test::writeFile(support() / "chat.png", "beside");
    std::filesystem::create_symlink(project() / "secret.png", support() / "attachments" / "link.png");
    auto outside = env.home.path() / "outside";
    test::writeFile(outside / "attachments" / "far.png", "far");
    std::filesystem::create_directories(env.home.path() / "linked" / ".support");
    std::filesystem::create_directory_symlink(outside / "attachments", env.home.path() / "linked" / ".support" / "attachments");

    struct Case {
        std::string path;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        { ".support/attachments/shot.JPG", "data:image/jpeg;base64,anBlZyBieXRlcw==" },
        { ".support/attachments/pic.png", "data:image/png;base64,cG5n" },
        { ".support/attachments/noext", "data:image/;base64,eA==" },
        { ".support/attachments/gone.png", std::nullopt },
        { ".support/attachments/../chat.png", std::nullopt },
        { ".support/attachments/../../secret.png", std::nullopt },
        { ".support/attachments/link.png", std::nullopt },
        { ".support/chat.png", std::nullopt },
        { "secret.png", std::nullopt },
        { "/etc/passwd", std::nullopt },
        { ".support/attachments/", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::imageDataURL(c.path, project()), c.url) << c.path;
    EXPECT_EQ(mainwindow::imageDataURL(".support/attachments/far.png", env.home.path() / "linked"), std::nullopt);

    ChatEntry entry { .type = "user",
        .text = "see",
        .images = std::vector<std::string> { ".support/attachments/gone.png", ".support/attachments/pic.png" },
        .version = "abc",
        .undoable = true,
        .open = true,
        .also = "x" };
    EXPECT_EQ(mainwindow::versionEntry(entry, project()),
        json({ { "type", "user" }, { "text", "see" }, { "images", { "data:image/png;base64,cG5n" } }, { "version", "abc" } }));
}

// A transcript too large to read in one turn: entry i says "message i"; every
// tenth is a builder's turn with version "v<i>".
ChatEntries longTranscript(size_t count)
{
    ChatEntries entries;
    for (size_t i = 0; i < count; ++i) {
        if (i % 10 == 9)
            entries.push_back({ .type = "zelk", .text = "message " + std::to_string(i), .steps = Steps { { "check", "Checked" } },
                .version = "v" + std::to_string(i) });
        else
            entries.push_back({ .type = "user", .text = "message " + std::to_string(i) });
    }
    return entries;
}

TEST_F(ChatTranscriptTest, ALargeTranscriptIsReadOnAWorkerNewestEntriesFirst)
{
    auto entries = longTranscript(4000);
    // An older turn that may still be undone, and a key this program does not write.
    entries[3899].undoable = true;
    auto text = *mainwindow::encodeChatEntries(entries);
    text.replace(text.find("\"message 0\"}"), 12, "\"message 0\",\"later\":1}");
    test::writeFile(file(), text);
    ASSERT_GT(text.size(), ChatTranscript::kReadInTurnLimit);

    auto transcript = ChatTranscript::load(support());
    struct Page {
        nlohmann::json list;
        size_t first = 0;
        size_t total = 0;
    };
    // The head is a git run: asked for only with the result entry, and off the main thread.
    std::set<std::thread::id> headAskedOn;
    auto read = [&](std::optional<size_t> before, size_t count) {
        std::optional<Page> page;
        transcript.readPage(before, count, [&headAskedOn] {
            headAskedOn.insert(std::this_thread::get_id());
            return std::optional<std::string>("v3899");
        }, [&](nlohmann::json list, size_t first, size_t total) { page = Page { std::move(list), first, total }; });
        EXPECT_FALSE(page) << "a large transcript answers on a later turn";
        EXPECT_TRUE(env.loop.runUntil([&] { return page.has_value(); }));
        return page.value_or(Page {});
    };

    auto newest = read(std::nullopt, ChatTranscript::kPageEntries);
    EXPECT_EQ(newest.first, 3950u);
    EXPECT_EQ(newest.total, 4000u);
    ASSERT_EQ(newest.list.size(), 50u);
    EXPECT_EQ(newest.list.front()["text"], "message 3950");
    EXPECT_EQ(newest.list.back()["text"], "message 3999");
    EXPECT_FALSE(newest.list.back().contains("open"));
    EXPECT_TRUE(headAskedOn.empty()) << "no result entry among them";

    auto older = read(3950, 100);
    EXPECT_EQ(older.first, 3850u);
    auto marked = mainwindow::versionEntry(entries[3899], project());
    marked["undoable"] = true;
    marked["open"] = true;
    EXPECT_EQ(older.list[49], marked) << "the result entry is marked in whatever range it comes";
    EXPECT_EQ(headAskedOn.size(), 1u);
    EXPECT_FALSE(headAskedOn.contains(std::this_thread::get_id()));
    auto oldest = read(30, 50);
    EXPECT_EQ(oldest.first, 0u);
    ASSERT_EQ(oldest.list.size(), 30u);
    EXPECT_EQ(oldest.list[0], nlohmann::json({ { "type", "user" }, { "text", "message 0" } }));
    EXPECT_EQ(read(9000, 5000).list.size(), ChatTranscript::kMostPageEntries);

    std::optional<std::vector<std::pair<std::string, size_t>>> versions;
    transcript.readVersions([&](auto found) { versions = std::move(found); });
    ASSERT_TRUE(env.loop.runUntil([&] { return versions.has_value(); }));
    ASSERT_EQ(versions->size(), 400u);
    EXPECT_EQ(versions->front(), std::make_pair(std::string("v9"), size_t(9)));

    // Appends go on from the text as this program writes it.
    EXPECT_EQ(transcript.entries(), entries);
    ChatEntry turn { .type = "zelk", .text = "one more", .steps = Steps { { "check", "Checked" } }, .version = "v4000" };
    transcript.append(turn);
    transcript.append({ .type = "user", .text = "and 1/2" });
    entries.push_back(turn);
    entries.push_back({ .type = "user", .text = "and 1/2" });
    EXPECT_EQ(test::readFile(file()), *mainwindow::encodeChatEntries(entries));
    EXPECT_EQ(read(std::nullopt, 1).list[0]["text"], "and 1/2");
    versions.reset();
    transcript.readVersions([&](auto found) { versions = std::move(found); });
    ASSERT_TRUE(versions.has_value()) << "known at once once decoded";
    EXPECT_EQ(versions->back(), std::make_pair(std::string("v4000"), size_t(4000)));
}

TEST_F(ChatTranscriptTest, ALargeTranscriptWithABadEntryFarBackReadsEmptyOnceDecoded)
{
    auto text = *mainwindow::encodeChatEntries(longTranscript(4000));
    text.replace(text.find("\"message 12\""), 12, "12");
    test::writeFile(file(), text);

    auto transcript = ChatTranscript::load(support());
    std::optional<size_t> total;
    transcript.readPage(std::nullopt, 50, nullptr, [&](nlohmann::json, size_t, size_t all) { total = all; });
    ASSERT_TRUE(env.loop.runUntil([&] { return total.has_value(); }));
    // The newest entries while the rest is being decoded; nothing when the
    // worker had already decoded the whole file and found the bad entry.
    EXPECT_TRUE(*total == 4000u || *total == 0u) << *total;

    bool told = false;
    std::optional<std::vector<std::pair<std::string, size_t>>> versions;
    transcript.readVersions([&](auto found) {
        told = true;
        versions = std::move(found);
    });
    ASSERT_TRUE(env.loop.runUntil([&] { return told; }));
    EXPECT_FALSE(versions.has_value());
    EXPECT_TRUE(transcript.entries().empty());
    transcript.append({ .type = "user", .text = "after" });
    ASSERT_EQ(keptAside().size(), 1u);
    EXPECT_EQ(test::readFile(keptAside().front()), text);
    EXPECT_EQ(test::readFile(file()), R"([{"type":"user","text":"after"}])");
}

// A project repository with two versions made by the person.
struct ResultEntryTest : testing::Test {
    ResultEntryTest()
    {
        test::isolateGit(env.home);
        std::filesystem::create_directories(folder);
        test::personGit(folder, { "init", "-q" });
        test::writeFile(folder / "index.html", "one");
        test::personGit(folder, { "add", "-A" });
        test::personGit(folder, { "commit", "-q", "-m", "first" });
        first = test::personGit(folder, { "rev-parse", "HEAD" }).substr(0, 40);
        test::writeFile(folder / "index.html", "two");
        test::personGit(folder, { "commit", "-q", "-am", "second" });
        second = test::personGit(folder, { "rev-parse", "HEAD" }).substr(0, 40);
    }

    test::TestEnvironment env;
    std::filesystem::path folder = env.home.path() / "project";
    std::string first;
    std::string second;
};

TEST_F(ResultEntryTest, TheResultEntryOffersOpenAndUndoOnlyWhileItsVersionIsTheHead)
{
    auto head = registry::GitRunner().headCommit(folder);
    ASSERT_EQ(head, second);
    Steps steps { { "file-pen", "Editing" } };
    auto turn = [&](std::string version, std::optional<bool> undoable, std::optional<bool> open, std::optional<bool> error = {}) {
        return ChatEntry { .type = "zelk", .text = "t", .error = error, .steps = steps, .version = version, .undoable = undoable, .open = open };
    };
    ChatEntry plain { .type = "zelk", .text = "plain" };
    ChatEntry ask { .type = "user", .text = "ask", .version = first };

    struct Case {
        std::string name;
        ChatEntries entries;
        std::optional<size_t> result;
        bool undoable = false;
        std::optional<std::string> also;
    };
    auto example = turn(first, std::nullopt, true);
    example.also = "Also in the menu bar";
    const std::vector<Case> cases = {
        { "head turn", { ask, turn(first, true, std::nullopt), ask, turn(second, true, std::nullopt), plain }, 3, true },
        { "after an undo", { ask, turn(first, true, std::nullopt), ask, turn(std::string(40, 'f'), true, std::nullopt) }, 3, false },
        { "example build", { ask, turn(second, true, std::nullopt), example }, 2, false, "Also in the menu bar" },
        { "older file", { ask, turn(first, {}, {}), turn(second, {}, {}), plain }, 2, true },
        { "older file, undone", { turn(second, {}, {}), turn(first, {}, {}) }, 1, false },
        { "later undoable wins", { turn(first, {}, {}), turn(second, true, {}), turn(first, {}, {}) }, 1, true },
        { "error skipped by the second rule", { turn(first, {}, {}), turn(second, {}, {}, true) }, 0, false },
        { "error taken by the first rule", { turn(first, {}, {}), turn(second, true, {}, true) }, 1, true },
        { "undoable false", { turn(second, false, true) }, 0, false },
        { "none", { ask, plain, turn(second, {}, {}, true) }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mainwindow::resultEntryIndex(c.entries), c.result);
        auto list = mainwindow::transcriptPageList(c.entries, folder, head);
        ASSERT_EQ(list.size(), c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            auto expected = mainwindow::versionEntry(c.entries[i], folder);
            if (c.result == i) {
                expected["undoable"] = c.undoable;
                expected["open"] = true;
                if (c.also)
                    expected["also"] = *c.also;
            }
            EXPECT_EQ(list[i], expected) << i;
        }
        // The page reads the same, a range at a time.
        test::writeFile(folder / ".support" / "chat.json", *mainwindow::encodeChatEntries(c.entries));
        auto transcript = ChatTranscript::load(folder / ".support");
        nlohmann::json paged = nlohmann::json::array();
        for (size_t end = c.entries.size(); end > 0;) {
            transcript.readPage(end, 2, [&head] { return head; }, [&](nlohmann::json part, size_t first, size_t total) {
                EXPECT_EQ(total, c.entries.size());
                paged.insert(paged.begin(), part.begin(), part.end());
                end = first;
            });
        }
        EXPECT_EQ(paged, list);
    }

    // Without a repository nothing is undoable, yet the result entry opens.
    auto elsewhere = env.home.path() / "plain";
    std::filesystem::create_directories(elsewhere);
    EXPECT_EQ(registry::GitRunner().headCommit(elsewhere), std::nullopt);
    auto list = mainwindow::transcriptPageList({ turn(second, true, {}) }, elsewhere, registry::GitRunner().headCommit(elsewhere));
    EXPECT_EQ(list[0]["undoable"], false);
    EXPECT_EQ(list[0]["open"], true);

    // A result entry that is no builder turn gets no marking.
    ChatEntry odd { .type = "event", .text = "Undid", .version = second, .undoable = true };
    EXPECT_FALSE(mainwindow::transcriptPageList({ turn(second, true, {}), odd }, folder, head)[1].contains("open"));
}

} // namespace
