#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/FeatureFlags.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "platform/Pasteboard.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardManager;
using clipboard::DatabaseManager;
using host::ClipboardItem;
using host::ClipboardItemType;

// Copies made by other programs on the X clipboard reach the history while
// the watcher polls on the real main loop.
struct ClipboardCopiesTest : testing::Test, test::DesktopEnvironment {
    ClipboardCopiesTest()
        : DesktopEnvironment("app.zelkai.ClipboardCopiesTest",
            R"({"CFBundleIdentifier":"app.zelkai.ClipboardCopiesTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        clipboard::FeatureFlags::shared().setFeatureFlag(clipboard::FeatureFlag::Ocr, true);
        ClipboardManager::shared().startPolling(ClipboardManager::kFastInterval);
    }

    // The helper program offers each target with the bytes given.
    void offer(const std::vector<std::pair<std::string, std::string>>& targets)
    {
        core::ProcessOptions options;
        options.arguments = { ZELKAI_CLIPBOARD_OFFER_HELPER };
        for (const auto& [target, bytes] : targets) {
            auto file = home.path() / ("offer-" + std::to_string(++offered));
            test::writeFile(file, bytes);
            options.arguments.push_back(target + "=" + file.string());
        }
        start(std::move(options));
    }
    void copyWithXclip(const std::string& text)
    {
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard" };
        options.standardInput = text;
        start(std::move(options));
    }
    void start(core::ProcessOptions options)
    {
        auto copier = std::make_unique<core::ChildProcess>(loop);
        ASSERT_TRUE(copier->start(options, {}).has_value()) << options.arguments[0];
        copiers.push_back(std::move(copier));
    }

    std::vector<ClipboardItem> history() { return DatabaseManager::shared().fetchRecentItems(500); }
    // Waits until the history holds `count` entries; the list then, newest first.
    std::vector<ClipboardItem> waitForEntries(size_t count)
    {
        EXPECT_TRUE(test::runMainLoopUntil([&] { return history().size() >= count; }, 60s)) << "waiting for " << count << " entries";
        return history();
    }

    int offered = 0;
    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
};

TEST_F(ClipboardCopiesTest, CopiesInOtherProgramsLandInTheHistory)
{
    offer({ { "UTF8_STRING", "Quarterly plan" }, { platform::kChromiumSourceURLType, "https://example.io/plan" } });
    auto items = waitForEntries(1);
    EXPECT_EQ(items[0].type, ClipboardItemType::Text);
    EXPECT_EQ(items[0].textContent, "Quarterly plan");
    EXPECT_EQ(items[0].sourceURL, "https://example.io/plan");

    // A GIF that shows text: it gets no text entry of its own.
    auto gif = test::gifOfPicture(test::textPicture("Order 7"));
    offer({ { platform::kGifType, gif } });
    items = waitForEntries(2);
    EXPECT_EQ(items[0].type, ClipboardItemType::Image);
    EXPECT_EQ(DatabaseManager::shared().fetchImage(items[0].id), gif) << "the GIF is kept byte for byte";

    offer({ { "image/png", test::textPicture("Invoice 42") } });
    items = waitForEntries(4);
    EXPECT_EQ(items[0].type, ClipboardItemType::Image);
    EXPECT_EQ(items[1].customTitle, "⤷ Text from image: \"Invoice 42\"");
    EXPECT_EQ(items[1].textContent, "Invoice 42");
    EXPECT_LT(items[1].orderIndex, items[0].orderIndex);
    EXPECT_GT(items[1].orderIndex, items[2].orderIndex);

    std::vector<std::filesystem::path> files;
    std::string uris;
    for (const char* name : { "one.txt", "two.txt", "three.txt" }) {
        files.push_back(home.path() / name);
        test::writeFile(files.back(), name);
        uris += "file://" + files.back().string() + "\r\n";
    }
    offer({ { "text/uri-list", uris } });
    items = waitForEntries(7);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(items[2 - i].type, ClipboardItemType::File);
        EXPECT_EQ(items[2 - i].filePath, files[i].string());
    }

    // A password manager's copy leaves nothing; the plain copy after it is kept.
    auto before = platform.pasteboard().changeCount();
    offer({ { "UTF8_STRING", "hunter2" }, { "x-kde-passwordManagerHint", "secret" } });
    // Seen, read and passed over: a quiet poll came after it.
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] { auto& manager = ClipboardManager::shared();
            return manager.lastChangeCount() > before && manager.pollsWithoutChange() > 0; }, 20s));
    copyWithXclip("after the secret");
    items = waitForEntries(8);
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[0].textContent, "after the secret");
}

} // namespace
