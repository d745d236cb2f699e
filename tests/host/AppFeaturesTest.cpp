#include "host/AppFeatures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(FeatureDescriptorTest, TakesWhatFeatureJSONHoldsOfTheRightTypeElseDefaults)
{
    auto full = host::featureDescriptor("pin", nlohmann::json::parse(R"({"name":"Pin","description":"Keeps items","icon":"pin","order":10})"),
        { "main.js", "feature.json", "preview.js" }, nullptr);
    EXPECT_EQ(full, nlohmann::json::parse(R"({"id":"pin","name":"Pin","description":"Keeps items","icon":"pin","order":10,)"
                                          R"("files":["feature.json","main.js","preview.js"]})"));

    nlohmann::json code = { { "main.js", "x()" } };
    auto wrong = host::featureDescriptor("timer", nlohmann::json::parse(R"({"name":3,"description":null,"icon":["x"],"order":"1"})"),
        {}, &code);
    EXPECT_EQ(wrong, nlohmann::json::parse(R"({"id":"timer","name":"timer","description":"","icon":"puzzle","order":50,"files":[],)"
                                           R"J("code":{"main.js":"x()"}})J"));
    EXPECT_EQ(host::featureDescriptor("x", nlohmann::json("not an object"), {}, nullptr)["order"], 50);
}

} // namespace
