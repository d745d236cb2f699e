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

TEST_F(ExperienceAppTest, KindIsTheBuiltInNameElseTheManifestsElseNewApp)
{
    struct Case {
        const char* appId;
        std::optional<std::string> manifest;
        const char* kind;
    };
    const Case cases[] = {
        { "notes", R"({"kind": "Journal"})", "Notes" },
        { "clipboard-2", std::nullopt, "Clipboard Manager" },
        { "anything", R"({"kind": "Recipe box", "name": "Soups"})", "Recipe box" },
        { "anything-2", R"({"kind": "", "name": "Soups"})", "New app" },
        { "anything-3", R"({"kind": 4})", "New app" },
        { "anything-4", std::nullopt, "New app" },
    };
    for (const auto& c : cases) {
        if (c.manifest)
            writeManifest(c.appId, *c.manifest);
        EXPECT_EQ(app(c.appId).kind(), c.kind) << c.appId;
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
