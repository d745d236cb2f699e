#include "core/Template.h"

#include <gtest/gtest.h>

TEST(Template, FillsKnownPlaceholdersOnly)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        { "{{brand}} uses window.{{api}}", "ZelkAI uses window.zelk" },
        { "{{unknown}} stays", "{{unknown}} stays" },
        { "{{brand}}{{brand}}", "ZelkAIZelkAI" },
        { "open {{ and {{api}}", "open {{ and zelk" },
        { "no close {{api", "no close {{api" },
        { "{{loop}}", "{{api}}" }, // a value is not scanned again
        { "", "" },
    };
    std::map<std::string, std::string> values { { "brand", "ZelkAI" }, { "api", "zelk" }, { "loop", "{{api}}" } };
    for (const auto& c : cases)
        EXPECT_EQ(core::fillTemplate(c.text, values), c.expected) << c.text;
}

TEST(Template, ReplacesEveryMarkerWithoutScanningTheReplacementAgain)
{
    struct Case {
        const char* text;
        const char* marker;
        const char* replacement;
        const char* expected;
    } cases[] = {
        { "/*A*/ and /*A*/", "/*A*/", "x", "x and x" },
        { "/*A*/", "/*A*/", "/*A*//*A*/", "/*A*//*A*/" },
        { "aaa", "aa", "b", "ba" },
        { "kept", "", "x", "kept" },
        { "gone/*A*/", "/*A*/", "", "gone" },
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        core::replaceAll(text, c.marker, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " " << c.marker;
    }
}
