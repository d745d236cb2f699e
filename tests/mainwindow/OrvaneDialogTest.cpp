#include "host/IconSet.h"
#include "mainwindow/OrvaneDialog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace {

using mainwindow::OrvaneDialog;
using nlohmann::json;

struct OrvaneDialogTest : testing::Test {
    OrvaneDialogTest()
    {
        parentWindow = env.platform.createMainWindow();
        parentWindow->window().show();
    }

    platform::fake::FakeMainWindow& parent() { return static_cast<platform::fake::FakeMainWindow&>(*parentWindow); }
    static platform::fake::FakeWebView* cover(const OrvaneDialog* dialog)
    {
        return dialog ? static_cast<platform::fake::FakeWebView*>(dialog->cover()) : nullptr;
    }

    // A one-step name dialog whose answers land in `results`.
    void presentName(std::vector<OrvaneDialog::Result>& results)
    {
        OrvaneDialog::present("Rename", { OrvaneDialog::NameStep { "Name", "Space name", "Old", "", 40, "Rename" } }, parent(),
            [&results](OrvaneDialog::Result result) { results.push_back(std::move(result)); });
    }

    test::TestEnvironment env;
    std::unique_ptr<platform::MainWindow> parentWindow;
};

TEST_F(OrvaneDialogTest, ThePageLiesOverTheParentWithTheKeyboardAndGoesNowhere)
{
    std::vector<OrvaneDialog::Result> results;
    presentName(results);
    auto* dialog = OrvaneDialog::current();
    ASSERT_NE(dialog, nullptr);
    auto* page = cover(dialog);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(parent().overlay, page);
    EXPECT_TRUE(parent().window().isKey());
    EXPECT_TRUE(page->hasHandler("dialog"));
    EXPECT_FALSE(page->drawsBackground);
    ASSERT_TRUE(page->loadedHTML.has_value());
    EXPECT_TRUE(page->loadedBaseFolder.empty());
    for (const char* marker : { "/*SPEC*/", "/*ZELKAI*/", "{{appearance}}" })
        EXPECT_EQ(page->loadedHTML->find(marker), std::string::npos) << marker;
    EXPECT_NE(page->loadedHTML->find("img-src data:"), std::string::npos);
    EXPECT_NE(page->loadedHTML->find("--tooltip-bg"), std::string::npos);
    for (auto kind : { platform::NavigationKind::Link, platform::NavigationKind::Reload, platform::NavigationKind::Other })
        EXPECT_FALSE(page->navigate({ kind, "http://127.0.0.1:1/" }));
}

TEST_F(OrvaneDialogTest, TheDescriptionHoldsEveryStepAndOnlyTheIconsItNeeds)
{
    OrvaneDialog::Choice withImage { "a", "Notes", "", "sparkles", "data:image/png;base64,AA==", true };
    OrvaneDialog::Choice withIcon { "b", "Mail", "2 windows", "<path d=\"M1 1\"/>", std::nullopt, false };
    OrvaneDialog dialog(env.environment, "New space",
        { OrvaneDialog::NameStep { "Name", "Space name", "Work", "Shown in the sidebar", 30, "Next" },
            OrvaneDialog::PickStep { "Apps", "", { withImage, withIcon }, "Next" }, OrvaneDialog::ConfirmStep { "Sure?", "Delete", true } },
        parent(), nullptr);
    auto icons = host::IconSet::shared().iconSVG({ "x", "check" });
    ASSERT_EQ(icons.size(), 2u);
    auto expected = json::parse(R"({
        "title": "New space",
        "steps": [
            {"kind": "name", "label": "Name", "placeholder": "Space name", "value": "Work", "note": "Shown in the sidebar", "max": 30, "action": "Next"},
            {"kind": "pick", "label": "Apps", "note": "", "action": "Next", "choices": [
                {"id": "a", "name": "Notes", "sub": "", "icon": "sparkles", "image": "data:image/png;base64,AA==", "picked": true},
                {"id": "b", "name": "Mail", "sub": "2 windows", "icon": "<path d=\"M1 1\"/>", "image": null, "picked": false}]},
            {"kind": "confirm", "text": "Sure?", "action": "Delete", "danger": true}
        ]})");
    expected["icons"] = { { "x", icons.at("x") }, { "check", icons.at("check") } };
    EXPECT_EQ(dialog.spec(), expected);

    OrvaneDialog confirm(env.environment, "Delete", { OrvaneDialog::ConfirmStep { "Sure?", "Delete", false } }, parent(), nullptr);
    EXPECT_EQ(confirm.spec()["icons"], json({ { "x", icons.at("x") } }));
}

