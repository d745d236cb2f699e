#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "platform/Pasteboard.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Another program's clipboard content read from the virtual X server: the
// content whole however it is sent, the program that offers it, and a picture
// over the limit left out without being taken whole.
struct ClipboardSelectionTest : testing::Test, test::DesktopEnvironment {
    ClipboardSelectionTest()
        : DesktopEnvironment("app.zelkai.ClipboardSelectionTest",
            R"({"CFBundleIdentifier":"app.zelkai.ClipboardSelectionTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    // The helper program offers each target with the bytes given; the
    // clipboard has counted it once this returns.
    core::ChildProcess& offer(const std::vector<std::pair<std::string, std::string>>& targets)
    {
        auto before = platform.pasteboard().changeCount();
        core::ProcessOptions options;
        options.arguments = { ZELKAI_CLIPBOARD_OFFER_HELPER };
        for (const auto& [target, bytes] : targets) {
            auto file = home.path() / ("offer-" + std::to_string(++offered));
            test::writeFile(file, bytes);
            options.arguments.push_back(target + "=" + file.string());
        }
        auto copier = std::make_unique<core::ChildProcess>(loop);
        EXPECT_TRUE(copier->start(options, {}).has_value());
        copiers.push_back(std::move(copier));
        EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.pasteboard().changeCount() > before; }, 20s));
        return *copiers.back();
    }

    platform::PasteboardContents read()
    {
        std::optional<platform::PasteboardContents> contents;
        platform.pasteboard().read([&](platform::PasteboardContents read) { contents = std::move(read); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return contents.has_value(); }, 30s));
        return contents.value_or(platform::PasteboardContents {});
    }

    int offered = 0;
    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
};

TEST_F(ClipboardSelectionTest, AContentSentInPiecesArrivesWholeWithTheProgramThatOffersIt)
{
    // Far over what one property holds: the owner sends it in increments.
    std::string text;
    while (text.size() < (3u << 20))
        text += "line " + std::to_string(text.size()) + " of a long copied text\n";
    auto& helper = offer({ { "UTF8_STRING", text }, { platform::kChromiumSourceURLType, "https://example.io/long" } });

    auto owner = platform.pasteboard().owner();
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->processId, helper.pid());
    EXPECT_EQ(owner->executable, "tests_clipboard_offer_helper");
    EXPECT_FALSE(owner->desktopId.has_value());

    auto contents = read();
    ASSERT_TRUE(contents.text.has_value());
    EXPECT_EQ(contents.text->size(), text.size());
    EXPECT_TRUE(*contents.text == text);
    EXPECT_EQ(contents.sourcePages[platform::kChromiumSourceURLType], "https://example.io/long");

    // The program's own content has no other owner.
    platform.pasteboard().writeText("own words");
    EXPECT_FALSE(platform.pasteboard().owner().has_value());
    EXPECT_EQ(read().text, "own words");
}

TEST_F(ClipboardSelectionTest, APictureOverTheLimitIsLeftOutAndTheTextBesideItKept)
{
    std::string picture = "BM";
    picture.resize(platform::kLargestPicture + (8u << 20), '\x7f');
    offer({ { "image/bmp", picture }, { "UTF8_STRING", "the caption" } });
    auto contents = read();
    EXPECT_GT(contents.skippedPictureBytes, platform::kLargestPicture);
    EXPECT_FALSE(contents.png.has_value());
    EXPECT_EQ(contents.text, "the caption");
}

} // namespace
