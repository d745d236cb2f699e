#include "registry/Issues.h"

#include "core/FileUtilities.h"
#include "registry/ActivityJournal.h"
#include "registry/ActivityOwner.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <memory>
#include <set>

using namespace std::chrono_literals;
using Issue = registry::Issues::Issue;
using Permission = registry::Issues::Permission;

namespace {

struct FakeApp final : registry::ActivityOwner {
    FakeApp(std::filesystem::path folder, std::string id) : appFolder(std::move(folder)), id(std::move(id)) { }
    std::filesystem::path folder() const override { return appFolder; }
    std::string appId() const override { return id; }
    bool isTesting() const override { return false; }
    void appendTestLog(const std::string&) override { }
    bool hasAccess(const std::string& kind) const override { return access.count(kind) > 0; }
    const void* notificationObject() const override { return this; }

    std::filesystem::path appFolder;
    std::string id;
    std::set<std::string> access;
};

class IssuesTest : public ::testing::Test {
protected:
    IssuesTest()
    {
        env.notifications.addObserver("BrenthawIssuesChanged", nullptr, core::Delivery::PostingThread,
            [this](const core::Notification& notification) { issueChanges.push_back(notification.object); });
        registry::Issues::Hooks hooks;
        hooks.allAppControllers = [this] {
            std::vector<registry::ActivityOwner*> all;
            for (auto& app : apps)
                all.push_back(app.get());
            return all;
        };
        issues().setHooks(hooks);
    }

    FakeApp& addApp(const std::string& id)
    {
        apps.push_back(std::make_unique<FakeApp>(env.home.home() / "Apps" / id, id));
        return *apps.back();
    }
    registry::Issues& issues() { return registry::Issues::shared(); }
    registry::ActivityJournal& journal() { return registry::ActivityJournal::shared(); }
    void error(FakeApp& app, const std::string& text) { journal().appendActivity(app, "error", text, "brenthaw"); }
    // One error per second, so each has its own time.
    void errors(FakeApp& app, const std::vector<std::string>& texts)
    {
        for (const auto& text : texts) {
            error(app, text);
            env.loop.advanceBy(1s);
        }
    }
    std::vector<std::string> keys(const FakeApp& app)
    {
        std::vector<std::string> result;
        for (const auto& issue : issues().appIssues(app))
            result.push_back(issue.key);
        return result;
    }
    std::vector<std::string> journalTexts(const FakeApp& app)
    {
        std::vector<std::string> texts;
        for (const auto& entry : journal().readActivity(app, 1200))
            texts.push_back(entry["text"].get<std::string>());
        return texts;
    }