TEST_F(OrvaneDialogTest, NoTextOfTheDescriptionCanEndThePageScript)
{
    const std::string hostile = "</script><img src=x onerror=\"document.title='ran'\">";
    OrvaneDialog dialog(env.environment, hostile,
        { OrvaneDialog::PickStep { "<!--", "</SCRIPT>", { { "a", hostile, hostile, "x", std::nullopt, false } }, "Add" } }, parent(), nullptr);
    std::string page = dialog.page();
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("</SCRIPT>"), std::string::npos);
    // The description is the only thing between the declaration and its index.
    const std::string start = "const SPEC = ";
    auto from = page.find(start);
    ASSERT_NE(from, std::string::npos);
    from += start.size();
    auto to = page.find("[0];", from);
    ASSERT_NE(to, std::string::npos);
    auto description = json::parse(page.substr(from, to - from));
    EXPECT_EQ(description, json::array({ dialog.spec() }));

    // A description that can't be written leaves an empty one.
    OrvaneDialog unwritable(env.environment, "\xff", { OrvaneDialog::ConfirmStep { "Sure?", "OK", false } }, parent(), nullptr);
    EXPECT_NE(unwritable.page().find("const SPEC = [{}][0];"), std::string::npos);
}

TEST_F(OrvaneDialogTest, OnlyADoneOrACancelMessageEndsTheDialog)
{
    struct Case {
        const char* body;
        bool closes;
        std::optional<OrvaneDialog::Result> result;
    };
    const Case cases[] = {
        { "not json", false, std::nullopt },
        { "[1, 2]", false, std::nullopt },
        { "{}", false, std::nullopt },
        { R"({"action": 5})", false, std::nullopt },
        { R"({"action": "next"})", false, std::nullopt },
        { R"({"action": "cancel", "name": "Ada"})", true, std::nullopt },
        { R"({"action": "done", "name": "  Ada Lovelace \n\t", "picked": ["b", "a"]})", true, OrvaneDialog::Result { "Ada Lovelace", { "b", "a" } } },
        { R"({"action": "done", "name": "\u00a0Ada\u2028", "picked": []})", true, OrvaneDialog::Result { "Ada", {} } },
        { R"({"action": "done", "name": 7, "picked": ["a", 1]})", true, OrvaneDialog::Result { "", {} } },
        { R"({"action": "done", "picked": "a"})", true, OrvaneDialog::Result { "", {} } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::vector<OrvaneDialog::Result> results;
        bool closedBeforeAnswer = false;
        int cancels = 0;
        OrvaneDialog::present("Title", { OrvaneDialog::NameStep { "Name", "", "", "", 40, "Save" } }, parent(),
            [&](OrvaneDialog::Result result) {
                closedBeforeAnswer = OrvaneDialog::current() == nullptr && parent().overlay == nullptr;
                results.push_back(std::move(result));
            },
            [&] {
                closedBeforeAnswer = OrvaneDialog::current() == nullptr && parent().overlay == nullptr;
                ++cancels;
            });
        auto* page = cover(OrvaneDialog::current());
        auto reply = page->postMessage("dialog", c.body);
        EXPECT_TRUE(reply->resolved);
        EXPECT_EQ(reply->value, "null");
        EXPECT_EQ(OrvaneDialog::current() == nullptr, c.closes);
        EXPECT_EQ(parent().overlay == nullptr, c.closes);
        EXPECT_EQ(page->hasHandler("dialog"), !c.closes);
        if (c.result) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_TRUE(closedBeforeAnswer);
            EXPECT_EQ(results[0].name, c.result->name);
            EXPECT_EQ(results[0].picked, c.result->picked);
        } else {
            EXPECT_TRUE(results.empty());
        }
        // Only the page's Cancel calls the cancel handler, once the dialog has gone.
        bool cancelled = c.closes && !c.result;
        EXPECT_EQ(cancels, cancelled ? 1 : 0);
        EXPECT_TRUE(!cancelled || closedBeforeAnswer);
        if (auto* open = OrvaneDialog::current())
            open->close();
        env.loop.runUntilIdle();
    }
}

