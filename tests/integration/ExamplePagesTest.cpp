#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "online/Catalog.h"
#include "online/ExampleWriter.h"
#include "online/Examples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

class PlainApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
};

// A real WebKitGTK desktop, with a page API named otherwise than "zelk" so
// that the examples' placeholders show.
struct ExamplePagesTest : testing::Test, test::DesktopEnvironment {
    ExamplePagesTest()
        : DesktopEnvironment("app.zelkai.ExamplePagesTest", R"({"CFBundleIdentifier":"app.zelkai.ExamplePagesTest","CFBundleDisplayName":"ZelkAI",)"
                                                           R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"helper"})")
    {
        kind.id = "anything";
        kind.name = "Anything";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<PlainApp>(controller, id); };
        bridge::installBridge();
        // Script errors and rejections become the page's errors.
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    registry::ZelkAIApps::Kind kind;
};

TEST_F(ExamplePagesTest, EveryBundledExampleLoadsAndCallsReadyWithoutAPageError)
{
    const auto& examples = online::Examples::catalogExamples();
    ASSERT_EQ(examples.size(), online::Catalog::shared().resourceCatalog().at("examples").size()) << "every bundled example is offered";
    for (const auto& [id, example] : examples) {
        SCOPED_TRACE(id);
        auto folder = home.path() / "apps" / id;
        online::writeExampleFiles(example, folder);
        Controller controller(folder, Controller::Style::Window, kind, "anything-" + id);
        controller.clearWebCache();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady() || !controller.jsErrors().empty(); }, 30s))
            << "the page never called ready()";
        EXPECT_TRUE(controller.pageReady());
        EXPECT_EQ(controller.jsErrors(), std::vector<std::string> {});
        EXPECT_FALSE(controller.isShowingFallback());
    }
}

} // namespace
