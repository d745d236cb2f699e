#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/Window.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Controller = host::HTMLExperienceWindowController;

struct ServedFilesTest : testing::Test, test::DesktopEnvironment {
    ServedFilesTest()
        : DesktopEnvironment("app.zelkai.ServedFilesTest",
            R"({"CFBundleIdentifier":"app.zelkai.ServedFilesTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        kind = registry::ZelkAIApps::kinds()[1];
        bridge::installBridge();
        auto& dispatcher = bridge::BridgeDispatcher::shared();
        bridge::installPageStateActions(dispatcher);
        dispatcher.claimActions(bridge::DispatchStep::Typing, { "report" }, [this](const bridge::CallPointer& call) {
            report = call->body().value("results", nlohmann::json());
            call->resolve(true);
            return true;
        });
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    test::LogCapture log;
    registry::ZelkAIApps::Kind kind;
    nlohmann::json report;
};

// The page fetches files of its folder: its own and the design files come,
// whole, a large one included; the repository and the host's token do not.
TEST_F(ServedFilesTest, APageGetsItsFilesStreamedButNotTheRepositoryNorTheToken)
{
    auto folder = home.path() / "apps" / "served";
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><script>
(async () => {
  zelk.ready();
  const results = {};
  for (const path of ['data.txt', '.support/kit.css', 'big.bin', '.git/config', '.support/mcp.json']) {
    try {
      const response = await fetch(path);
      results[path] = (await response.arrayBuffer()).byteLength;
    } catch (e) {
      results[path] = 'refused';
    }
  }
  zelk.post('report', { results });
})();
</script>)HTML");
    test::writeFile(folder / "data.txt", "four");
    test::writeFile(folder / ".support" / "kit.css", "p {}");
    test::writeFile(folder / ".git" / "config", "[core]");
    test::writeFile(folder / ".support" / "mcp.json", R"({"token":"t"})");
    constexpr std::size_t kBig = 8 * 1024 * 1024;
    {
        std::ofstream big(folder / "big.bin", std::ios::binary);
        std::string block(1024 * 1024, 'z');
        for (std::size_t written = 0; written < kBig; written += block.size())
            big << block;
    }

    Controller controller(folder, Controller::Style::Window, kind, "served");
    controller.window().show();
    controller.reloadApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 30s)) << "the page never reported";
    EXPECT_EQ(report, nlohmann::json({ { "data.txt", 4 }, { ".support/kit.css", 4 }, { "big.bin", kBig },
                          { ".git/config", "refused" }, { ".support/mcp.json", "refused" } }));
}

// A large file comes from a worker thread through a pipe: whole and in
// order; a page that stops reading half way leaves the program as it was,
// and the file can be read again.
TEST_F(ServedFilesTest, ALargeFileComesWholeFromAWorkerAndAReaderMayStopHalfWay)
{
    auto folder = home.path() / "apps" / "served";
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><script>
(async () => {
  zelk.ready();
  const sum = (bytes, start) => { let s = start; for (let i = 0; i < bytes.length; ++i) s = (s * 31 + bytes[i]) >>> 0; return s; };
  const results = {};
  const stopped = await fetch('large.bin');
  const reader = stopped.body.getReader();
  const first = await reader.read();
  results.firstChunk = first.value.length > 0;
  await reader.cancel();
  for (const name of ['large.bin', 'large.bin']) {
    const bytes = new Uint8Array(await (await fetch(name)).arrayBuffer());
    results.sums = (results.sums || []).concat([bytes.length, sum(bytes, 7)]);
  }
  zelk.post('report', { results });
})();
</script>)HTML");
    constexpr std::size_t kLarge = 24 * 1024 * 1024 + 123;
    std::string bytes(kLarge, '\0');
    std::uint32_t state = 1;
    for (auto& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    test::writeFile(folder / "large.bin", bytes);
    std::uint32_t sum = 7;
    for (unsigned char byte : bytes)
        sum = sum * 31 + byte;

    Controller controller(folder, Controller::Style::Window, kind, "served");
    controller.window().show();
    controller.reloadApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 90s)) << "the page never reported";
    EXPECT_EQ(report["firstChunk"], true);
    EXPECT_EQ(report["sums"], nlohmann::json({ kLarge, sum, kLarge, sum }));
}

} // namespace