TEST_F(OrvaneDialogTest, ASecondDialogClosesTheFirstWithoutItsAnswer)
{
    std::vector<OrvaneDialog::Result> first, second;
    presentName(first);
    auto* firstPage = cover(OrvaneDialog::current());
    presentName(second);
    auto* secondPage = cover(OrvaneDialog::current());
    EXPECT_NE(firstPage, secondPage);
    EXPECT_FALSE(firstPage->hasHandler("dialog"));
    EXPECT_EQ(parent().overlay, secondPage);
    firstPage->postMessage("dialog", R"({"action": "done", "name": "late"})");
    EXPECT_TRUE(first.empty());

    secondPage->postMessage("dialog", R"({"action": "done", "name": "Ada"})");
    EXPECT_TRUE(first.empty());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].name, "Ada");
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
}

TEST_F(OrvaneDialogTest, ClosingTwiceIsHarmlessAndGivesTheParentTheKeyboardBack)
{
    std::vector<OrvaneDialog::Result> shownResults;
    presentName(shownResults);
    auto* shown = OrvaneDialog::current();

    // A dialog of the caller's own, outside the slot, closes without touching the one shown.
    OrvaneDialog own(env.environment, "Own", { OrvaneDialog::ConfirmStep { "Sure?", "OK", false } }, parent(), nullptr);
    own.show();
    ASSERT_NE(own.cover(), nullptr);
    auto other = env.platform.createWindow();
    other->show();
    EXPECT_FALSE(parent().window().isKey());
    own.close();
    EXPECT_EQ(own.cover(), nullptr);
    EXPECT_EQ(parent().overlay, nullptr);
    EXPECT_TRUE(parent().window().isKey());
    own.close();
    EXPECT_EQ(OrvaneDialog::current(), shown);

    shown->close();
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
    env.loop.runUntilIdle();
}

TEST_F(OrvaneDialogTest, ClosingTheParentClosesTheDialogWithoutAnAnswer)
{
    std::vector<OrvaneDialog::Result> results;
    presentName(results);
    auto other = env.platform.createWindow();
    other->show();
    static_cast<platform::fake::FakeWindow&>(*other).closeByPerson();
    EXPECT_NE(OrvaneDialog::current(), nullptr);

    parent().frame.closeByPerson();
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
    EXPECT_EQ(parent().overlay, nullptr);
    EXPECT_TRUE(results.empty());
    env.loop.runUntilIdle();
}

TEST_F(OrvaneDialogTest, AParentThatIsGoneGetsNoDialog)
{
    OrvaneDialog dialog(env.environment, "Title", { OrvaneDialog::ConfirmStep { "Sure?", "OK", false } }, parent(), nullptr);
    OrvaneDialog shown(env.environment, "Title", { OrvaneDialog::ConfirmStep { "Sure?", "OK", false } }, parent(), nullptr);
    shown.show();
    parentWindow.reset();
    dialog.show();
    EXPECT_EQ(dialog.cover(), nullptr);
    shown.close();
    EXPECT_EQ(shown.cover(), nullptr);
    env.loop.runUntilIdle();
}

} // namespace