    test::TestEnvironment env;
    std::vector<std::unique_ptr<FakeApp>> apps;
    std::vector<const void*> issueChanges;
};

TEST(IssueRules, NeedOfAText)
{
    struct Case {
        const char* text;
        std::optional<std::string> need;
    } cases[] = {
        { "Files is off for this app: ask with `ACCESS: files — why`", "files" },
        { "needs access: microphone now", "microphone" },
        { "access: filesystem is not a kind", std::nullopt },
        { "access: nothing, but notifications are off", "notifications" },
        { "This computer's notifications are off for ZelkAI", "notifications" },
        { "Couldn't paste: Accessibility is off for ZelkAI", "accessibility" },
        { "this computer doesn't let ZelkAI read other programs' text: accessibility is off; the person turns it on", "accessibility" },
        { "Couldn't use AI: no usage left on your plan right now (x).", "ai-usage" },
        { "Your credits have run out", "ai-usage" },
        { "Couldn't use AI: the plan ran dry", "ai-usage" },
        { "Its AI stopped partway: your ZelkAI credits ran out. Upgrade or add credits in Account › Usage.", "ai-usage" },
        { "Notes: its AI stopped partway: twice", std::nullopt },
        { "This computer doesn't let ZelkAI use the camera", "camera" },
        { "This computer doesn't let it use Screen Recording", "screen" },
        { "This computer doesn't let it do that", std::nullopt },
        { "The camera is busy", std::nullopt },
        { "Something went wrong: TypeError", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry::Issues::issueNeed(c.text), c.need) << c.text;
}

TEST(IssueRules, KeyOfAText)
{
    struct Case {
        const char* text;
        const char* key;
    } cases[] = {
        { "Timed Out after 30 s", "timed out after # s" },
        { "Couldn't read \"a.txt\" (error 2)", "couldn't read \u2026 (error #)" },
        { "Open \u201Creport 2024\u201D now", "open \u2026 now" },
        { "Can't find 'x' here", "can\u2026x' here" }, // an apostrophe in a word pairs with the next one
        { "Wrote *notes.txt*", "wrote *notes.txt*" },
        { "v1.2.33", "v#.#.#" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry::Issues::issueKey(c.text), c.key) << c.text;

    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "e\u0301";
    std::string expected;
    for (int i = 0; i < 160; ++i)
        expected += "e\u0301";
    EXPECT_EQ(registry::Issues::issueKey(accented), expected) << "cut at 160 perceived characters";
}

TEST_F(IssuesTest, MatchingErrorsFormOneIssueAndIgnoredStaysIgnored)
{
    auto& app = addApp("notes");
    errors(app, { "Couldn't save item 1", "Couldn't save item 2", "Couldn't save item 3" });

    auto open = issues().appIssues(app);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].piece, "notes");
    EXPECT_EQ(open[0].key, "couldn't save item #");
    EXPECT_EQ(open[0].text, "Couldn't save item 3");
    EXPECT_EQ(open[0].count, 3);
    EXPECT_EQ(open[0].first, "2026-01-01T00:00:00Z");
    EXPECT_EQ(open[0].last, "2026-01-01T00:00:02Z");
    EXPECT_EQ(open[0].need, std::nullopt);

    issues().ignoreIssue(app, open[0].key);
    EXPECT_TRUE(issues().appIssues(app).empty());
    EXPECT_EQ(issueChanges, std::vector<const void*> { &app });

    env.loop.advanceBy(10s);
    errors(app, { "Couldn't save item 4" });
    issues().resolveIssues(app, "couldn't save item #");
    env.loop.advanceBy(10s);
    errors(app, { "Couldn't save item 5" });
    EXPECT_TRUE(issues().appIssues(app).empty()) << "a resolution never brings an ignored key back";
}

TEST_F(IssuesTest, GroupingByKey)
{
    auto& app = addApp("files");
    errors(app, { "Couldn't write *a.txt*: full", "Couldn't write *b.txt*: full", "Couldn't read \"x 1\"", "Couldn't read \"y 2\"" });
    journal().appendActivity(app, "info", "Couldn't write *a.txt*: full", "brenthaw"); // not an error

    auto open = issues().appIssues(app);
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].key, "couldn't read \u2026");
    EXPECT_EQ(open[0].count, 2);
    EXPECT_EQ(open[1].text, "Couldn't write *b.txt*: full");
    EXPECT_EQ(open[1].count, 1);
    EXPECT_EQ(open[2].text, "Couldn't write *a.txt*: full");
    EXPECT_EQ(open[2].count, 1);
}

TEST_F(IssuesTest, AnOlderPlainTextReplacesSomethingWentWrong)
{
    // Only texts keyed by their need can differ in their start and share a key.
    auto& app = addApp("a");
    errors(app, { "Access: files — reading failed", "Something went wrong: ACCESS: files", "Something went wrong again: access: files" });
    auto open = issues().appIssues(app);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].key, "needs files");
    EXPECT_EQ(open[0].text, "Access: files — reading failed");
    EXPECT_EQ(open[0].need, "files");
    EXPECT_EQ(open[0].count, 3);

    auto& other = addApp("b");
    errors(other, { "Something went wrong: \"x\"", "Something went wrong: \"y\"" });
    open = issues().appIssues(other);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "Something went wrong: \"y\"") << "all texts start alike: the newest stays";
}

TEST_F(IssuesTest, NetworkProblemsNeedThreeDistinctSeconds)
{
    auto& app = addApp("web");
    error(app, "Request timed out (1)");
    error(app, "Request timed out (2)"); // same second
    env.loop.advanceBy(1s);
    error(app, "Request timed out (3)");
    EXPECT_TRUE(issues().appIssues(app).empty());

    env.loop.advanceBy(1s);
    error(app, "Request TIMED OUT (4)");
    auto open = issues().appIssues(app);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].count, 3);
}

