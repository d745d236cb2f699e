#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct AppNamesTest : testing::Test {
    std::filesystem::path folder(const std::string& appId) { return env.home.path() / "apps" / appId; }
    void writeManifest(const std::string& appId, const std::string& text, const std::string& fileName = "app.json")
    {
        std::filesystem::create_directories(folder(appId));
        test::writeFile(folder(appId) / fileName, text);
    }
    host::AppNames names(const std::string& appId) { return host::AppNames(appId, folder(appId)); }

    test::TestEnvironment env;
};

TEST_F(AppNamesTest, TitleComesFromTheKindAndCopyNumber)
{
    const std::pair<const char*, const char*> cases[] = {
        { "notes", "Notes" },
        { "notes-2", "Notes 2" },
        { "notes-3", "Notes 3" },
        { "notes-x", "Notes" },
        { "clipboard", "Clipboard Manager" },
        { "clipboard-12", "Clipboard Manager 12" },
        { "anything", "New app" },
        { "anything-4", "New app" },
    };
    for (const auto& [appId, title] : cases) {
        EXPECT_EQ(names(appId).appTitle(), title) << appId;
        EXPECT_EQ(names(appId).appName(), title) << appId;
    }
}

TEST_F(AppNamesTest, ManifestNameIsTheFirstNonBlankStringCut)
{
    const std::string fifty(50, 'a');
    struct Case {
        std::string manifest;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        { R"({"name":"  Timer  ","kind":"Clock"})", "Timer" },
        { R"({"name":"   ","kind":"Timer"})", "Timer" },
        { R"({"name":5})", std::nullopt },
        { R"({"name":"","kind":" \n"})", std::nullopt },
        { R"({"name":")" + fifty + R"("})", std::string(40, 'a') },
        { R"({"name":"Café 👩‍👩‍👧 )" + std::string(37, 'x') + R"("})", "Café 👩‍👩‍👧 " + std::string(33, 'x') },
        { R"(["name"])", std::nullopt },
        { R"({"name": broken)", std::nullopt },
    };
    for (const auto& c : cases) {
        writeManifest("notes-2", c.manifest);
        EXPECT_EQ(names("notes-2").manifestName(), c.name) << c.manifest;
        EXPECT_EQ(names("notes-2").appTitle(), c.name.value_or("Notes 2")) << c.manifest;
    }
    EXPECT_FALSE(names("notes-3").manifestName().has_value());
}

TEST_F(AppNamesTest, OlderManifestNameIsRead)
{
    writeManifest("notes", R"({"name":"Old"})", "zelk.json");
    EXPECT_EQ(names("notes").manifestName(), "Old");
    writeManifest("notes", R"({"name":"New"})");
    EXPECT_EQ(names("notes").manifestName(), "New");
}

TEST_F(AppNamesTest, ShownNameIsSettingsThenManifestThenTitle)
{
    auto shown = names("notes-2");
    EXPECT_EQ(shown.appName(), "Notes 2");
    writeManifest("notes-2", R"({"name":"Groceries"})");
    EXPECT_EQ(shown.appName(), "Groceries");
    host::ExperienceSettings("notes-2").setAppSetting("name", std::string("My list"));
    EXPECT_EQ(shown.appName(), "My list");
    // Stored by hand, an empty name is still the person's.
    env.defaults.set("ZelkAIApp.notes-2", { { "name", "" } });
    EXPECT_EQ(shown.appName(), "");
}

TEST_F(AppNamesTest, IconIsTheChosenSymbolElseTheKinds)
{
    host::ExperienceSettings settings("notes");
    EXPECT_EQ(names("notes").appIconName(), "square-text");
    settings.setAppSetting("icon", std::string("star"));
    EXPECT_EQ(names("notes").appIconName(), "star");
    settings.setAppSetting("icon", std::string("image"));
    EXPECT_EQ(names("notes").appIconName(), "square-text");
    EXPECT_EQ(names("clipboard-2").appIconName(), "layers-plus");
}

TEST_F(AppNamesTest, EngineIsTheUsableChoiceElseTheAutomaticOne)
{
    std::vector<bool> asked;
    auto automatic = [&](bool strong) -> std::optional<std::string> {
        asked.push_back(strong);
        return std::string("credits");
    };
    auto app = names("notes");
    EXPECT_EQ(app.appAIEngine({ "mac", "claude" }, automatic), "credits");
    host::ExperienceSettings("notes").setAppSetting("aiEngine", std::string("mac"));
    EXPECT_EQ(app.appAIEngine({ "mac", "claude" }, automatic), "mac");
    EXPECT_EQ(app.appAIEngine({ "claude" }, automatic), "credits");
    EXPECT_EQ(app.appAIEngine({}, [](bool) { return std::optional<std::string>(); }), std::nullopt);

    writeManifest("notes", R"({"ai":"strong"})");
    EXPECT_TRUE(app.manifestWantsStrongAI());
    EXPECT_EQ(app.appAIEngine({}, automatic), "credits");
    writeManifest("notes", R"({"ai":"Strong"})");
    EXPECT_FALSE(app.manifestWantsStrongAI());
    EXPECT_EQ(asked, (std::vector<bool> { false, false, true }));
}

TEST_F(AppNamesTest, LanguageLosesSpacesAndTabsButNotLineBreaks)
{
    const std::pair<std::string, std::string> cases[] = {
        { R"({"language":" de\n"})", "de\n" },
        { R"({"language":"\t fr \u00a0"})", "fr" },
        { R"({"language":""})", "en" },
        { R"({"language":"  "})", "en" },
        { R"({"language":7})", "en" },
        { R"({})", "en" },
        { R"(not json)", "en" },
    };
    for (const auto& [manifest, language] : cases) {
        writeManifest("notes", manifest);
        EXPECT_EQ(names("notes").appLanguage(), language) << manifest;
    }
    EXPECT_EQ(names("notes-9").appLanguage(), "en");
}

} // namespace
