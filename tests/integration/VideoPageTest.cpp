#include "bridge/BridgeDispatcher.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// What the page's video calls post: the id as text, export's options whole.
struct VideoPageTest : testing::Test, test::DesktopEnvironment {
    VideoPageTest()
        : DesktopEnvironment("app.zelkai.VideoPageTest", R"({"CFBundleIdentifier":"app.zelkai.VideoPageTest","CFBundleDisplayName":"ZelkAI"})")
    {
        kind.id = "anything";
        bridge::installBridge();
        bridge::BridgeDispatcher::shared().addAskedService(bridge::DispatchStep::Record, [this](const bridge::CallPointer& call) {
            if (call->action() == "report")
                reported = true;
            else if (call->action() == "video")
                posted.push_back(call->body());
            else
                return false;
            call->resolve(true);
            return true;
        });
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    registry::ZelkAIApps::Kind kind;
    bool reported = false;
    std::vector<nlohmann::json> posted;
};

TEST_F(VideoPageTest, InfoAndExportPostTheIdAsTextAndTheOptionsAsGiven)
{
    auto folder = home.path() / "apps" / "anything";
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><body><script>
(async () => {
  await zelk.video.info(7);
  await zelk.video.info('f_1');
  await zelk.video.export('f_1');
  await zelk.video.export(3, { name: 'x', zooms: [1], op: 'info', id: 'other' });
  zelk.post('report', {});
})();
</script></body></html>)HTML");

    Controller controller(folder, Controller::Style::Window, kind, "anything");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return reported; }, 30s)) << "the page never reported";
    EXPECT_EQ(posted, (std::vector<nlohmann::json> {
                          nlohmann::json::parse(R"({"action":"video","op":"info","id":"7"})"),
                          nlohmann::json::parse(R"({"action":"video","op":"info","id":"f_1"})"),
                          nlohmann::json::parse(R"({"action":"video","op":"export","id":"f_1","options":{}})"),
                          nlohmann::json::parse(R"({"action":"video","op":"export","id":"3","options":{"name":"x","zooms":[1],"op":"info","id":"other"}})"),
                      }));
}

} // namespace