TEST_F(IssuesTest, ResolvingClosesUntilANewerError)
{
    auto& app = addApp("a");
    errors(app, { "First problem", "Second problem" });
    ASSERT_EQ(keys(app).size(), 2u);

    issues().resolveIssues(app, std::nullopt);
    EXPECT_TRUE(issues().appIssues(app).empty());
    EXPECT_EQ(issueChanges.size(), 1u);

    error(app, "First problem"); // the second of the resolution
    EXPECT_TRUE(issues().appIssues(app).empty());

    env.loop.advanceBy(1s);
    error(app, "Second problem");
    EXPECT_EQ(keys(app), std::vector<std::string> { "second problem" });
    EXPECT_EQ(issues().appIssues(app)[0].count, 1) << "entries before the resolution don't count";
}

TEST_F(IssuesTest, ResolvingNothingWritesAndPostsNothing)
{
    auto& app = addApp("a");
    issues().resolveIssues(app, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(registry::Issues::statePath(app.folder())));
    EXPECT_TRUE(issueChanges.empty());
}

TEST_F(IssuesTest, IssuesAreListedNewestFirst)
{
    auto& app = addApp("a");
    errors(app, { "Alpha", "Beta", "Gamma", "Alpha" });
    EXPECT_EQ(keys(app), (std::vector<std::string> { "alpha", "gamma", "beta" }));
}

TEST_F(IssuesTest, UnreadableStateReadsEmptyAndNextSaveWritesBoth)
{
    auto& app = addApp("a");
    errors(app, { "Broken thing" });
    auto path = registry::Issues::statePath(app.folder());
    for (const char* stored : { "{not json", R"({"ignored":{"broken thing":"2026-01-01T00:00:00Z"}})",
             R"({"ignored":{"broken thing":1},"resolved":{}})", R"(["ignored","resolved"])" }) {
        test::writeFile(path, stored);
        EXPECT_EQ(keys(app), std::vector<std::string> { "broken thing" }) << stored;
    }

    issues().ignoreIssue(app, "other");
    auto saved = nlohmann::json::parse(core::readTextFile(path).value());
    EXPECT_EQ(saved.dump(), R"({"ignored":{"other":"2026-01-01T00:00:01Z"},"resolved":{}})");
    for (const auto& item : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_TRUE(item.path().filename() == "issues.json" || item.path().filename() == "activity.jsonl") << item.path();
}

TEST_F(IssuesTest, ASupportFolderThatLinksElsewhereIsNeitherReadNorWritten)
{
    auto& app = addApp("a");
    auto elsewhere = env.home.home() / "elsewhere";
    test::writeFile(elsewhere / "activity.jsonl",
        R"({"time":"2026-01-01T00:00:00Z","level":"error","text":"Their problem","source":"brenthaw"})" "\n");
    std::filesystem::create_directories(app.folder());
    std::filesystem::create_directory_symlink(elsewhere, app.folder() / ".support");

    EXPECT_TRUE(issues().appIssues(app).empty()) << "the journal behind the link is not read";
    issues().ignoreIssue(app, "their problem");
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "issues.json"));
    EXPECT_EQ(issueChanges.size(), 1u) << "the change is still posted";
}

TEST_F(IssuesTest, JournalChangesAreRepostedAsIssueChanges)
{
    auto& app = addApp("a");
    auto& other = addApp("b");
    issues().registerIssueObservers();
    issues().registerIssueObservers();
    journal().appendActivity(app, "info", "Turned on", "brenthaw");
    EXPECT_TRUE(issueChanges.empty()) << "delivered on the main queue";
    env.loop.runUntilIdle();
    EXPECT_EQ(issueChanges, std::vector<const void*> { &app }) << "one observer, the journal's object";

    issueChanges.clear();
    for (int i = 0; i < 3; ++i) {
        journal().appendActivity(app, "error", "Problem " + std::to_string(i), "app");
        journal().appendActivity(other, "error", "Problem " + std::to_string(i), "app");
    }
    env.loop.runUntilIdle();
    EXPECT_EQ(issueChanges, (std::vector<const void*> { &app, &other })) << "one change per app for lines of one turn";
}

