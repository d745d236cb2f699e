#include "host/HostTestSupport.h"

#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "registry/ActivityJournal.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct FileWatcherTest : testing::Test {
    FileWatcherTest()
    {
        // File dates come from the real clock.
        env.loop.setWallClockStart(std::chrono::system_clock::now());
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "other", "clipboard" });
        for (const char* id : { "notes", "other", "clipboard" }) {
            auto folder = env.home.path() / "apps" / id;
            test::writeFile(folder / "index.html", "<p>app</p>");
            auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, id);
            controller->clearWebCache();
            host::AppControllers::shared().addController(id, std::move(controller));
        }
        env.loop.runUntilIdle();
        fs::create_directories(downloads());
    }

    Controller& app(const std::string& id) { return *host::AppControllers::shared().cachedController(id); }
    fs::path downloads() const { return env.home.home() / "Downloads"; }
    void set(const std::string& id, const std::string& key, const std::string& value)
    {
        host::ExperienceSettings(id).setAppSetting(key, value);
    }
    std::string allow(const std::string& id, const fs::path& folder)
    {
        files::FileHandles handles(id);
        handles.addAllowedFolder(folder);
        set(id, "files", "on");
        return handles.fileIdForPath(folder);
    }

    // The details of the page events of that name the app's main page heard, oldest first.
    std::vector<json> heard(const std::string& id, const std::string& name)
    {
        std::string prefix = "window.dispatchEvent(new CustomEvent(\"zelk:" + name + "\", {detail: ";
        std::vector<json> details;
        for (const auto& script : test::fake(app(id).webView()).evaluatedScripts)
            if (script.rfind(prefix, 0) == 0)
                details.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 6))[0]);
        return details;
    }
    std::vector<std::string> activity(const std::string& id)
    {
        std::vector<std::string> lines;
        for (const auto& entry : registry::ActivityJournal::shared().readActivity(app(id), 100))
            lines.insert(lines.begin(), entry.at("kind").get<std::string>() + " " + entry.at("text").get<std::string>());
        return lines;
    }
    // A file that just arrived in the folder, as the stream notes it.
    fs::path arrive(const fs::path& path)
    {
        test::writeFile(path, "x");
        watcher.noteArrival(path);
        return path;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    files::FileWatcher& watcher = files::FileWatcher::shared();
};

TEST_F(FileWatcherTest, TheClipboardIsPolledOnlyWhileAnAppThatMayHearCopiesCounts)
{
    auto& pasteboard = env.platform.clipboard;
    watcher.updateFileWatcher();
    EXPECT_FALSE(watcher.isPollingClipboard());
    // The built-in clipboard app never hears copies.
    set("clipboard", "clipboard", "on");
    watcher.updateFileWatcher();
    EXPECT_FALSE(watcher.isPollingClipboard());

    // Copied while nobody listened: never told.
    pasteboard.copyElsewhere({ { "UTF8_STRING" }, false, "early", {}, {} });
    set("notes", "clipboard", "on");
    watcher.updateFileWatcher();
    EXPECT_TRUE(watcher.isPollingClipboard());
    env.loop.advanceBy(1s);
    EXPECT_TRUE(heard("notes", "copied").empty());

    struct Case {
        std::vector<std::string> types;
        std::optional<std::string> kind;
    };
    for (const auto& c : std::vector<Case> {
             { { "UTF8_STRING", "text/plain" }, "text" },
             { { "image/jpeg" }, "image" },
             { { "image/png", "text/uri-list" }, "files" },
             { { "x-special/gnome-copied-files" }, "files" },
             { {}, "text" },
             // A password manager's copy is consumed and told to nobody.
             { { "UTF8_STRING", "x-kde-passwordManagerHint" }, std::nullopt },
             { { "UTF8_STRING", "application/x-Concealed-Type" }, std::nullopt },
         }) {
        auto before = heard("notes", "copied").size();
        pasteboard.copyElsewhere({ c.types, false, {}, {}, {} });
        env.loop.advanceBy(500ms);
        auto events = heard("notes", "copied");
        if (c.kind) {
            ASSERT_EQ(events.size(), before + 1) << json(c.types);
            EXPECT_EQ(events.back(), json({ { "kind", *c.kind } })) << json(c.types);
        } else {
            EXPECT_EQ(events.size(), before) << json(c.types);
        }
        env.loop.advanceBy(1s);
        EXPECT_EQ(heard("notes", "copied").size(), events.size()) << "told twice: " << json(c.types);
    }
    EXPECT_TRUE(heard("clipboard", "copied").empty());
    EXPECT_TRUE(heard("other", "copied").empty());

    // Switched off, or Clipboard off for all apps: the timer stops.
    set("notes", "on", "off");
    watcher.updateFileWatcher();
    EXPECT_FALSE(watcher.isPollingClipboard());
    set("notes", "on", "on");
    host::AccessSwitches::shared().setAccessOffForAll("clipboard", true);
    watcher.updateFileWatcher();
    EXPECT_FALSE(watcher.isPollingClipboard());
}

