#include "host/IconSet.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/ChatPage.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

struct ChatPageTest : testing::Test {
    test::TestEnvironment env;
};

TEST_F(ChatPageTest, ThePageIsFilledFromItsTemplateWithNoMarkerLeft)
{
    std::string page = mainwindow::chatPageHTML(false);
    for (const char* marker : { "{{brand}}", "{{scheme}}", "{{api}}", "{{appearance}}", "/*ZELKAI*/", "/*ICONS*/", "<!--PLAN-->", "/*CHAT-STYLE*/", "/*CHAT-SCRIPT*/" })
        EXPECT_EQ(page.find(marker), std::string::npos) << marker;
    EXPECT_NE(page.find("<title>ZelkAI</title>"), std::string::npos);
    EXPECT_NE(page.find("<html class=\"light\">"), std::string::npos);
    EXPECT_NE(mainwindow::chatPageHTML(true).find("<html class=\"dark\">"), std::string::npos);
    EXPECT_NE(page.find(std::string(mainwindow::primitivesStylesheet())), std::string::npos);
    EXPECT_NE(page.find("--tooltip-bg"), std::string::npos);
    // The page's own style and script, filled like the rest of it.
    EXPECT_NE(page.find("window.chat = {"), std::string::npos);
    EXPECT_NE(page.find(".composer {"), std::string::npos);
    EXPECT_NE(page.find("'Build something with ZelkAI'"), std::string::npos);
    // Nothing reaches the network, no frame loads, no form posts; images only from data.
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("frame-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("form-action 'none'"), std::string::npos);
    EXPECT_NE(page.find("img-src data:"), std::string::npos);
}

TEST_F(ChatPageTest, TheIconTableHoldsTheNamesTheSetHasAndNothingElse)
{
    std::string page = mainwindow::fillPageTemplate("<script>const ICONS = /*ICONS*/;</script>", false, { "plus", "no-such-icon", "plus" });
    std::string prefix = "<script>const ICONS = ";
    ASSERT_EQ(page.rfind(prefix, 0), 0u);
    std::string table = page.substr(prefix.size(), page.size() - prefix.size() - std::string(";</script>").size());
    // The bodies' "<" are escaped, so the table can't end the script early.
    EXPECT_EQ(table.find('<'), std::string::npos);
    auto icons = nlohmann::json::parse(table);
    EXPECT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons["plus"], host::IconSet::shared().iconSVG({ "plus" }).at("plus"));
}

TEST_F(ChatPageTest, TheSetHoldsEveryIconThePagesAndTheWindowUse)
{
    auto names = mainwindow::chatIconNames();
    EXPECT_EQ(names.size(), 67u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 62u);
    names.insert(names.end(), { "panel-left", "sparkles", "rocket", "sticker" });
    auto bodies = host::IconSet::shared().iconSVG(names);
    for (const auto& name : names)
        EXPECT_TRUE(bodies.contains(name)) << name;
}

TEST(ChatPageName, TheDisplayNameGoesInAsItIs)
{
    test::TestEnvironment named(R"({"CFBundleIdentifier":"app.zelkai.Test","CFBundleDisplayName":"A&B <i>"})");
    EXPECT_NE(mainwindow::chatPageHTML(false).find("<title>A&B <i></title>"), std::string::npos);
}

TEST_F(ChatPageTest, IconImagesAreWholeBlackStrokeDocuments)
{
    auto svg = host::iconImageSVG("panel-left");
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg->rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
                         "stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">",
                  0),
        0u);
    EXPECT_NE(svg->find(host::IconSet::shared().iconSVG({ "panel-left" }).at("panel-left")), std::string::npos);
    EXPECT_TRUE(svg->ends_with("</svg>"));
    EXPECT_FALSE(host::iconImageSVG("no-such-icon").has_value());
}

TEST_F(ChatPageTest, OnlyExactlyDarkIsDarkAndEveryChoiceIsAnnounced)
{
    struct Case {
        std::optional<nlohmann::json> stored;
        bool dark;
    };
    const Case cases[] = {
        { std::nullopt, false }, { "dark", true }, { "Dark", false }, { "", false }, { "light", false }, { "dark ", false }, { 1, false },
    };
    for (const auto& c : cases) {
        if (c.stored)
            env.defaults.set(mainwindow::kAppearanceKey, *c.stored);
        else
            env.defaults.remove(mainwindow::kAppearanceKey);
        EXPECT_EQ(mainwindow::prefersDarkAppearance(), c.dark) << (c.stored ? c.stored->dump() : "absent");
    }

    int posts = 0;
    env.notifications.addObserver("ZelkAIAppearanceDidChange", nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { ++posts; });
    mainwindow::setPrefersDarkAppearance(true);
    EXPECT_EQ(env.defaults.string(mainwindow::kAppearanceKey), "dark");
    mainwindow::setPrefersDarkAppearance(true);
    mainwindow::setPrefersDarkAppearance(false);
    EXPECT_EQ(env.defaults.string(mainwindow::kAppearanceKey), "light");
    EXPECT_EQ(posts, 3);
}

} // namespace