// The grouping remembers each journal as far as it read it; whatever
// happens to the file, it answers what a first reading of it answers.
TEST_F(IssuesTest, RememberedJournalAnswersAsAFreshReading)
{
    auto& app = addApp("a");
    auto path = registry::ActivityJournal::journalPath(app.folder());
    auto line = [](const std::string& at, const std::string& text) {
        return R"({"at":")" + at + R"(","kind":"error","text":")" + text + R"(","by":"app"})";
    };
    auto appendRaw = [&](const std::string& bytes) {
        std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        { "appends", [&] { errors(app, { "Couldn't save item 1", "Disk full", "Couldn't save item 2" }); } },
        { "an unfinished line from another writer", [&] { appendRaw(line("2026-01-01T00:01:00Z", "Half written")); } },
        { "the line finished", [&] { appendRaw("\n"); } },
        { "a line that isn't JSON", [&] { appendRaw("not json\n"); } },
        { "more than the lines looked at", [&] {
             for (int i = 0; i < 1300; ++i)
                 error(app, "Problem " + std::to_string(i % 7));
         } },
        { "bytes that aren't UTF-8", [&] { appendRaw("\xff\xfe\n"); } },
        { "the file replaced", [&] { test::writeFile(path, line("2026-01-02T00:00:00Z", "Fresh start") + "\n"); } },
        { "a rewrite in place, longer than before", [&] {
             std::ofstream(path, std::ios::trunc | std::ios::binary) << line("2026-01-03T00:00:00Z", "Rewritten one") << "\n"
                                                                    << line("2026-01-03T00:00:01Z", "Rewritten two") << "\n";
         } },
        { "an ignored key", [&] { issues().ignoreIssue(app, "rewritten one"); } },
        { "the file removed", [&] { std::filesystem::remove(path); } },
    };
    for (const auto& [name, step] : steps) {
        step();
        registry::Issues fresh(env.environment);
        auto expected = fresh.appIssues(app);
        auto remembered = issues().appIssues(app);
        ASSERT_EQ(remembered.size(), expected.size()) << name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(remembered[i].key, expected[i].key) << name;
            EXPECT_EQ(remembered[i].text, expected[i].text) << name;
            EXPECT_EQ(remembered[i].count, expected[i].count) << name;
            EXPECT_EQ(remembered[i].first, expected[i].first) << name;
            EXPECT_EQ(remembered[i].last, expected[i].last) << name;
            EXPECT_EQ(remembered[i].need, expected[i].need) << name;
        }
    }
}

TEST_F(IssuesTest, AppsWithIssuesKeepListOrder)
{
    auto& first = addApp("first");
    auto& quiet = addApp("quiet");
    auto& last = addApp("last");
    errors(last, { "Late problem" });
    EXPECT_TRUE(issues().anyAppHasIssues());
    errors(first, { "Early problem" });
    journal().appendActivity(quiet, "info", "Turned on", "brenthaw");

    auto listed = issues().appsWithIssues();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, &first);
    EXPECT_EQ(listed[1].first, &last);
    EXPECT_EQ(listed[1].second.at(0).text, "Late problem");

    issues().resolveIssues(first, std::nullopt);
    issues().resolveIssues(last, std::nullopt);
    EXPECT_FALSE(issues().anyAppHasIssues());
}

class IssueCheckTest : public IssuesTest {
protected:
    IssueCheckTest()
    {
        hooks.allAppControllers = [this] {
            std::vector<registry::ActivityOwner*> all;
            for (auto& app : apps)
                all.push_back(app.get());
            return all;
        };
        hooks.isAccessibilityTrusted = [this] { return trusted; };
        hooks.permissionStatus = [this](const std::string& kind) {
            auto found = permissions.find(kind);
            return found == permissions.end() ? Permission::Allowed : found->second;
        };
        hooks.reportNotificationAuthorization = [this](std::function<void(Permission)> answer) {
            env.loop.post([this, answer] { answer(notificationAnswer); });
        };
        hooks.observeDidBecomeActive = [this](std::function<void()> callback) { becameActive = std::move(callback); };
        issues().setHooks(hooks);
    }

