#include "connections/AccountProvider.h"
#include "connections/KnownServices.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using connections::Known;
using nlohmann::json;

std::vector<std::string> ids(const std::vector<Known>& services)
{
    std::vector<std::string> found;
    for (const auto& service : services)
        found.push_back(service.id);
    return found;
}

TEST(KnownServicesTest, ConnectorsAreReadKeyByKeyAndKeptInCatalogOrder)
{
    struct Case {
        const char* what;
        json connectors;
        std::vector<std::string> ids;
    } cases[] = {
        { "a key service of a built-in provider", json::parse(R"([{"id": "github", "name": "GitHub"}])"), { "github" } },
        { "a key service of no provider", json::parse(R"([{"id": "weather", "name": "Weather"}])"), {} },
        { "an MCP server whatever its id", json::parse(R"([{"id": "weather", "name": "Weather", "mcp": "not a url"}])"), { "weather" } },
        { "an mcp that is not text", json::parse(R"([{"id": "weather", "name": "Weather", "mcp": 5}])"), {} },
        { "no name", json::parse(R"([{"id": "github"}, {"id": "slack", "name": 3}, {"id": "notion", "name": "Notion"}])"), { "notion" } },
        { "the same id twice", json::parse(R"([{"id": "github", "name": "A"}, {"id": "github", "name": "B"}])"), { "github", "github" } },
        { "one number among objects", json::parse(R"([{"id": "github", "name": "GitHub"}, 4])"), {} },
        { "not a list", json::parse(R"({"id": "github", "name": "GitHub"})"), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ids(connections::knownServicesIn({ { "connectors", c.connectors } })), c.ids);
    }
    EXPECT_TRUE(connections::knownServicesIn(json::object()).empty());
    EXPECT_EQ(connections::knownServicesIn({ { "connectors", json::parse(R"([{"id": "github", "name": "A"}, {"id": "github", "name": "B"}])") } })[0].name,
        "A");
}

TEST(KnownServicesTest, OptionalFieldsOfTheWrongTypeAreMissing)
{
    const auto full = connections::knownServicesIn(json::parse(R"({"connectors": [{"id": "mcp-linear", "name": "Linear",
        "mcp": "https://mcp.linear.app/mcp", "about": "Issues", "category": "Work", "domain": "linear.app", "popular": 3,
        "added_at": "2025-03-01T09:30:00+01:00", "extra": true}]})"));
    ASSERT_EQ(full.size(), 1u);
    Known expected { "mcp-linear", "Linear", "https://mcp.linear.app/mcp", "Issues", "Work", "linear.app", 3,
        std::chrono::sys_days { std::chrono::March / 1 / 2025 } + std::chrono::hours(8) + std::chrono::minutes(30) };
    EXPECT_EQ(full[0], expected);

    struct Case {
        const char* what;
        json fields;
    } cases[] = {
        { "wrong types", { { "about", 1 }, { "category", false }, { "domain", 2 }, { "popular", "3" }, { "added_at", 20250301 } } },
        { "fractional seconds", { { "added_at", "2025-03-01T09:30:00.5Z" } } },
        { "a date without a time", { { "added_at", "2025-03-01" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json connector = { { "id", "github" }, { "name", "GitHub" } };
        connector.update(c.fields);
        auto read = connections::knownServicesIn({ { "connectors", { connector } } });
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0], (Known { "github", "GitHub", std::nullopt, "", "", std::nullopt, 0, std::nullopt }));
    }
}

TEST(KnownServicesTest, CategoriesAreAListOfTextsOrNone)
{
    EXPECT_EQ(connections::serviceCategoriesIn({ { "categories", { "Work", "Chat" } } }), (std::vector<std::string> { "Work", "Chat" }));
    EXPECT_TRUE(connections::serviceCategoriesIn({ { "categories", { "Work", 2 } } }).empty());
    EXPECT_TRUE(connections::serviceCategoriesIn({ { "categories", "Work" } }).empty());
    EXPECT_TRUE(connections::serviceCategoriesIn(json::object()).empty());
}

TEST(KnownServicesTest, ATypedAddressFindsTheServiceOfItsHostOrNamesANewOne)
{
    const std::vector<Known> known = {
        { "broken", "Broken", "no address", "", "", std::nullopt, 0, std::nullopt },
        { "mcp-linear", "Linear", "https://mcp.linear.app/sse", "Issues", "", std::nullopt, 0, std::nullopt },
    };
    struct Case {
        const char* typed;
        std::optional<std::string> id; // none: no service
        std::string name;
        std::string mcp;
    } cases[] = {
        { "  https://mcp.linear.app/mcp \n", "mcp-linear", "Linear", "https://mcp.linear.app/sse" },
        { "https://MCP.linear.app/mcp", "mcp-linear", "Linear", "https://MCP.linear.app/mcp" },
        { " https://mcp.notion.com/mcp ", "mcp-notion", "Notion", "https://mcp.notion.com/mcp" },
        { "https://api.example.co.uk/mcp", "mcp-co", "Co", "https://api.example.co.uk/mcp" },
        { "https://mcp.ai", "mcp-mcp.ai", "Mcp.ai", "https://mcp.ai" },
        { "https://weather.example", "mcp-weather", "Weather", "https://weather.example" },
        { "https://MCP.Weather.example/x", "mcp-weather", "Weather", "https://MCP.Weather.example/x" },
        { "https://notion", std::nullopt, "", "" },
        { "http://mcp.notion.com/mcp", std::nullopt, "", "" },
        { "HTTPS://mcp.notion.com/mcp", std::nullopt, "", "" },
        { "mcp.notion.com/mcp", std::nullopt, "", "" },
        { "no address", std::nullopt, "", "" },
        { "   ", std::nullopt, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto found = connections::knownServiceForAddressIn(c.typed, known);
        ASSERT_EQ(found.has_value(), c.id.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->id, *c.id);
        EXPECT_EQ(found->name, c.name);
        EXPECT_EQ(found->mcp, c.mcp);
    }
    // A new one has nothing but its id, name and address.
    EXPECT_EQ(*connections::knownServiceForAddressIn("https://weather.example", known),
        (Known { "mcp-weather", "Weather", "https://weather.example", "", "", std::nullopt, 0, std::nullopt }));
}

TEST(KnownServicesTest, TheBundledCatalogOffersTheProvidersThatTakeAKey)
{
    test::TestEnvironment env;
    auto services = connections::knownServices();
    std::set<std::string> offered;
    auto categories = connections::serviceCategories();
    for (const auto& service : services) {
        offered.insert(service.id);
        EXPECT_FALSE(service.mcp) << service.id;
        EXPECT_TRUE(service.domain) << service.id;
        EXPECT_NE(std::find(categories.begin(), categories.end(), service.category), categories.end()) << service.id;
    }
    EXPECT_EQ(offered, (std::set<std::string> { "airtable", "github", "linear", "notion", "slack", "telegram" }));
    EXPECT_EQ(services.size(), offered.size());
}

} // namespace
