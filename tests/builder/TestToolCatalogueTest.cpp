#include "builder/TestToolCatalogue.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

nlohmann::json golden(const std::string& name)
{
    std::ifstream stream(std::string(ZELKAI_TESTS_DIR) + "/builder/golden/" + name);
    return nlohmann::json::parse(stream, nullptr, false);
}

TEST(TestToolCatalogueTest, TheEntriesCarryTheProgramsOwnNames)
{
    struct Case {
        const char* what;
        std::string information;
        const char* golden;
    };
    const Case cases[] = {
        { "the default identity", test::TestEnvironment::defaultInformationJSON(), "test-tools-zelk.json" },
        // No display name: descriptions say "App".
        { "another API name", R"({"CFBundleIdentifier":"com.example.Acme","BrandAPI":"acme"})", "test-tools-acme-unnamed.json" },
    };
    for (const auto& c : cases) {
        test::TestEnvironment env(c.information);
        auto expected = golden(c.golden);
        ASSERT_TRUE(expected.is_array()) << c.golden;
        const auto& list = builder::testToolList();
        ASSERT_EQ(list.size(), expected.size()) << c.what;
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i], expected[i]) << c.what << ": entry " << i;
        EXPECT_EQ(&builder::testToolList(), &list) << "built once";
    }
}

TEST(TestToolCatalogueTest, TheAllowedNamesFollowTheEntriesWithTheServersPrefix)
{
    test::TestEnvironment env;
    EXPECT_EQ(builder::testToolNames(),
        (std::vector<std::string> { "mcp__app__try", "mcp__app__press", "mcp__app__eval", "mcp__app__delete", "mcp__app__copy",
            "mcp__app__add_piece", "mcp__app__access", "mcp__app__run_now", "mcp__app__check_provides", "mcp__app__resolve" }));
}

} // namespace
