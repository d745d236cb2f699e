#include "files/StoreServices.h"

#include "files/ExperienceStore.h"
#include "host/AppControllers.h"
#include "host/AppRemoval.h"
#include "host/HostTestSupport.h"
#include "registry/Projects.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>

using namespace std::chrono_literals;

namespace {

using Ids = std::vector<std::string>;

std::vector<std::string> fileNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The store attached to the app hosts as at start-up, in UTC.
struct StoreServicesTest : testing::Test {
    StoreServicesTest()
    {
        env.paths.temporary = env.home.path() / "tmp";
        std::filesystem::create_directories(env.paths.temporary);
        env.home.setVariable("TZ", "UTC");
        ::tzset();
        files::installStoreServices(env.environment);
    }

    host::HTMLExperienceWindowController& app(const std::string& appId)
    {
        auto* controller = host::AppControllers::shared().appController(appId);
        test::writeFile(controller->folder() / "index.html", "<p>app</p>");
        return *controller;
    }
    void put(const std::string& owner, const std::string& id, const std::string& data = "1")
    {
        ASSERT_TRUE(store().storePut(owner, "notes", id, data, 0).has_value());
    }
    files::ExperienceStore& store() { return files::ExperienceStore::shared(); }
    std::filesystem::path backups() const { return env.paths.dataHome / "ZelkAI" / "store" / "backups"; }

    test::TestEnvironment env;
    test::LogCapture log;
};

TEST_F(StoreServicesTest, EveryAppStartAsksForTheDaysBackup)
{
    app("notes").startApp();
    app("anything").startApp();
    env.loop.advanceBy(23h);
    app("notes").startApp();
    env.loop.advanceBy(1h);
    app("anything").startApp();
    store().storeCount("x", "y"); // after the queued backups
    EXPECT_EQ(fileNames(backups()), (Ids { "store-2026-01-01.db", "store-2026-01-02.db" }));
}

TEST_F(StoreServicesTest, ReleasedDocumentsLeaveThePersonsStoreEvenDuringATest)
{
    auto projectId = registry::newProject();
    registry::addAppToProject("notes", "notes", projectId, registry::FolderNaming::KeepName);
    // Enough of the project's documents to make the file mostly free once they go.
    for (int n = 0; n < 300; ++n)
        put(projectId, "n" + std::to_string(n), "\"" + std::string(900, 'x') + "\"");
    put("anything", "kept");

    auto usage = host::appDataUsage(app("notes"));
    EXPECT_EQ(usage.documents, 300);
    EXPECT_EQ(usage.bytes, 300 * 902);

    // A test copy is open, so the compaction asked for is dropped.
    store().useStoreTestCopy("notes");
    store().waitUntilIdle();
    host::clearAppData(app("notes"));
    EXPECT_EQ(store().storeCount(projectId, "notes", files::StoreRoute::TestCopy), 300);
    store().dropStoreTestCopy("notes");
    store().waitUntilIdle();
    EXPECT_EQ(host::appDataUsage(app("notes")).documents, 0);
    EXPECT_EQ(store().storeCount("anything", "notes"), 1);
    EXPECT_FALSE(log.contains("compacted"));

    // Outside a test the same clearing compacts the file.
    for (int n = 0; n < 300; ++n)
        put(projectId, "n" + std::to_string(n), "\"" + std::string(900, 'x') + "\"");
    host::clearAppData(app("notes"));
    store().storeCount("x", "y");
    EXPECT_TRUE(log.contains("ZelkAI store: compacted ("));
    EXPECT_EQ(store().storeCount("anything", "notes"), 1);
}

TEST_F(StoreServicesTest, ATestRunWorksOnACopyThatGoesWhenTheRunEnds)
{
    put("notes", "mine");
    // The copy is made and dropped on the store's queue.
    auto testCopies = [&] {
        store().waitUntilIdle();
        Ids copies;
        for (const auto& name : fileNames(store().testCopyFolder()))
            if (name.ends_with(".db"))
                copies.push_back(name);
        return copies;
    };
    auto& notes = app("notes");
    notes.startApp();
    notes.armTest(std::nullopt);
    ASSERT_EQ(testCopies().size(), 1u) << "the copy is made as the run starts";
    ASSERT_TRUE(store().storePut("notes", "notes", "trial", "2", 0, files::StoreRoute::TestCopy).has_value());

    env.loop.advanceBy(61s);
    EXPECT_FALSE(notes.isTesting());
    EXPECT_TRUE(testCopies().empty()) << "the expiry drops the copy";
    EXPECT_EQ(store().storeCount("notes", "notes"), 1) << "the person's store never saw the test";

    // Clearing the app's data ends a run first, so the person's documents go.
    notes.armTest(std::nullopt);
    host::clearAppData(notes);
    EXPECT_FALSE(notes.isTesting());
    EXPECT_TRUE(testCopies().empty());
    EXPECT_EQ(store().storeCount("notes", "notes"), 0);
}

} // namespace
