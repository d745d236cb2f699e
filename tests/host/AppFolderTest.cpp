#include "core/FileUtilities.h"
#include "host/DesignSystemFiles.h"
#include "host/ExampleCatalog.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "registry/GitTestSupport.h"
#include "host/SupportFolder.h"
#include "registry/AppFolders.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <future>

namespace fs = std::filesystem;

namespace {

using Controller = host::HTMLExperienceWindowController;

constexpr const char* kPageTemplate = "<!doctype html>\n<!-- timer-default v2 -->\n"
                                      "<link rel=\"stylesheet\" href=\"{{support}}/system.css\"><p>{{brand}} {{api}}</p>";
constexpr const char* kFilledPage = "<!doctype html>\n<!-- timer-default v2 -->\n"
                                    "<link rel=\"stylesheet\" href=\".support/system.css\"><p>ZelkAI zelk</p>";
constexpr const char* kOldPage = "<!doctype html>\n<!-- timer-default v1 -->\n<p>old</p>";
constexpr const char* kDesignCSS = ":root { --gap: 4px; }";
constexpr const char* kManifest = "{\n  \"width\": 500,\n  \"cornerRadius\": 16\n}";

// A kind with a page, a design file, a marker, one earlier shipped page and a manifest.
class TimerApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    host::DefaultFiles defaultFiles() const override { return { { "index.html", kPageTemplate }, { "design.css", kDesignCSS } }; }
    std::string defaultMarker() const override { return "timer-default v2"; }
    host::ShippedFingerprints shippedDefaults() const override { return { { "index.html", { host::textFingerprint(kOldPage) } } }; }
    std::string defaultZelkJSON() const override { return kManifest; }
};

struct AppFolderTest : testing::Test {
    AppFolderTest()
    {
        test::isolateGit(env.home);
        env.loop.setWallClockStart(std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)));
        kind.id = "timer";
        kind.name = "Timer";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<TimerApp>(controller, id); };
        folder = env.home.path() / "apps" / "timer";
    }

    std::unique_ptr<Controller> make(const std::string& appId = "timer")
    {
        return std::make_unique<Controller>(folder, Controller::Style::Window, kind, appId);
    }

    std::string read(const fs::path& path) { return test::readFile(path); }

    // Prepares the folder and waits for the version it may record off the main thread.
    void prepare(Controller& controller)
    {
        bool recorded = false;
        controller.ensureAppFolder([&recorded] { recorded = true; });
        ASSERT_TRUE(env.loop.runUntil([&recorded] { return recorded; }));
    }

    void initRepository()
    {
        fs::create_directories(folder);
        test::personGit(folder, { "init", "-q" });
    }

    std::vector<std::string> entries()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TestEnvironment env;
    test::LogCapture log;
    registry::ZelkAIApps::Kind kind;
    fs::path folder;
};

TEST_F(AppFolderTest, AnEmptyFolderGetsTheManifestTheDefaultFilesAndTheSupportFiles)
{
    make()->ensureAppFolder();

    EXPECT_EQ(entries(), (std::vector<std::string> { ".support", "app.json", "design.css", "index.html" }));
    EXPECT_EQ(read(folder / "app.json"), kManifest);
    EXPECT_EQ(read(folder / "index.html"), kFilledPage);
    EXPECT_EQ(read(folder / "design.css"), kDesignCSS);
    EXPECT_EQ(read(folder / ".support" / "kit.css"), host::DesignSystemFiles::kitCSS());
    EXPECT_EQ(read(folder / ".support" / "system.css"), host::DesignSystemFiles::designSystemCSS(1));
    EXPECT_TRUE(read(folder / ".support" / "system.css").rfind("/* ZelkAI design system, v1.", 0) == 0);
    EXPECT_EQ(read(folder / ".support" / "icons" / "VERSION"), "1.62.0");
    EXPECT_TRUE(fs::exists(folder / ".support" / "icons" / "folder.svg"));
}

