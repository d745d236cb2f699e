#include "clipboard/ImageTextAndCodes.h"

#include "recognition/GreyBitmap.h"
#include "clipboard/OCRService.h"
#include "core/DispatchQueue.h"
#include "core/Process.h"
#include "host/HostTestSupport.h"
#include "support/MappedLibraries.h"
#include "support/TestPictures.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

namespace {

using Controller = host::HTMLExperienceWindowController;

std::string blankPicture()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 120);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    auto png = test::pngOfSurface(surface);
    cairo_surface_destroy(surface);
    return png;
}

core::ProcessResult run(std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value()) << options.arguments[0];
    return result.has_value() ? result.value() : core::ProcessResult {};
}

struct ImageReadingTest : testing::Test {
    ImageReadingTest() { folder = env.home.path() / "apps" / "clipboard"; }

    // A QR picture of the text, made by qrencode.
    std::filesystem::path qrPicture(const std::string& text)
    {
        auto path = env.home.path() / "qr.png";
        EXPECT_TRUE(run({ "qrencode", "-s", "6", "-o", path.string(), text }).succeeded());
        return path;
    }

    // Runs the reader for the controller until it answers or 30 s pass.
    struct Answer {
        bool answered = false;
        std::optional<std::string> text;
        std::vector<clipboard::ImageCode> codes;
    };
    Answer read(Controller& controller, std::string data)
    {
        Answer answer;
        clipboard::readImageTextAndCodes(controller, std::move(data), [&answer](std::optional<std::string> text, std::vector<clipboard::ImageCode> codes) {
            answer = { true, std::move(text), std::move(codes) };
        });
        env.loop.runUntil([&] { return answer.answered; }, std::chrono::seconds(30));
        return answer;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::filesystem::path folder;
};

TEST_F(ImageReadingTest, AQRCodeReadsBackAsTheScannerToolReadsIt)
{
    // The scanner's library is mapped by the first reading, not at the start.
    EXPECT_FALSE(test::mappedAtStart("libzbar"));
    const std::string url = "https://example.com/orders?id=2041&view=full";
    auto path = qrPicture(url);
    auto tool = run({ "zbarimg", "--quiet", "--raw", path.string() });
    ASSERT_TRUE(tool.succeeded()) << tool.standardError;
    EXPECT_EQ(tool.standardOutput, url + "\n");

    auto bitmap = recognition::GreyBitmap::fromImageData(test::readFile(path));
    ASSERT_TRUE(bitmap.has_value());
    EXPECT_EQ(clipboard::readImageCodes(*bitmap), (std::vector<clipboard::ImageCode> { { "QR", url } }));
    EXPECT_TRUE(test::mappedNow("libzbar"));
}

TEST_F(ImageReadingTest, TextReadsBackLineByLineAndBlankPicturesGiveNothing)
{
    struct Case {
        const char* name;
        std::string picture;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        { "two lines", test::textPicture("Invoice paid in full\nShipped on Monday"), "Invoice paid in full\nShipped on Monday" },
        { "blank", blankPicture(), std::nullopt },
        { "not a picture", "GIF89a but nothing more", std::nullopt },
    };
    for (const auto& c : cases) {
        std::optional<std::optional<std::string>> answer;
        clipboard::OCRService::recognizeText(c.picture, [&answer](std::optional<std::string> text) { answer = std::move(text); });
        ASSERT_TRUE(env.loop.runUntil([&] { return answer.has_value(); }, std::chrono::seconds(30))) << c.name;
        EXPECT_EQ(*answer, c.text) << c.name;
    }
}

TEST_F(ImageReadingTest, TheControllerGetsTextAndCodesOnTheMainLoop)
{
    auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "clipboard");
    const std::string url = "https://example.com/a";

    auto qr = read(*controller, test::readFile(qrPicture(url)));
    ASSERT_TRUE(qr.answered);
    EXPECT_EQ(qr.codes, (std::vector<clipboard::ImageCode> { { "QR", url } }));

    auto text = read(*controller, test::textPicture("Meeting at noon"));
    ASSERT_TRUE(text.answered);
    EXPECT_EQ(text.text, "Meeting at noon");
    EXPECT_TRUE(text.codes.empty());

    auto broken = read(*controller, "not a picture");
    ASSERT_TRUE(broken.answered);
    EXPECT_EQ(broken.text, std::nullopt);
    EXPECT_TRUE(broken.codes.empty());

    // A controller gone before the reading ends gets no answer.
    bool answered = false;
    clipboard::readImageTextAndCodes(*controller, test::textPicture("Late"), [&answered](auto, auto) { answered = true; });
    controller.reset();
    core::globalQueue(core::QueuePriority::UserInitiated).waitUntilIdle();
    env.loop.runUntilIdle();
    core::globalQueue(core::QueuePriority::UserInitiated).waitUntilIdle();
    env.loop.runUntilIdle();
    EXPECT_FALSE(answered);
}

} // namespace
