#include "builder/RequestLanguage.h"
#include "core/ManualEventLoop.h"
#include "support/MappedLibraries.h"

#include <gtest/gtest.h>

namespace {

using builder::detectLanguage;
using builder::languageSample;
using Texts = std::vector<std::string>;

TEST(RequestLanguageTest, TheSampleTakesTheNewestTextsUntilItHoldsTwelveWords)
{
    struct Case {
        const char* name;
        std::string text;
        Texts recent;
        std::string sample;
    };
    const Case cases[] = {
        { "a one-word first request counts twice", "Timer", { "Timer" }, "Timer Timer" },
        { "a two-word first request is four words", "Add sound", { "Add sound" }, "Add sound Add sound" },
        { "twelve words alone decide", "one two three four five six seven eight nine ten eleven twelve",
            { "older message", "one two three four five six seven eight nine ten eleven twelve" },
            "one two three four five six seven eight nine ten eleven twelve" },
        { "a short request takes older messages, newest first", "make it blue", { "first", "second message", "make it blue" },
            "make it blue first second message make it blue" },
        { "canned answers never count", "smaller",
            { "older words", "Build it", "Allow Internet for this app.", "Not now: build it without Internet.", "smaller" },
            "smaller older words smaller" },
        { "tabs and line breaks do not part words", "a\tb\nc d", { "x y z" }, "a\tb\nc d x y z" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(languageSample(c.text, c.recent), c.sample);
    }
}

TEST(RequestLanguageTest, TheRecogniserNamesTheLanguageInEnglishWhenItIsSure)
{
    const std::string spanish = "Quiero una aplicación que me recuerde beber agua cada hora y que muestre cuántos vasos llevo hoy";
    const std::string english = "Please make a small window that shows the weather for my city every morning";
    struct Case {
        const char* name;
        std::string text;
        Texts recent;
        std::optional<std::string> language;
    };
    const Case cases[] = {
        { "a Spanish request", spanish, { spanish }, "Spanish" },
        { "an English request", english, { english }, "English" },
        { "a one-word first request", "Temporizador", { "Temporizador" }, std::nullopt },
        { "one word is too few once canned answers are dropped", "Azul",
            { "Allow Internet for this app, then make it work offline as well please.", "Azul" }, std::nullopt },
        { "a short Spanish request after canned English answers",
            "Hazlo más grande, por favor",
            { "Quiero una aplicación que me recuerde beber agua cada hora", "Not now: build it without Notifications and Internet.",
                "Build it now with everything you planned for the window", "Hazlo más grande, por favor" },
            "Spanish" },
        { "digits and signs only", "1 2 3 4 5 + 6 = 7", { "1 2 3 4 5 + 6 = 7" }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectLanguage(c.text, c.recent), c.language);
    }
}

TEST(RequestLanguageTest, FromTheMainLoopTheRecogniserLoadsOnAWorkerAndAnswersThere)
{
    // The recogniser's library is mapped by the first request, not at the start.
    EXPECT_FALSE(test::mappedAtStart("libcld2"));
    const std::string french = "Je voudrais une petite fenêtre qui affiche la météo de ma ville chaque matin";
    core::ManualEventLoop loop;
    std::optional<std::optional<std::string>> answer;
    builder::detectLanguage(loop, french, { french }, [&](std::optional<std::string> language) {
        EXPECT_TRUE(loop.isMainThread());
        answer = std::move(language);
    });
    ASSERT_TRUE(loop.runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "French");
    EXPECT_TRUE(test::mappedNow("libcld2"));
}

} // namespace
