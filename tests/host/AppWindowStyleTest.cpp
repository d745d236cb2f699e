#include "host/AppWindowStyle.h"

#include "registry/AppList.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

using registry::WindowStyle;

struct AppWindowStyleTest : testing::Test {
    test::TestEnvironment env;
};

TEST_F(AppWindowStyleTest, WindowStyleFromTheManifest)
{
    struct Case {
        const char* appId;
        const char* manifest; // nullptr: no manifest
        WindowStyle expected;
    };
    const Case cases[] = {
        { "notes", R"({"window": "flow"})", WindowStyle::Flow },
        { "notes", R"({"window": "Flow"})", WindowStyle::Window },
        { "clipboard", R"({"window": "widget"})", WindowStyle::Widget },
        { "clipboard", nullptr, WindowStyle::Popup },
        { "notes", nullptr, WindowStyle::Window },
        { "anything", nullptr, WindowStyle::Window },
        { "clipboard", R"({"window": 2})", WindowStyle::Popup },
        { "clipboard", R"(["window", "window"])", WindowStyle::Popup },
        { "notes", "not json", WindowStyle::Window },
        { "anything", R"({"window": "popup", "name": "x"})", WindowStyle::Popup },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.appId) + " " + (c.manifest ? c.manifest : "(none)"));
        auto folder = env.home.path() / ("app" + std::to_string(n++));
        std::filesystem::create_directories(folder);
        if (c.manifest)
            test::writeFile(folder / "app.json", c.manifest);
        EXPECT_EQ(host::appWindowStyle(folder, *registry::appKind(c.appId)), c.expected);
    }
}

TEST_F(AppWindowStyleTest, WindowStyleReadsTheOlderManifestWhenOnlyItExists)
{
    auto folder = env.home.path() / "app";
    test::writeFile(folder / "zelk.json", R"({"window": "widget"})");
    EXPECT_EQ(host::appWindowStyle(folder, *registry::appKind("notes")), WindowStyle::Widget);
    test::writeFile(folder / "app.json", R"({"window": "flow"})");
    EXPECT_EQ(host::appWindowStyle(folder, *registry::appKind("notes")), WindowStyle::Flow);
}

} // namespace