    registry::Issues::Hooks hooks;
    bool trusted = false;
    std::map<std::string, Permission> permissions;
    Permission notificationAnswer = Permission::Allowed;
    std::function<void()> becameActive;
};

TEST_F(IssueCheckTest, AccessibilityIssueResolvesOnActivationOnceTrusted)
{
    auto& app = addApp("paste");
    errors(app, { "Couldn't paste: Accessibility is off for ZelkAI" });
    issues().registerIssueObservers();
    ASSERT_TRUE(becameActive);

    becameActive();
    EXPECT_EQ(keys(app), std::vector<std::string> { "needs accessibility" }) << "still untrusted";

    // Trusted to act, but the desktop's accessibility switch is still off.
    trusted = true;
    for (auto state : { Permission::NotAsked, Permission::Refused }) {
        permissions["accessibility"] = state;
        becameActive();
        EXPECT_EQ(keys(app), std::vector<std::string> { "needs accessibility" }) << "other programs' text can't be read yet";
    }

    permissions.erase("accessibility");
    becameActive();
    EXPECT_TRUE(issues().appIssues(app).empty());
    EXPECT_EQ(journalTexts(app).at(0), "Fixed: Accessibility is on again");
}

TEST_F(IssueCheckTest, AccessIssueResolvesOnceTheAccessIsBack)
{
    auto& app = addApp("files");
    errors(app, { "Files is off for this app: ask with `ACCESS: files — why`" });

    issues().checkIssues();
    EXPECT_EQ(keys(app), std::vector<std::string> { "needs files" }) << "no access yet";

    app.access.insert("files");
    issues().checkIssues();
    EXPECT_TRUE(issues().appIssues(app).empty());
    EXPECT_EQ(journalTexts(app).at(0), "Fixed: Files is on again");
}

TEST_F(IssueCheckTest, MacPermissionKindsWaitForThePermission)
{
    auto& app = addApp("voice");
    app.access.insert("microphone");
    errors(app, { "This computer doesn't let ZelkAI use the microphone" });
    permissions["microphone"] = Permission::Refused;

    issues().checkIssues();
    EXPECT_EQ(keys(app), std::vector<std::string> { "needs microphone" });

    permissions["microphone"] = Permission::Allowed;
    issues().checkIssues();
    EXPECT_TRUE(issues().appIssues(app).empty());
    EXPECT_EQ(journalTexts(app).at(0), "Fixed: Microphone and dictation is on again");
}

TEST_F(IssueCheckTest, NotificationsResolveWhenTheAnswerComesAllowed)
{
    auto& app = addApp("remind");
    app.access.insert("notifications");
    errors(app, { "Couldn't notify you (this computer's notifications are off for ZelkAI): Tea" });

    notificationAnswer = Permission::Refused;
    issues().checkIssues();
    env.loop.runUntilIdle();
    EXPECT_EQ(keys(app), std::vector<std::string> { "needs notifications" });

    notificationAnswer = Permission::Allowed;
    issues().checkIssues();
    EXPECT_EQ(keys(app).size(), 1u) << "the answer comes later";
    env.loop.runUntilIdle();
    EXPECT_TRUE(issues().appIssues(app).empty());
    EXPECT_EQ(journalTexts(app).at(0), "Fixed: Notifications is on again");
}

TEST_F(IssueCheckTest, NotificationAnswerForAGoneAppDoesNothing)
{
    auto& app = addApp("remind");
    app.access.insert("notifications");
    errors(app, { "notifications are off" });
    auto folder = app.folder();

    issues().checkIssues();
    apps.clear();
    env.loop.runUntilIdle();

    EXPECT_FALSE(std::filesystem::exists(registry::Issues::statePath(folder)));
}

TEST_F(IssueCheckTest, AIUsageIsNeverTouched)
{
    auto& app = addApp("ai");
    app.access.insert("ai");
    trusted = true;
    errors(app, { "Couldn't use AI: no usage left on your plan right now (limit). It works again when your usage resets." });

    issues().checkIssues();
    env.loop.runUntilIdle();
    EXPECT_EQ(keys(app), std::vector<std::string> { "needs ai-usage" });
    EXPECT_FALSE(std::filesystem::exists(registry::Issues::statePath(app.folder())));
}

} // namespace