TEST_F(AppFolderTest, TheGeneralPurposeKindShipsItsEmptyWindow)
{
    registry::ZelkAIApps::Kind anything = registry::ZelkAIApps::kinds()[2];
    ASSERT_EQ(anything.id, "anything");
    folder = env.home.path() / "apps" / "anything-2";
    Controller controller(folder, Controller::Style::Window, anything, "anything-2");
    controller.ensureAppFolder();

    auto page = read(folder / "index.html");
    EXPECT_EQ(page.rfind("<!doctype html>\n<!-- anything-default v3 -->\n", 0), 0u);
    EXPECT_NE(page.find("href=\".support/system.css\""), std::string::npos);
    EXPECT_NE(page.find("Tell ZelkAI in this app’s chat what it should do, and it builds it here."), std::string::npos);
    EXPECT_NE(page.find("<script>zelk.ready();</script>"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    EXPECT_EQ(read(folder / "app.json"), "{\n  \"width\": 640,\n  \"height\": 480,\n  \"position\": \"center\",\n  \"cornerRadius\": 16\n}");
    EXPECT_TRUE(fs::exists(folder / "design.css"));
    EXPECT_TRUE(controller.allDefaultsUntouched());
}

TEST_F(AppFolderTest, ACustomisedPageWithoutVersionsIsSetAsideOnlyWhenNothingVouchesForIt)
{
    const std::string custom = "<!doctype html><p>my own page</p>";
    const std::string backupName = "index.backup-1767225600.html";
    struct Case {
        const char* name;
        std::string page;
        bool repository;
        const char* manifest;
        bool knownExample;
        bool setAside;
    } cases[] = {
        { "customised, no repository", custom, false, nullptr, false, true },
        { "customised, with a repository", custom, true, nullptr, false, false },
        { "still has the marker", "<p>edited</p><!-- timer-default v2 -->", false, nullptr, false, false },
        { "made from a known example", custom, false, R"({"example": "habit-tracker"})", true, false },
        { "names an unknown example", custom, false, R"({"example": "habit-tracker"})", false, true },
        { "an earlier shipped page", kOldPage, false, nullptr, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        test::writeFile(folder / "index.html", c.page);
        if (c.repository)
            test::personGit(folder, { "init", "-q" });
        if (c.manifest)
            test::writeFile(folder / "app.json", c.manifest);
        struct Catalog final : host::ExampleCatalog {
            explicit Catalog(bool knows) : knows(knows) { }
            bool isKnownExample(const std::string& id) const override { return knows && id == "habit-tracker"; }
            bool knows;
        };
        host::HostServices::shared().setExampleCatalog(std::make_unique<Catalog>(c.knownExample));

        make()->ensureAppFolder();

        EXPECT_EQ(fs::exists(folder / backupName), c.setAside);
        if (c.setAside) {
            EXPECT_EQ(read(folder / backupName), custom);
            EXPECT_EQ(read(folder / "index.html"), kFilledPage);
        } else if (c.page != kOldPage) {
            EXPECT_EQ(read(folder / "index.html"), c.page);
        }
        // A folder that kept its page never gets a default manifest.
        if (!c.manifest) {
            EXPECT_EQ(fs::exists(folder / "app.json"), c.setAside);
        }
    }
}

TEST_F(AppFolderTest, AnEarlierBackupOfTheSameSecondIsNeverReplaced)
{
    test::writeFile(folder / "index.html", "<p>second</p>");
    test::writeFile(folder / "index.backup-1767225600.html", "<p>first</p>");
    make()->ensureAppFolder();
    EXPECT_EQ(read(folder / "index.backup-1767225600.html"), "<p>first</p>");
    EXPECT_EQ(read(folder / "index.html"), "<p>second</p>");
}

TEST_F(AppFolderTest, ExistingFilesAndManifestsAreNeverWrittenOver)
{
    initRepository();
    test::writeFile(folder / "index.html", "<p>mine</p>");
    test::writeFile(folder / "design.css", ":root { --mine: 1; }");
    make()->ensureAppFolder();
    EXPECT_EQ(read(folder / "index.html"), "<p>mine</p>");
    EXPECT_EQ(read(folder / "design.css"), ":root { --mine: 1; }");
    EXPECT_FALSE(fs::exists(folder / "app.json")) << "a folder with its page gets no manifest";

    fs::remove(folder / "index.html");
    test::writeFile(folder / "zelk.json", "{\"name\": \"Old\"}");
    make()->ensureAppFolder();
    EXPECT_FALSE(fs::exists(folder / "app.json")) << "the older manifest still serves";
    EXPECT_EQ(read(folder / "index.html"), kFilledPage) << "a missing default file is written";
}

TEST_F(AppFolderTest, AnUntouchedAppTakesTheNewDefaultDesignAsOneVersion)
{
    initRepository();
    test::writeFile(folder / "index.html", kOldPage);
    test::writeFile(folder / "design.css", kDesignCSS);
    test::writeFile(folder / "app.json", "{\"name\": \"Pomodoro\"}");
    test::personGit(folder, { "add", "-A" });
    test::personGit(folder, { "commit", "-q", "-m", "First" });

    test::writeFile(folder / "notes.txt", "not a default file");
    prepare(*make());

    EXPECT_EQ(read(folder / "index.html"), kFilledPage);
    EXPECT_EQ(test::commitCount(folder), 2);
    EXPECT_EQ(test::personGit(folder, { "log", "-1", "--format=%B" }),
        "New default design for Pomodoro\n\nKind: design\nParts: Window\n\n");
    EXPECT_EQ(test::personGit(folder, { "show", "--name-only", "--format=", "HEAD" }), "index.html\n");
    EXPECT_EQ(test::personGit(folder, { "status", "--porcelain", "--", "notes.txt" }), "?? notes.txt\n")
        << "only the default files are committed";

    prepare(*make());
    EXPECT_EQ(test::commitCount(folder), 2) << "files that equal the templates give no version";
}

TEST_F(AppFolderTest, AnUntouchedAppOfAProjectCommitsInTheProjectRepository)
{
    auto project = registry::newProject();
    registry::addAppToProject("timer-2", "timer", project, registry::FolderNaming::KeepName);
    auto root = registry::projectFolderURL(project);
    folder = root / "timer";
    test::writeFile(folder / "index.html", kOldPage);
    test::personGit(root, { "init", "-q" });
    test::personGit(root, { "add", "-A" });
    test::personGit(root, { "commit", "-q", "-m", "First" });

    auto controller = make("timer-2");
    EXPECT_EQ(controller->repositoryRoot(), root);
    prepare(*controller);

    EXPECT_EQ(test::commitCount(root), 2);
    EXPECT_EQ(test::personGit(root, { "show", "--name-only", "--format=", "HEAD" }), "timer/design.css\ntimer/index.html\n");
}

TEST_F(AppFolderTest, WithoutARepositoryTheNewDefaultsStayUncommitted)
{
    test::writeFile(folder / "index.html", kOldPage);
    make()->ensureAppFolder();
    EXPECT_EQ(read(folder / "index.html"), kFilledPage);
    EXPECT_FALSE(fs::exists(folder / ".git"));
}

TEST_F(AppFolderTest, ACustomisedAppOnTheDesignSystemKeepsDesignVersionOne)
{
    const std::string linked = "<link rel=\"stylesheet\" href=\".support/system.css\"><p>mine</p>";
    struct Case {
        const char* name;
        std::string page;
        std::optional<std::string> manifest;
        std::optional<std::string> expected; // none: unchanged or still absent
    } cases[] = {
        { "one-line manifest", linked, R"({"name": "Timer"})", "{\n  \"design\": 1,\"name\": \"Timer\"}" },
        { "latest with blanks", linked, "{\n  \"name\": \"Timer\",\n  \"design\" :  \"latest\"\n}",
            "{\n  \"name\": \"Timer\",\n  \"design\": 1\n}" },
        { "empty object", linked, "{}", "{\n  \"design\": 1}" },
        { "empty object on two lines", linked, "{\n}\n", "{\n  \"design\": 1\n}\n" },
        { "no manifest", linked, std::nullopt, "{\n  \"design\": 1\n}\n" },
        { "older support folder", "<link href=\".zelk/system.css\">", "{}", "{\n  \"design\": 1}" },
        { "no design system", "<p>mine</p>", R"({"name": "Timer"})", std::nullopt },
        { "design 2", linked, R"({"design": 2})", std::nullopt },
        { "design \"2\"", linked, R"({"design": "2"})", std::nullopt },
        { "no brace", linked, "[]", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        test::writeFile(folder / "index.html", c.page);
        if (c.manifest)
            test::writeFile(folder / "app.json", *c.manifest);

        make()->pinDesignVersion();

        if (c.expected)
            EXPECT_EQ(read(folder / "app.json"), *c.expected);
        else if (c.manifest)
            EXPECT_EQ(read(folder / "app.json"), *c.manifest);
        else
            EXPECT_FALSE(fs::exists(folder / "app.json"));
    }
}

TEST_F(AppFolderTest, PreparingACustomisedAppPinsItsDesignAndWritesThatVersionsStyleSheet)
{
    initRepository();
    test::writeFile(folder / "index.html", "<link rel=\"stylesheet\" href=\".support/system.css\"><p>mine</p>");
    test::writeFile(folder / "app.json", "{\n  \"name\": \"Timer\",\n  \"design\": \"latest\"\n}");
    prepare(*make());
    EXPECT_EQ(read(folder / "app.json"), "{\n  \"name\": \"Timer\",\n  \"design\": 1\n}");
    EXPECT_EQ(read(folder / ".support" / "system.css"), host::DesignSystemFiles::designSystemCSS(1));
    EXPECT_EQ(test::commitCount(folder), 0) << "pinning is no version of its own";
}

TEST_F(AppFolderTest, TheDesignUpdateAfterABuilderChangePinsACustomisedAppAndWritesItsStyleSheet)
{
    test::writeFile(folder / "index.html", "<link rel=\"stylesheet\" href=\".support/system.css\"><p>mine</p>");
    test::writeFile(folder / "app.json", "{\"design\": \"latest\"}");
    make()->updateDesign();
    EXPECT_EQ(read(folder / "app.json"), "{\"design\": 1}");
    EXPECT_EQ(read(folder / ".support" / "system.css"), host::DesignSystemFiles::designSystemCSS(1));
}

TEST_F(AppFolderTest, AManifestThatCannotBeReadAsTextIsNotWrittenOver)
{
    test::writeFile(folder / "index.html", "<link href=\".support/system.css\">");
    test::writeFile(folder / "app.json", std::string("{\"name\": \"\xff\"}"));
    make()->pinDesignVersion();
    EXPECT_EQ(read(folder / "app.json"), std::string("{\"name\": \"\xff\"}"));
}

TEST_F(AppFolderTest, APipeForThePageOrTheManifestNeitherBlocksNorIsReplaced)
{
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "index.html").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "app.json").c_str(), 0600), 0);
    auto controller = make();
    // A read of a pipe waits for a writer that never comes: the preparation runs aside, with a bound.
    auto prepared = std::async(std::launch::async, [&] {
        controller->ensureAppFolder();
        controller->pinDesignVersion();
    });
    ASSERT_EQ(prepared.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    for (const auto* name : { "index.html", "app.json" })
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(folder / name))) << name;
    EXPECT_TRUE(log.contains("The manifest is not read: " + (folder / "app.json").string() + " is not a regular file"));
}

