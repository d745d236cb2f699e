#include "app/StatusMenu.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> titles(const platform::Menu& menu)
{
    std::vector<std::string> result;
    for (const auto& item : menu)
        result.push_back(item.kind == platform::MenuItem::Kind::Separator ? "---" : item.title);
    return result;
}

app::StatusMenuInputs inputs(std::string displayName)
{
    app::StatusMenuInputs in;
    in.displayName = std::move(displayName);
    in.quitClicked = [] { };
    in.toggleLogin = [] { };
    return in;
}

TEST(StatusMenu, WithoutIssuesItStartsWithTheOpenItemAndNamesTheProgram)
{
    auto menu = app::buildStatusMenu(inputs("Zed"));
    EXPECT_EQ(titles(menu), (std::vector<std::string> { "Open Zed", "Settings\u2026", "---", "Open Zed at Login",
                                "Show Experience Folder", "---", "Quit Zed" }));
    EXPECT_EQ(menu[1].keyEquivalent, ",");
    EXPECT_EQ(menu.back().keyEquivalent, "q");
    EXPECT_TRUE(menu.back().enabled);
    EXPECT_TRUE(menu[3].checkable);
    // Actions this build has no owner for leave their items disabled.
    EXPECT_FALSE(menu[0].enabled);
}

TEST(StatusMenu, IssueSectionListsAppsInOrderUnderADisabledReview)
{
    auto in = inputs("ZelkAI");
    std::vector<std::string> reviewed;
    in.reviewApp = [&](const std::string& id) { reviewed.push_back(id); };
    in.issueApps = { { "notes", "Notes" }, { "clipboard-2", "Clips" } };
    auto menu = app::buildStatusMenu(in);
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[0].title, "Something isn\u2019t working as it should");
    EXPECT_EQ(menu[1].kind, platform::MenuItem::Kind::Separator);
    EXPECT_EQ(menu[2].title, "Open ZelkAI");
    const auto& sub = menu[0].submenu;
    EXPECT_EQ(titles(sub), (std::vector<std::string> { "Review", "Notes", "Clips" }));
    EXPECT_FALSE(sub[0].enabled);
    sub[2].action();
    sub[1].action();
    EXPECT_EQ(reviewed, (std::vector<std::string> { "clipboard-2", "notes" }));
}

TEST(StatusMenu, AppTitleInAProject)
{
    struct Case {
        std::optional<std::string> project;
        bool several;
        const char* expected;
    } cases[] = {
        { "Trip", true, "Trip \u203A Packing" },
        { std::nullopt, true, "Packing" },
        { "Trip", false, "Packing" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::issueAppTitle("Packing", c.project, c.several), c.expected);
}

TEST(StatusMenu, LoginItemShowsItsState)
{
    auto in = inputs("ZelkAI");
    in.loginEnabled = true;
    EXPECT_TRUE(app::buildStatusMenu(in)[3].checked);
    in.loginEnabled = false;
    EXPECT_FALSE(app::buildStatusMenu(in)[3].checked);
}

} // namespace
