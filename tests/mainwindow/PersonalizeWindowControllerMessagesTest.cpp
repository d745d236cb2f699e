#include "host/AppControllers.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/FeedbackService.h"
#include "mainwindow/RecordingFeedback.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/Messages.h"
#include "platform/Window.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Calls = std::vector<std::string>;
using online::Messages;

Messages::Message message(const std::string& id, const std::string& placement, json action = nullptr)
{
    Messages::Message made;
    made.id = id;
    made.placement = placement;
    made.title = "<b>" + id + "</b>";
    if (!action.is_null())
        made.action = std::make_shared<const json>(std::move(action));
    return made;
}

using Report = test::FeedbackReport;
using test::RecordingFeedback;

struct PersonalizeWindowControllerMessagesTest : testing::Test {
    PersonalizeWindowControllerMessagesTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
        page().postMessage("personalize", R"({"action":"loaded"})");
        sidebarPage().postMessage("sidebar", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
        chatCalls();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeWebView& sidebarPage() { return static_cast<platform::fake::FakeWebView&>(controller->sidebar().webView()); }
    // The page's "messages" calls since the last look, as their one argument.
    std::vector<json> chatCalls()
    {
        std::vector<json> found;
        const auto& scripts = page().evaluatedScripts;
        for (auto script = scripts.begin() + static_cast<std::ptrdiff_t>(m_seen); script != scripts.end(); ++script)
            if (script->starts_with("chat.messages(...") && script->ends_with(")"))
                found.push_back(json::parse(script->substr(17, script->size() - 18))[0]);
        m_seen = scripts.size();
        return found;
    }
    // The "message" of the sidebar's last state.
    json sidebarMessage()
    {
        const auto& scripts = sidebarPage().evaluatedScripts;
        auto last = std::find_if(scripts.rbegin(), scripts.rend(), [](const std::string& s) { return s.starts_with("render("); });
        if (last == scripts.rend())
            return "no render";
        return json::parse(last->substr(7, last->size() - 7 - 4))[0]["message"];
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerMessagesTest, NewMessagesReachTheSidebarTheChatAndTheNewAppView)
{
    auto& messages = Messages::shared();
    messages.setMessages({ message("for-chat", "chat"), message("for-new", "new", { { "kind", "open_new" }, { "label", "Start" } }),
        message("for-sidebar", "sidebar") });
    env.loop.runUntilIdle();
    EXPECT_EQ(chatCalls(), std::vector<json> { json({ { "chat", { { "id", "for-chat" }, { "title", "<b>for-chat</b>" }, { "body", nullptr },
                                                                     { "label", nullptr }, { "kind", nullptr } } },
                               { "new", { { "id", "for-new" }, { "title", "<b>for-new</b>" }, { "body", nullptr }, { "label", "Start" },
                                            { "kind", "open_new" } } } }) });
    EXPECT_EQ(sidebarMessage()["id"], "for-sidebar");

    // The new-app view's button opens the view; the message leaves both pages.
    page().postMessage("personalize", R"({"action":"messageAct","id":"for-new"})");
    env.loop.runUntilIdle();
    EXPECT_TRUE(controller->sidebar().picking());
    auto calls = chatCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back()["new"], nullptr);
    EXPECT_EQ(calls.back()["chat"]["id"], "for-chat");

    // Closed in the sidebar, it is gone from the sidebar's next state.
    sidebarPage().postMessage("sidebar", R"({"action":"messageDismiss","id":"for-sidebar"})");
    env.loop.runUntilIdle();
    EXPECT_EQ(sidebarMessage(), nullptr);
    EXPECT_EQ(env.defaults.value(Messages::kDoneKey), json({ "for-new", "for-sidebar" }));
}

TEST_F(PersonalizeWindowControllerMessagesTest, TheFeedbackAlertSendsOnlyANoteAndSaysHowItWent)
{
    std::vector<Report> reports;
    controller->setFeedbackService(std::make_unique<RecordingFeedback>(reports));
    auto& alerts = env.platform.alerts;
    struct Case {
        const char* name;
        int response;
        std::string text;
        std::string field;
        bool sent;
    };
    const Case cases[] = {
        { "Cancel", platform::kAlertFirstButton + 1, "Great", "", false },
        { "a blank note", platform::kAlertFirstButton, " \n\t ", "me@example.com", false },
        { "a note", platform::kAlertFirstButton, "\n  Great app \n", " me@example.com ", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.shown.clear();
        reports.clear();
        alerts.script.push_back(c.response);
        alerts.typing.push_back({ c.text, c.field });
        sidebarPage().postMessage("sidebar", R"({"action":"feedback"})");
        ASSERT_EQ(alerts.shown.size(), 1u);
        const auto& sheet = alerts.shown[0];
        EXPECT_EQ(sheet.message, "Send feedback");
        EXPECT_EQ(sheet.parent, &controller->window());
        EXPECT_EQ(sheet.buttons, (std::vector<std::string> { "Send", "Cancel" }));
        ASSERT_TRUE(sheet.accessory);
        EXPECT_TRUE(sheet.accessory->textBox);
        EXPECT_EQ(sheet.accessory->fieldPlaceholder, "Your email, if you\u2019d like an answer (optional)");
        ASSERT_EQ(reports.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(reports[0].kind, "feedback");
            EXPECT_EQ(reports[0].text, "Great app");
            EXPECT_EQ(reports[0].email, " me@example.com ");
            EXPECT_EQ(reports[0].context, json({ { "app", "clipboard" } }));
        }
    }

    // The outcome shows over the same window; a note that didn't go comes
    // back in the alert, as it was typed, to be sent again.
    for (bool ok : { true, false }) {
        SCOPED_TRACE(ok);
        alerts.shown.clear();
        reports.clear();
        alerts.script.push_back(platform::kAlertFirstButton);
        alerts.typing.push_back({ "Note\n", "me@example.com" });
        sidebarPage().postMessage("sidebar", R"({"action":"feedback"})");
        ASSERT_EQ(reports.size(), 1u);
        reports[0].done(ok);
        ASSERT_EQ(alerts.shown.size(), 2u);
        const auto& outcome = alerts.shown[1];
        EXPECT_EQ(outcome.message, ok ? "Thank you" : "It didn\u2019t send");
        EXPECT_EQ(outcome.informative, ok ? "We read everything that comes in." : "Check your connection and try again. Your note is still here.");
        EXPECT_EQ(outcome.parent, &controller->window());
        ASSERT_EQ(outcome.accessory.has_value(), !ok);
        if (ok) {
            alerts.answer(platform::kAlertFirstButton);
            continue;
        }
        EXPECT_EQ(outcome.buttons, (std::vector<std::string> { "Send", "Cancel" }));
        EXPECT_EQ(outcome.accessory->text, "Note\n");
        EXPECT_EQ(outcome.accessory->fieldText, "me@example.com");
        alerts.typing.push_back({ "Note again", "me@example.com" });
        alerts.answer(platform::kAlertFirstButton);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1].text, "Note again");
        EXPECT_EQ(reports[1].context, json({ { "app", "clipboard" } }));
    }
}

TEST_F(PersonalizeWindowControllerMessagesTest, WithNowhereToSendFeedbackNoAlertOpens)
{
    std::vector<Report> reports;
    controller->setFeedbackService(std::make_unique<RecordingFeedback>(reports, false));
    sidebarPage().postMessage("sidebar", R"({"action":"feedback"})");
    env.loop.runUntilIdle();
    EXPECT_TRUE(env.platform.alerts.shown.empty());
    EXPECT_TRUE(reports.empty());
}

} // namespace
