#include "registry/AppList.h"

#include "core/FileUtilities.h"
#include "registry/AppFolders.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

class AppListTest : public ::testing::Test {
protected:
    void putIndex(const std::string& folderName)
    {
        test::writeFile(registry::experiencesFolderURL() / folderName / "index.html", "<p>");
    }
    json stored(const std::string& key) { return env.defaults.value(key); }

    test::TestEnvironment env;
};

TEST_F(AppListTest, KindsTableHoldsTheThreeBuiltInKindsInOrder)
{
    const auto& kinds = registry::ZelkAIApps::kinds();
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_EQ(kinds[0].id, "clipboard");
    EXPECT_EQ(kinds[0].firstFolder, "default");
    EXPECT_EQ(kinds[0].testFolderKey, "ZelkExperience");
    EXPECT_FALSE(kinds[0].standardWindow);
    EXPECT_EQ(kinds[1].id, "notes");
    EXPECT_TRUE(kinds[1].standardWindow);
    EXPECT_EQ(kinds[2].id, "anything");
    EXPECT_EQ(kinds[2].name, "Anything (beta)");
    EXPECT_TRUE(kinds[2].beta);
}

TEST_F(AppListTest, AppKindAndCopyNumber)
{
    struct Case {
        const char* id;
        const char* kind; // nullptr: no kind
        std::int64_t copy;
    };
    const Case cases[] = {
        { "clipboard", "clipboard", 1 },
        { "notes", "notes", 1 },
        { "notes-3", "notes", 3 },
        { "notes-", "notes", 1 },
        { "notes-x", "notes", 1 },
        { "notes-3x", "notes", 1 },
        { "notes-+4", "notes", 4 },
        { "notes--2", "notes", -2 },
        { "notes-+", "notes", 1 },
        { "anything-12", "anything", 12 },
        { "notes3", nullptr, 1 },
        { "Notes", nullptr, 1 },
        { "", nullptr, 1 },
        { "project-1", nullptr, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto* kind = registry::appKind(c.id);
        if (c.kind) {
            ASSERT_NE(kind, nullptr);
            EXPECT_EQ(kind->id, c.kind);
        } else {
            EXPECT_EQ(kind, nullptr);
        }
        EXPECT_EQ(registry::appCopyNumber(c.id), c.copy);
    }
}

TEST_F(AppListTest, FirstLaunchSeedsTheKindsWhoseFirstFolderHasAPage)
{
    putIndex("notes");
    putIndex("notes-2"); // not a first folder
    EXPECT_EQ(registry::createdAppIds(), std::vector<std::string> { "notes" });
    EXPECT_EQ(stored("ZelkAICreatedApps"), json::array({ "notes" }));

    // Seeding happens once: a page that shows up later changes nothing.
    putIndex("default");
    EXPECT_EQ(registry::createdAppIds(), std::vector<std::string> { "notes" });
}

TEST_F(AppListTest, FirstLaunchWithoutPagesStoresAnEmptyList)
{
    EXPECT_FALSE(registry::hasCreatedApps());
    EXPECT_EQ(stored("ZelkAICreatedApps"), json::array());
}

TEST_F(AppListTest, TrialRunStartsEmptyWhateverFoldersExist)
{
    putIndex("default");
    putIndex("trial-default");
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_TRUE(registry::createdAppIds().empty());
    EXPECT_EQ(stored("ZelkAICreatedApps.trial"), json::array());
    EXPECT_TRUE(stored("ZelkAICreatedApps").is_null());
}

TEST_F(AppListTest, ListIsReturnedAsStoredKeepingItsStringEntries)
{
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", 7, "gone-app", nullptr, "clipboard-2" }));
    EXPECT_EQ(registry::createdAppIds(), (std::vector<std::string> { "notes", "gone-app", "clipboard-2" }));
    EXPECT_TRUE(registry::hasClipboardApp());
    // Reading never rewrites a stored list.
    EXPECT_EQ(stored("ZelkAICreatedApps").size(), 5u);
}

TEST_F(AppListTest, HasClipboardAppLooksForTheKindNotTheWord)
{
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", "clipboardx" }));
    EXPECT_FALSE(registry::hasClipboardApp());
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", "clipboard" }));
    EXPECT_TRUE(registry::hasClipboardApp());
}

TEST_F(AppListTest, CurrentAppFallsBackToTheFirstListedThenToClipboard)
{
    struct Case {
        json list;
        json current;
        const char* expected;
    };
    const Case cases[] = {
        { json::array({ "notes", "anything" }), "anything", "anything" },
        { json::array({ "notes", "anything" }), "notes-9", "notes" }, // no longer listed
        { json::array({ "notes", "anything" }), nullptr, "notes" }, // absent: "clipboard", not listed
        { json::array(), "notes", "clipboard" },
        { json::array({ "mystery", "notes" }), "mystery", "clipboard" }, // listed but of no kind
        { json::array({ "clipboard-2" }), 12, "clipboard-2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.dump() + " " + c.current.dump());
        env.defaults.set("ZelkAICreatedApps", c.list);
        if (c.current.is_null())
            env.defaults.remove("ZelkAICurrentApp");
        else
            env.defaults.set("ZelkAICurrentApp", c.current);
        EXPECT_EQ(registry::currentAppId(), c.expected);
    }
}

TEST_F(AppListTest, TrialRunReadsItsOwnCurrentApp)
{
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", "anything" }));
    env.defaults.set("ZelkAICurrentApp", "anything");
    env.defaults.set("ZelkAITrialRun", true);
    env.defaults.set("ZelkAICreatedApps.trial", json::array({ "notes-2", "notes-3" }));
    env.defaults.set("ZelkAICurrentApp.trial", "notes-3");
    EXPECT_EQ(registry::currentAppId(), "notes-3");
}

} // namespace
