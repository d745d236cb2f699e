#include "host/AppControllers.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

struct ExperienceAppTest : testing::Test {
    test::TestEnvironment env;

    host::ExperienceApp& app(const std::string& appId)
    {
        return host::AppControllers::shared().appController(appId)->app();
    }
    void writeManifest(const std::string& appId, const std::string& text)
    {
        auto folder = host::AppControllers::shared().appController(appId)->folder();
        std::filesystem::create_directories(folder);
        test::writeFile(folder / "app.json", text);
    }
};

TEST_F(ExperienceAppTest, ThePlainAppAnswersItsBuiltInKindsTexts)
{
    // The manifest's kind is the general-purpose app object's to read; the
    // plain app stands in for a kind whose object is not attached.
    struct Case {
        const char* appId;
        const char* kind;
        const char* name;
        const char* icon;
    };
    const Case cases[] = {
        { "notes", "Notes", "Notes", "square-text" },
        { "clipboard-2", "Clipboard Manager", "Clipboard Manager", "layers-plus" },
        { "anything", "New app", "Anything (beta)", "wand-sparkles" },
    };
    writeManifest("notes", R"({"kind": "Journal"})");
    writeManifest("anything", R"({"kind": "Recipe box"})");
    for (const auto& c : cases) {
        const auto& plain = app(c.appId);
        EXPECT_EQ(plain.kind(), c.kind) << c.appId;
        EXPECT_EQ(plain.name(), c.name) << c.appId;
        EXPECT_EQ(plain.icon(), c.icon) << c.appId;
        EXPECT_FALSE(plain.pitch().empty()) << c.appId;
        EXPECT_FALSE(plain.storageUsage().has_value()) << c.appId;
    }
}

TEST_F(ExperienceAppTest, EachKindHasItsGuide)
{
    const std::pair<const char*, const char*> cases[] = {
        { "clipboard", "a clipboard manager for the person's computer" },
        { "notes-2", "a notes app for the person's computer" },
        { "anything-5", "an app for the person's computer that the person describes, starting from an empty window" },
    };
    for (const auto& [appId, what] : cases) {
        auto guide = app(appId).guide();
        EXPECT_EQ(guide.what, what) << appId;
        EXPECT_EQ(guide.dataRule.rfind("6. ", 0), 0u) << appId;
        EXPECT_EQ(guide.keyboard.rfind("\n### Keyboard (index.html)\n", 0), 0u) << appId;
        EXPECT_FALSE(guide.storeNote.empty()) << appId;
    }
    // Only the clipboard documents its own page calls, events and preview.
    auto clipboard = app("clipboard").guide();
    auto notes = app("notes").guide();
    for (auto field : { &host::AppGuide::apiRows, &host::AppGuide::mainEvents, &host::AppGuide::previewEvents,
             &host::AppGuide::overlayEvents, &host::AppGuide::extra }) {
        EXPECT_FALSE((clipboard.*field).empty());
        EXPECT_TRUE((notes.*field).empty());
    }
    EXPECT_EQ(app("anything-6").guide(), host::AppGuide::ofKind("anything"));
}

} // namespace