TEST_F(FileWatcherTest, ABatchNamesAtMost50ChildrenAndAnnouncesNewFilesOnce)
{
    auto folderId = allow("notes", downloads());
    watcher.updateFileWatcher();
    EXPECT_EQ(watcher.watched(), std::vector<std::string> { downloads().string() });

    std::vector<fs::path> batch;
    for (int i = 0; i < 70; ++i)
        batch.push_back(arrive(downloads() / ("f" + std::to_string(i) + ".txt")));
    // Hidden, deeper and foreign paths are no candidates.
    batch.insert(batch.begin(), { arrive(downloads() / ".hidden"), arrive(downloads() / "sub" / "deep.txt"),
                                    arrive(env.home.home() / "Downloads2" / "x.txt") });
    watcher.handleFolderEvents(batch);

    auto events = heard("notes", "files");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("folder"), folderId);
    ASSERT_EQ(events[0].at("changed").size(), 50u);
    EXPECT_EQ(events[0].at("changed")[0], "f0.txt");
    EXPECT_EQ(events[0].at("changed")[49], "f49.txt");
    // Only the first 20 candidates are looked at.
    auto lines = activity("notes");
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "info New in *Downloads*: *f0.txt*");
    EXPECT_EQ(lines[19], "info New in *Downloads*: *f19.txt*");

    // The same files again: an event, no second line.
    watcher.handleFolderEvents({ downloads() / "f0.txt" });
    EXPECT_EQ(heard("notes", "files").size(), 2u);
    EXPECT_EQ(activity("notes").size(), 20u);
    // Older than 30 s: no line. Deleted: named, no line.
    env.loop.advanceBy(31s);
    fs::remove(downloads() / "f30.txt");
    watcher.handleFolderEvents({ downloads() / "f25.txt", downloads() / "f30.txt" });
    EXPECT_EQ(heard("notes", "files").back().at("changed"), json({ "f25.txt", "f30.txt" }));
    EXPECT_EQ(activity("notes").size(), 20u);
    // Moved in just now: new, whatever its own dates say.
    watcher.noteArrival(downloads() / "f26.txt");
    watcher.handleFolderEvents({ downloads() / "f26.txt" });
    EXPECT_EQ(activity("notes").back(), "info New in *Downloads*: *f26.txt*");
    // The folder itself changed.
    watcher.handleFolderEvents({ downloads() });
    EXPECT_EQ(heard("notes", "files").back().at("changed"), json({ "Downloads" }));
}

TEST_F(FileWatcherTest, EachAppThatCountsHearsWithItsOwnIdForTheFolder)
{
    auto notesId = allow("notes", downloads());
    auto otherId = allow("other", downloads());
    ASSERT_NE(notesId, otherId);
    watcher.updateFileWatcher();
    EXPECT_EQ(watcher.watched(), std::vector<std::string> { downloads().string() });

    watcher.handleFolderEvents({ arrive(downloads() / "report.pdf") });
    EXPECT_EQ(heard("notes", "files"), std::vector<json> { json({ { "folder", notesId }, { "changed", { "report.pdf" } } }) });
    EXPECT_EQ(heard("other", "files"), std::vector<json> { json({ { "folder", otherId }, { "changed", { "report.pdf" } } }) });
    EXPECT_EQ(activity("notes"), std::vector<std::string> { "info New in *Downloads*: *report.pdf*" });
    EXPECT_EQ(activity("other"), std::vector<std::string> { "info New in *Downloads*: *report.pdf*" });

    // Switched off, or Files off for it: nothing.
    set("other", "on", "off");
    set("notes", "files", "off");
    watcher.handleFolderEvents({ arrive(downloads() / "later.pdf") });
    EXPECT_EQ(heard("notes", "files").size(), 1u);
    EXPECT_EQ(heard("other", "files").size(), 1u);
    watcher.updateFileWatcher();
    EXPECT_TRUE(watcher.watched().empty());
}

} // namespace
