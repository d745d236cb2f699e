#include "host/EditingWebView.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/PlanDiagramCalls.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

TEST(PlanDiagramCalls, RunAtOnceBehindTheirGuardAndDropWhatCannotBeWritten)
{
    test::TestEnvironment env;
    auto& controller = PersonalizeWindowController::shared();
    auto& page = static_cast<platform::fake::FakeWebView&>(controller.webView().view());
    ASSERT_FALSE(controller.pageLoaded());
    size_t before = page.evaluatedScripts.size();

    // Not queued while the page loads, and not filtered while another app is viewed.
    controller.setViewing("app-2");
    mainwindow::callPlanDiagram("captured", json { { "how", "copy" } }, &controller);
    ASSERT_EQ(page.evaluatedScripts.size(), before + 1);
    EXPECT_EQ(page.evaluatedScripts.back(), R"(window.planDiagram && planDiagram.captured({"how":"copy"}))");
    EXPECT_TRUE(controller.pendingJS().empty());

    // Values reach the page as data, never as markup that ends the script.
    mainwindow::callPlanDiagram("draft", json { { "piece", "</script>" }, { "image", nullptr } }, &controller);
    EXPECT_EQ(page.evaluatedScripts.back(), R"(window.planDiagram && planDiagram.draft({"image":null,"piece":"\u003c/script>"}))");

    mainwindow::callPlanDiagram("draft", json { { "piece", std::string("\xff") } }, &controller);
    mainwindow::callPlanDiagram("draft", json::object(), nullptr);
    EXPECT_EQ(page.evaluatedScripts.size(), before + 2);
}

} // namespace