TEST_F(AppFolderTest, DesignFilesGoOnlyIntoASupportFolderOfTheAppsOwn)
{
    auto outside = env.home.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(folder);
    fs::create_directory_symlink(outside, folder / ".support");
    make()->ensureAppFolder();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(folder / ".support"));

    // A link at a design file's name is replaced, never followed.
    fs::remove(folder / ".support");
    test::writeFile(outside / "kit.css", "mine");
    fs::create_directories(folder / ".support");
    fs::create_symlink(outside / "kit.css", folder / ".support" / "kit.css");
    make()->ensureAppFolder();
    EXPECT_EQ(read(outside / "kit.css"), "mine");
    EXPECT_EQ(read(folder / ".support" / "kit.css"), host::DesignSystemFiles::kitCSS());
    EXPECT_FALSE(fs::is_symlink(folder / ".support" / "kit.css"));
}

TEST_F(AppFolderTest, TheBuildersSupportFolderIsTheCurrentAppsOwnOrItsProjects)
{
    const auto& clipboard = registry::ZelkAIApps::kinds()[0];
    EXPECT_EQ(host::supportFolderURL(), registry::appFolderURL("clipboard", clipboard) / ".support");
    auto project = registry::newProject();
    registry::addAppToProject("clipboard", "list", project, registry::FolderNaming::KeepName);
    EXPECT_EQ(host::supportFolderURL(), registry::projectFolderURL(project) / ".support");
}

TEST(DefaultAppFilesTest, PlaceholdersAreFilledAsTheyAreWithoutEscaping)
{
    test::TestEnvironment env(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"Tom & <Jerry>",)"
                              R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["tj"]}],"BrandAPI":"tj"})");
    registry::ZelkAIApps::Kind kind;
    kind.id = "timer";
    kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<TimerApp>(controller, id); };
    Controller controller(env.home.path() / "timer", Controller::Style::Popup, kind, "timer");
    auto files = controller.defaultAppFiles();
    EXPECT_EQ(files.at("index.html"),
        "<!doctype html>\n<!-- timer-default v2 -->\n<link rel=\"stylesheet\" href=\".support/system.css\"><p>Tom & <Jerry> tj</p>");
    EXPECT_EQ(files.at("design.css"), kDesignCSS);
}

} // namespace
