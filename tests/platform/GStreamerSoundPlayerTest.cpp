#include "platform/gtk/GStreamerSoundPlayer.h"
#include "support/ScopedTempHome.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

namespace {

using platform::gtk::GStreamerSoundPlayer;

// Encodes a tenth of a second of tone with a GStreamer encoder; false when it failed.
bool writeTone(const std::filesystem::path& file, const std::string& encoder)
{
    gst_init(nullptr, nullptr);
    std::string description = "audiotestsrc num-buffers=5 ! audioconvert ! " + encoder + " ! filesink location=\"" + file.string() + "\"";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool written = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message)
        gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return written;
}

struct GStreamerSoundPlayerTest : testing::Test {
    GStreamerSoundPlayerTest()
    {
        player.onPlaybackEnded = [this](const std::filesystem::path& file, bool completed) { ended[file.filename().string()] = completed; };
    }

    // Runs the main loop until `count` playbacks have ended, 20 s at most.
    bool waitForEnds(std::size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ended.size() < count && std::chrono::steady_clock::now() < deadline) {
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(2000);
        }
        return ended.size() >= count;
    }

    test::ScopedTempHome home;
    std::filesystem::path themeFolder = home.path() / "share";
    // The test's own folder first, then the installed freedesktop theme; a
    // loaded machine can take more than the usual limit to look into a file.
    GStreamerSoundPlayer player { { themeFolder, "/usr/share" }, "fakesink", std::chrono::seconds(20) };
    std::map<std::string, bool> ended;
};

TEST_F(GStreamerSoundPlayerTest, PlaysEachFormatToItsEnd)
{
    const std::map<std::string, std::string> encoders {
        { "tone.wav", "wavenc" },
        { "tone.ogg", "vorbisenc ! oggmux" },
        { "tone.mp3", "lamemp3enc" },
        { "tone.aiff", "aiffmux" },
    };
    for (const auto& [name, encoder] : encoders) {
        ASSERT_TRUE(writeTone(home.path() / name, encoder)) << name;
        EXPECT_TRUE(player.playFile(home.path() / name)) << name;
    }
    ASSERT_TRUE(waitForEnds(encoders.size()));
    for (const auto& [name, encoder] : encoders)
        EXPECT_TRUE(ended[name]) << name << " did not play to its end";
}

TEST_F(GStreamerSoundPlayerTest, AFileWithoutSoundIsRefused)
{
    std::ofstream(home.path() / "notes.wav") << "these are words, not a sound";
    std::filesystem::create_directories(home.path() / "folder.wav");
    for (auto name : { "notes.wav", "folder.wav", "missing.wav" })
        EXPECT_FALSE(player.playFile(home.path() / name)) << name;
}

TEST_F(GStreamerSoundPlayerTest, SystemSoundsComeFromTheThemeByTheirShortOrThemeName)
{
    auto own = themeFolder / "sounds" / "freedesktop" / "stereo" / "complete.oga";
    std::filesystem::create_directories(own.parent_path());
    ASSERT_TRUE(writeTone(own, "vorbisenc ! oggmux"));

    struct Case {
        const char* name;
        std::optional<std::filesystem::path> file;
    };
    for (const auto& c : std::vector<Case> {
             // The earlier data folder wins.
             { "Glass", own },
             { "complete", own },
             { "Ping", "/usr/share/sounds/freedesktop/stereo/dialog-information.oga" },
             { "Sosumi", "/usr/share/sounds/freedesktop/stereo/bell.oga" },
             { "bell", "/usr/share/sounds/freedesktop/stereo/bell.oga" },
             { "glass", std::nullopt },
             { "Gong", std::nullopt },
             { "../freedesktop/stereo/bell", std::nullopt },
             { ".hidden", std::nullopt },
             { "", std::nullopt },
         })
        EXPECT_EQ(player.systemSoundFile(c.name), c.file) << c.name;

    for (auto name : { "Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse", "Ping", "Pop", "Purr", "Sosumi",
             "Submarine", "Tink" })
        EXPECT_TRUE(player.systemSoundFile(name).has_value()) << name << " has no sound in the theme";

    EXPECT_TRUE(player.playSystemSound("Glass"));
    EXPECT_FALSE(player.playSystemSound("Gong"));
    ASSERT_TRUE(waitForEnds(1));
    EXPECT_TRUE(ended["complete.oga"]);
}

} // namespace
