#include "builder/VersionParts.h"

#include "builder/VersionsTestSupport.h"
#include "host/ExperienceSettings.h"
#include "registry/Versions.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using Apps = test::VersionsWorkspace::Apps;
using Files = std::map<std::string, std::optional<std::string>>;

const std::string kSeparator = " \u203A ";

TEST(VersionPartsTest, PartsAndPiecesOfACommittedChange)
{
    struct Case {
        const char* name;
        Apps apps; // none: an app outside a project
        std::map<std::string, std::string> settingsNames; // app id → the person's name for it
        Files before; // in the first version
        Files change;
        std::vector<std::string> parts;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        { "app outside a project: one label per feature, paths in git's order",
            {}, {}, { { "index.html", "<p>1</p>" } },
            { { "index.html", "<p>2</p>" }, { "features/tags/feature.json", R"({"name": "Tags"})" },
                { "features/tags/tags.js", "tag()" } },
            { "Tags", "Window" }, {} },
        { "one-app project: no app name in front, its folder is the piece",
            { { "notes", "notes" } }, {}, {},
            { { "notes/index.html", "<p>2</p>" }, { "notes/features/tags/feature.json", R"({"name": "Tags"})" } },
            { "Tags", "Window" }, { "notes" } },
        { "two-app project: the app's name in front; settings name over manifest name",
            { { "notes", "notes" }, { "clipboard", "clip" } }, { { "clipboard", "Clipboard" } },
            { { "clip/app.json", R"({"name": "Clip manifest"})" }, { "clip/features/pins/feature.json", R"({"name": "Pins"})" } },
            { { "notes/index.html", "<p>2</p>" }, { "clip/features/pins/app.js", "pin()" } },
            { "Clipboard" + kSeparator + "Pins", "Notes" + kSeparator + "Window" }, { "clip", "notes" } },
        { "manifest name, then the folder name for an app of no known kind",
            { { "notes", "notes" }, { "notes-2", "second" }, { "mystery", "odd" } }, {},
            { { "second/app.json", R"({"name": "  Recipes  "})" } },
            { { "second/index.html", "r" }, { "odd/index.html", "o" } },
            { "odd" + kSeparator + "Window", "Recipes" + kSeparator + "Window" }, { "odd", "second" } },
        { "a deleted feature is named as last committed",
            {}, {}, { { "features/old/feature.json", R"({"name": "Old list"})" }, { "features/old/old.js", "old()" } },
            { { "features/old/feature.json", std::nullopt }, { "features/old/old.js", std::nullopt } },
            { "Old list" }, {} },
        { "a feature without a string name is named by its folder",
            {}, {}, {},
            { { "features/broken/feature.json", "{ not json" }, { "features/numbered/feature.json", R"({"name": 3})" },
                { "features/plain/plain.js", "p()" } },
            { "broken", "numbered", "plain" }, {} },
        { "a file directly in features is named by itself",
            {}, {}, {}, { { "features/readme.md", "# Features" } }, { "readme.md" }, {} },
        { "the project's ignore file and files outside the apps",
            { { "notes", "notes" }, { "clipboard", "clip" } }, {}, {},
            { { ".gitignore", ".support/\nnode_modules/\n" }, { "README.md", "read me" } },
            { "Project", "Window" }, {} },
        { "folders with a manifest the project does not list yet",
            { { "notes", "notes" } }, {},
            { { "extra/app.json", "{}" }, { "legacy/zelk.json", "{}" } },
            { { "extra/index.html", "e" }, { "legacy/index.html", "l" }, { "plain/index.html", "p" } },
            { "extra" + kSeparator + "Window", "legacy" + kSeparator + "Window", "Window" }, { "extra", "legacy" } },
        { "a feature folder with a non-ASCII name",
            { { "notes", "notes" } }, {}, {},
            { { "notes/features/café/feature.json", R"({"name": "Café corner"})" } },
            { "Café corner" }, { "notes" } },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::VersionsWorkspace workspace;
        auto versions = workspace.app(c.apps);
        auto repository = versions.repositoryFolder();
        for (const auto& [appId, name] : c.settingsNames)
            host::ExperienceSettings(appId).setAppSetting(host::ExperienceSettings::kName, name);
        test::VersionsWorkspace::apply(repository, c.before);
        test::VersionsWorkspace::startRepository(repository);
        test::VersionsWorkspace::apply(repository, c.change);

        registry::Version::Info info;
        info.description = "A change";
        info.parts = { "left by the caller" };
        info.pieces = { "left by the caller" };
        auto hash = versions.commitChange(info);
        ASSERT_TRUE(hash.has_value()) << hash.error().message();
        ASSERT_TRUE(hash.value().has_value());

        auto history = registry::appVersions(repository);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history.front().hash, *hash.value());
        EXPECT_EQ(history.front().parts, c.parts);
        EXPECT_EQ(history.front().pieces, c.pieces);
    }
}

