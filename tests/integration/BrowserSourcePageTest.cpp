#include "clipboard/BrowserURLHelper.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The X clipboard as browsers leave it after a copy from a page: xclip offers
// the source-page target with the bytes the browser puts there.
struct BrowserSourcePageTest : testing::Test, test::DesktopEnvironment {
    BrowserSourcePageTest()
        : DesktopEnvironment("app.zelkai.SourcePageTest",
            R"({"CFBundleIdentifier":"app.zelkai.SourcePageTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    void copyWithXclip(const std::string& target, const std::string& bytes)
    {
        auto copier = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard", "-t", target };
        options.standardInput = bytes;
        ASSERT_TRUE(copier->start(options, {}).has_value());
        copiers.push_back(std::move(copier));
    }

    // The first read of the clipboard that offers the target.
    std::optional<platform::PasteboardContents> readOffering(const std::string& target)
    {
        std::optional<platform::PasteboardContents> found;
        bool reading = false;
        test::runMainLoopUntil([&] {
            if (!reading && !found) {
                reading = true;
                platform.pasteboard().read([&](platform::PasteboardContents contents) {
                    reading = false;
                    if (std::find(contents.types.begin(), contents.types.end(), target) != contents.types.end())
                        found = std::move(contents);
                });
            }
            return found.has_value();
        }, 20s);
        return found;
    }

    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
};

TEST_F(BrowserSourcePageTest, ChromiumsAndFirefoxsTargetsNameThePage)
{
    struct Case {
        const char* target;
        std::string bytes;
        std::string page;
    };
    std::string firefoxBytes;
    for (char c : std::string("https://example.io/fox?q=1"))
        firefoxBytes += { c, '\0' };
    for (const auto& c : {
             Case { platform::kChromiumSourceURLType, "https://example.io/chromium", "https://example.io/chromium" },
             Case { platform::kFirefoxSourceURLType, firefoxBytes, "https://example.io/fox?q=1" },
         }) {
        copyWithXclip(c.target, c.bytes);
        auto contents = readOffering(c.target);
        ASSERT_TRUE(contents) << c.target;
        EXPECT_EQ(contents->sourcePages.at(c.target), c.bytes);
        EXPECT_EQ(clipboard::BrowserURLHelper::sourceURLFromPasteboard(*contents), c.page) << c.target;
    }
}

} // namespace
