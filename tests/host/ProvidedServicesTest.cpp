#include "host/ProvidedServices.h"

#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using host::ProvidedServices;
using json = nlohmann::json;

// A name of `length` characters that fits the pattern: "a." and then letters.
std::string nameOfLength(size_t length)
{
    return "a." + std::string(length - 2, 'b');
}

std::vector<std::string> serviceNames(const std::vector<json>& services)
{
    std::vector<std::string> names;
    for (const auto& service : services)
        names.push_back(service["name"]);
    return names;
}

struct ProvidedServicesTest : testing::Test {
    std::filesystem::path folder() const { return home.path() / "apps" / "meetings"; }
    void writeManifest(const json& manifest) { test::writeFile(folder() / "app.json", manifest.dump()); }

    test::ScopedTempHome home;
};

TEST_F(ProvidedServicesTest, OnlyObjectsWithAServiceNameAreServicesInManifestOrder)
{
    auto sixty = nameOfLength(60);
    auto sixtyOne = nameOfLength(61);
    writeManifest({ { "provides",
        json::array({ "meetings.as_text", json { { "description", "no name" } }, json { { "name", "Meetings.recent" } },
            json { { "name", "meetings" } }, json { { "name", 7 } }, json { { "name", sixtyOne } },
            json { { "name", "meetings.recent" }, { "description", "The last ones" }, { "output", { { "type", "array" } } }, { "extra", 1 } },
            json { { "name", sixty } }, json { { "name", "meetings.recent" }, { "description", "second" } } }) } });

    auto services = ProvidedServices::readProvidedServices(folder());
    EXPECT_EQ(serviceNames(services), (std::vector<std::string> { "meetings.recent", sixty, "meetings.recent" }));
    // The whole entry, keys the reader doesn't know included.
    EXPECT_EQ(services.front(),
        (json { { "name", "meetings.recent" }, { "description", "The last ones" }, { "output", { { "type", "array" } } }, { "extra", 1 } }));

    // The first of two with one name, matched exactly.
    EXPECT_EQ(ProvidedServices::findProvidedService(folder(), "meetings.recent").value()["description"], "The last ones");
    EXPECT_FALSE(ProvidedServices::findProvidedService(folder(), "Meetings.recent").has_value());
    EXPECT_FALSE(ProvidedServices::findProvidedService(folder(), "meetings.recen").has_value());
}

TEST_F(ProvidedServicesTest, AManifestThatCantBeUsedOffersNothing)
{
    struct Case {
        const char* what;
        std::optional<std::string> text; // none: no manifest at all
    };
    const Case cases[] = {
        { "no manifest", std::nullopt },
        { "not JSON", R"({"provides": [)" },
        { "a bare text", R"("provides")" },
        { "no provides", R"({"name": "Meetings"})" },
        { "provides as an object", R"({"provides": {"name": "meetings.recent"}})" },
        { "provides as a text", R"({"provides": "meetings.recent"})" },
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        if (c.text)
            test::writeFile(folder() / "app.json", *c.text);
        EXPECT_TRUE(ProvidedServices::readProvidedServices(folder()).empty()) << c.what;
        EXPECT_FALSE(ProvidedServices::findProvidedService(folder(), "meetings.recent").has_value()) << c.what;
    }
}

TEST_F(ProvidedServicesTest, AChangedManifestIsSeenAtOnceAndTheOlderFileNameIsRead)
{
    test::writeFile(folder() / "zelk.json", R"({"provides": [{"name": "notes.last"}]})");
    EXPECT_EQ(serviceNames(ProvidedServices::readProvidedServices(folder())), (std::vector<std::string> { "notes.last" }));

    writeManifest({ { "provides", json::array({ json { { "name", "notes.first" } }, json { { "name", "notes.count" } } }) } });
    EXPECT_EQ(serviceNames(ProvidedServices::readProvidedServices(folder())), (std::vector<std::string> { "notes.first", "notes.count" }));
}

TEST(ProvidedServiceNameTest, NamesFitThePatternAndSixtyCharacters)
{
    for (const auto& name : { std::string("meetings.with_person"), std::string("a.b.c"), std::string("calendar.free_slots2"), nameOfLength(60) })
        EXPECT_TRUE(ProvidedServices::isServiceName(name)) << name;
    for (const auto& name : { std::string("meetings"), std::string("Meetings.recent"), std::string("meetings.Recent"), std::string("meetings..recent"),
             std::string("meetings.recent\n"), std::string("meetings.2nd"), std::string("méetings.recent"), std::string(""), nameOfLength(61) })
        EXPECT_FALSE(ProvidedServices::isServiceName(name)) << name;
}

} // namespace