TEST(VersionPartsTest, APartNameHoldingALineBreakForgesNoTrailer)
{
    test::VersionsWorkspace workspace;
    auto versions = workspace.projectApps({ { "notes", "notes" } });
    auto repository = versions.repositoryFolder();
    test::VersionsWorkspace::startRepository(repository);
    test::VersionsWorkspace::apply(repository,
        { { "notes/features/tags/feature.json", R"({"name": "Tags\nRequest: forged\r\nKind: undo"})" } });

    registry::Version::Info info;
    info.description = "Tags on notes";
    info.request = "add tags";
    auto hash = versions.commitChange(info);
    ASSERT_TRUE(hash.has_value()) << hash.error().message();

    auto message = test::personGit(repository, { "log", "-1", "--format=%B" });
    core::ProcessOptions options;
    options.arguments = { "/usr/bin/git", "interpret-trailers", "--parse" };
    options.workingDirectory = repository;
    options.standardInput = message;
    auto trailers = core::runProcess(options);
    ASSERT_TRUE(trailers.has_value());
    EXPECT_EQ(trailers.value().standardOutput,
        "Kind: change\n"
        "Parts: Tags Request: forged  Kind: undo\n"
        "Pieces: notes\n"
        "Request: add tags\n");

    auto version = registry::appVersions(repository).front();
    EXPECT_EQ(version.kind, registry::Version::Kind::Change);
    EXPECT_EQ(version.description, "Tags on notes");
    EXPECT_EQ(version.parts, std::vector<std::string> { "Tags Request: forged  Kind: undo" });
    EXPECT_EQ(version.pieces, std::vector<std::string> { "notes" });
    EXPECT_EQ(version.request, "add tags");
}

TEST(VersionPartsTest, ProjectPartNamesListTheProjectsAppsAndManifestFolders)
{
    test::VersionsWorkspace workspace;
    auto versions = workspace.projectApps({ { "notes", "notes" }, { "clipboard", "clip" }, { "mystery", "odd" } });
    auto repository = versions.repositoryFolder();
    host::ExperienceSettings("clipboard").setAppSetting(host::ExperienceSettings::kName, "My clips");
    test::writeFile(repository / "extra/app.json", "{}");
    test::writeFile(repository / "plain/index.html", "<p>no manifest</p>");
    test::writeFile(repository / "loose.json", "{}");

    builder::VersionParts parts(versions);
    EXPECT_EQ(parts.projectPartNames(), (std::map<std::string, std::string> {
                                            { "clip", "My clips" },
                                            { "extra", "extra" },
                                            { "notes", "Notes" },
                                            { "odd", "odd" },
                                        }));

    auto alone = workspace.standaloneApp("notes-5");
    test::writeFile(alone.appFolder() / "sub/app.json", "{}");
    EXPECT_TRUE(builder::VersionParts(alone).projectPartNames().empty());
}

} // namespace
