#include "media/MediaTestSupport.h"

#include "files/FileHandles.h"
#include "support/SpokenSound.h"

namespace {

using nlohmann::json;

// Two spoken sentences at 16 kHz, what the recognizer's own tool hears in
// each, and the first as the sound of a video; made once for the suite.
struct Media {
    std::filesystem::path folder;
    std::filesystem::path first, second, video, silentVideo, text;
    std::string firstReference, secondReference;
};

const Media& media()
{
    static const Media made = [] {
        Media media;
        media.folder = std::filesystem::temp_directory_path() / ("transcription-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(media.folder);
        media.first = test::spokenWav(media.folder, "first", "the weather is nice today and we will go to the park");
        media.second = test::spokenWav(media.folder, "second", "please open the window in the kitchen");
        media.firstReference = media.first.empty() ? "" : test::referenceTranscript(media.first);
        media.secondReference = media.second.empty() ? "" : test::referenceTranscript(media.second);
        media.video = test::videoWithSound(media.first, media.folder / "talk.mp4");
        media.silentVideo = test::videoWithoutSound(media.folder / "silent.mp4");
        media.text = media.folder / "notes.txt";
        test::writeFile(media.text, "not a sound at all, only some words in a file\n");
        return media;
    }();
    return made;
}

struct TranscriptionTest : test::MediaTest {
    static void TearDownTestSuite() { std::filesystem::remove_all(media().folder); }

    TranscriptionTest() { allow("microphone"); }
    void SetUp() override
    {
        ASSERT_FALSE(media().firstReference.empty()) << "flite, ffmpeg or pocketsphinx_continuous is missing";
        ASSERT_FALSE(media().secondReference.empty());
        ASSERT_NE(media().firstReference, media().secondReference);
        ASSERT_FALSE(media().video.empty());
        ASSERT_FALSE(media().silentVideo.empty());
    }

    std::string given(const std::filesystem::path& file) { return files::FileHandles("sample").fileIdForPath(file); }
    std::shared_ptr<platform::fake::RecordedReply> transcribe(json args)
    {
        args["action"] = "transcribe";
        return post(std::move(args));
    }
    json answer(const platform::fake::RecordedReply& reply)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return reply.answered; }, std::chrono::seconds(60)));
        return outcome(reply);
    }
};

TEST_F(TranscriptionTest, AVideosSoundIsHeardAsTheRecognizersOwnToolHearsIt)
{
    auto reply = transcribe({ { "id", given(media().video) } });
    EXPECT_EQ(answer(*reply), media().firstReference);
}

TEST_F(TranscriptionTest, TwoAtOnceEachAnswerTheirOwnText)
{
    auto first = transcribe({ { "id", given(media().first) } });
    auto second = transcribe({ { "id", given(media().second) }, { "language", "en-US" } });
    EXPECT_EQ(answer(*first), media().firstReference);
    EXPECT_EQ(answer(*second), media().secondReference);
}

TEST_F(TranscriptionTest, FilesAndIdsItCannotUseAnswerTheirSentences)
{
    const std::string usage = "refused: transcribe(id): an audio or video file the person gave";
    struct Case {
        const char* what;
        json args;
        std::string expected;
    };
    for (const auto& c : std::vector<Case> {
             { "no id", json::object(), usage },
             { "a number", { { "id", 7 } }, usage },
             { "an id never given", { { "id", "f_000000000000" } }, usage },
             { "a video without sound", { { "id", given(media().silentVideo) } }, "refused: transcribe: no sound in it" },
             { "a language without a model", { { "id", given(media().first) }, { "language", "xx-YY" } },
                 "refused: transcribe: dictation doesn't support xx-YY on this computer" },
         }) {
        auto reply = transcribe(c.args);
        EXPECT_EQ(answer(*reply), c.expected) << c.what;
    }
    // A text file: the decoder's own description.
    auto text = answer(*transcribe({ { "id", given(media().text) } }));
    ASSERT_TRUE(text.is_string());
    EXPECT_TRUE(text.get<std::string>().starts_with("refused: transcribe: ")) << text;
    EXPECT_GT(text.get<std::string>().size(), std::string("refused: transcribe: ").size()) << text;
}

} // namespace
