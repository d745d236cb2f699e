#include "builder/FeatureManifests.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(FeatureManifests, OnlyFeaturesWhoseFeatureJsonIsAnObjectAreRead)
{
    const host::ExperienceApp::BuiltInFiles files = {
        { "zoom", { { "feature.json", R"({"name":"Zoom","prompt":"Add zoom","seconds":40,"chip":"Zoom"})" }, { "zoom.js", "x" } } },
        { "empty-object", { { "feature.json", "{}" } } },
        { "array", { { "feature.json", "[1, 2]" } } },
        { "broken", { { "feature.json", "{\"name\":" } } },
        { "no-manifest", { { "main.js", "x" }, { "FEATURE.JSON", "{}" } } },
        { "no-files", {} },
    };
    auto manifests = builder::parseFeatureManifests(files);
    EXPECT_EQ(manifests.size(), 2u);
    EXPECT_EQ(manifests["zoom"], nlohmann::json::parse(R"({"name":"Zoom","prompt":"Add zoom","seconds":40,"chip":"Zoom"})"));
    EXPECT_EQ(manifests["empty-object"], nlohmann::json::object());
    EXPECT_TRUE(builder::parseFeatureManifests({}).empty());
}

} // namespace
