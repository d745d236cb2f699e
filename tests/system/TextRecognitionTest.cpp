#include "support/MappedLibraries.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"
#include "system/TextRecognition.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

namespace {

using nlohmann::json;

struct DrawnLine {
    std::string text;
    double x, baseline;
};

struct InkBox {
    double x, y, width, height;
};

// Draws the lines in black 36px DejaVu Sans on white and gives each one's
// ink box in pixels from the top-left corner.
std::string drawLines(int width, int height, const std::vector<DrawnLine>& lines, std::vector<InkBox>& boxes)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 36);
    for (const auto& line : lines) {
        cairo_text_extents_t extents;
        cairo_text_extents(cr, line.text.c_str(), &extents);
        boxes.push_back({ line.x + extents.x_bearing, line.baseline + extents.y_bearing, extents.width, extents.height });
        cairo_move_to(cr, line.x, line.baseline);
        cairo_show_text(cr, line.text.c_str());
    }
    cairo_destroy(cr);
    auto png = test::pngOfSurface(surface);
    cairo_surface_destroy(surface);
    return png;
}

struct TextRecognitionTest : testing::Test {
    // The recognizer's threads spin while they wait on a loaded machine.
    TextRecognitionTest() { setenv("OMP_THREAD_LIMIT", "1", 0); }

    std::string answer(const core::Result<json>& result) { return result.has_value() ? result.value().dump() : result.error().message(); }

    test::TestEnvironment env;
};

TEST_F(TextRecognitionTest, ReadsEachLineWithItsBox)
{
    std::vector<InkBox> boxes;
    auto picture = drawLines(900, 320, { { "The quick brown fox", 40, 90 }, { "jumps over the lazy dog", 120, 230 } }, boxes);
    auto file = env.home.path() / "two lines.png";
    test::writeFile(file, picture);

    auto result = sys::TextRecognition::recognizeImageText(file, {});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    const auto& read = result.value();
    EXPECT_EQ(read["text"], "The quick brown fox\njumps over the lazy dog");
    ASSERT_EQ(read["lines"].size(), 2u) << read;
    for (size_t index = 0; index < 2; ++index) {
        const auto& line = read["lines"][index];
        const auto& box = boxes[index];
        EXPECT_EQ(line.size(), 5u);
        EXPECT_NEAR(line["x"].get<double>(), box.x, 3) << line;
        EXPECT_NEAR(line["y"].get<double>(), box.y, 3) << line;
        EXPECT_NEAR(line["width"].get<double>(), box.width, 3) << line;
        EXPECT_NEAR(line["height"].get<double>(), box.height, 3) << line;
    }
    // A page's language code is the recognizer's English.
    auto english = sys::TextRecognition::recognizeImageText(file, { "en-US", "en" });
    ASSERT_TRUE(english.has_value()) << english.error().message();
    EXPECT_EQ(english.value(), read);
}

TEST_F(TextRecognitionTest, ABlankPictureHasNoLinesAndOtherFilesNoPicture)
{
    auto blank = env.home.path() / "blank.png";
    test::writeFile(blank, test::encodedPicture(400, 200, 0xFFFFFFFF));
    EXPECT_EQ(answer(sys::TextRecognition::recognizeImageText(blank, {})), R"({"lines":[],"text":""})");

    auto notes = env.home.path() / "notes.txt";
    test::writeFile(notes, "The quick brown fox");
    EXPECT_EQ(answer(sys::TextRecognition::recognizeImageText(notes, {})), "notes.txt isn't an image");
    EXPECT_EQ(answer(sys::TextRecognition::recognizeImageText(env.home.path() / "gone.png", {})), "gone.png isn't an image");
}

TEST_F(TextRecognitionTest, PageLanguageCodesBecomeTheRecognizersNames)
{
    struct Case {
        std::string code;
        std::string name; // or the sentence
    };
    const Case cases[] = {
        { "en", "eng" },
        { "en-GB", "eng" },
        { "de_DE", "deu" },
        { "FR", "fra" },
        { "zh-Hans", "chi_sim" },
        { "zh-Hant", "chi_tra" },
        { "zh-TW", "chi_tra" },
        { "nld", "nld" },
        { "xx", "text recognition doesn't know the language xx" },
        { "../eng", "text recognition doesn't know the language ../eng" },
        { "", "text recognition doesn't know the language " },
    };
    for (const auto& c : cases) {
        auto name = sys::TextRecognition::recognizerLanguage(c.code);
        EXPECT_EQ(name.has_value() ? name.value() : name.error().message(), c.name) << c.code;
    }
}

TEST_F(TextRecognitionTest, ALanguageWithoutRecognitionDataFails)
{
    auto file = env.home.path() / "line.png";
    test::writeFile(file, test::textPicture("Bonjour"));
    EXPECT_EQ(answer(sys::TextRecognition::recognizeImageText(file, { "en", "qqq" })), "text recognition has no data for qqq");
}

TEST_F(TextRecognitionTest, AnswersOnTheMainLoopWithTheRecognizerLoadedByTheFirstReading)
{
    // The program starts without the recognizer's libraries.
    for (const char* library : { "libtesseract", "liblept", "libgomp" })
        EXPECT_FALSE(test::mappedAtStart(library)) << library;
    auto file = env.home.path() / "line.png";
    test::writeFile(file, test::textPicture("Hello"));
    std::optional<core::Result<json>> answered;
    sys::TextRecognition::runTextRecognition(file, {}, [&](core::Result<json> result) { answered = std::move(result); });
    ASSERT_TRUE(env.loop.runUntil([&] { return answered.has_value(); }, std::chrono::seconds(120)));
    ASSERT_TRUE(answered->has_value()) << answered->error().message();
    EXPECT_EQ(answered->value()["text"], "Hello");
    EXPECT_TRUE(test::mappedNow("libtesseract"));
}

} // namespace
