#include "mainwindow/ChatTranscript.h"
#include "registry/GitRunner.h"
#include "registry/GitTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

TEST_F(ChatTranscriptTest, AnEmptyArrayAndUnknownKeysAreNoFault)
{
    test::writeFile(file(), "[]");
    EXPECT_TRUE(ChatTranscript::load(support()).entries().empty());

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
