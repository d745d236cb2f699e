#include "builder/RequestAttachments.h"

#include "core/Base64.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

struct RequestAttachmentsTest : testing::Test {
    RequestAttachmentsTest() { env.loop.setWallClockStart(std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))); }

    static std::string picture(const std::string& type, const std::string& bytes)
    {
        return "data:image/" + type + ";base64," + core::encodeBase64(bytes);
    }

    // Every file below the project, relative to it.
    std::set<std::string> filesOnDisk() const
    {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(project))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), project).generic_string());
        return files;
    }

    test::TestEnvironment env;
    fs::path project = env.home.path() / "project";
};

TEST_F(RequestAttachmentsTest, OnlyTheFirstFivePicturesAreLookedAtAndEachKeepsItsPlaceInTheName)
{
    fs::create_directories(project);
    const Paths images = {
        picture("png", "one"),
        "data:image/png;base64,b25l\n",
        picture("jpeg", "three"),
        "data:image/," + core::encodeBase64("four"),
        picture("webp", "five"),
        picture("png", "six"),
    };
    auto paths = builder::RequestAttachments::saveAttachments(images, project);
    const Paths expected = {
        ".support/attachments/1700000000-1.png",
        ".support/attachments/1700000000-3.jpg",
        ".support/attachments/1700000000-4.png",
        ".support/attachments/1700000000-5.webp",
    };
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(filesOnDisk(), std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(test::readFile(project / expected[1]), "three");
    EXPECT_EQ(test::readFile(project / expected[3]), "five");
}

TEST_F(RequestAttachmentsTest, APictureIsSavedOnlyWhenItsTypeSizeAndBase64AreRight)
{
    const std::string largest(builder::RequestAttachments::kLargestPicture, 'x');
    struct Case {
        const char* name;
        std::string image;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        { "exactly the largest size", picture("png", largest), "1700000000-1.png" },
        { "one byte more", picture("png", largest + "x"), std::nullopt },
        { "a type that climbs out of the folder", "data:image/../../x;base64," + core::encodeBase64("x"), std::nullopt },
        { "a type that is no picture format", picture("svg+xml", "<svg/>"), std::nullopt },
        { "gif, heic, heif, tiff and bmp are kept", picture("heic", "h"), "1700000000-1.heic" },
        { "a type ended by the comma", "data:image/gif," + core::encodeBase64("g"), "1700000000-1.gif" },
        { "a blank inside the Base64", "data:image/png;base64,b25l ZQ==", std::nullopt },
        { "not Base64 at all", "data:image/png;base64,~~~~", std::nullopt },
        { "no comma", "data:image/png;base64", std::nullopt },
        { "not a picture", "data:text/plain;base64," + core::encodeBase64("t"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project);
        fs::create_directories(project);
        auto paths = builder::RequestAttachments::saveAttachments({ c.image }, project);
        if (c.file) {
            EXPECT_EQ(paths, Paths { ".support/attachments/" + *c.file });
            EXPECT_EQ(filesOnDisk(), std::set<std::string> { ".support/attachments/" + *c.file });
        } else {
            EXPECT_TRUE(paths.empty());
            EXPECT_TRUE(filesOnDisk().empty());
        }
    }
}

TEST_F(RequestAttachmentsTest, APictureThatCannotBeWrittenIsSkipped)
{
    fs::create_directories(project / ".support");
    test::writeFile(project / ".support" / "attachments", "a file where the folder belongs");
    EXPECT_TRUE(builder::RequestAttachments::saveAttachments({ picture("png", "p") }, project).empty());
}

TEST_F(RequestAttachmentsTest, TheNoteNamesOnePictureOrCountsSeveral)
{
    using builder::RequestAttachments;
    EXPECT_EQ(RequestAttachments::attachmentNote({}), "");
    EXPECT_EQ(RequestAttachments::attachmentNote({ ".support/attachments/9-1.png" }),
        "\n\n(The person attached an image. Look at it with the Read tool: .support/attachments/9-1.png)");
    EXPECT_EQ(RequestAttachments::attachmentNote({ ".support/attachments/9-1.png", ".support/attachments/9-3.jpg" }),
        "\n\n(The person attached 2 images. Look at them with the Read tool: .support/attachments/9-1.png, "
        ".support/attachments/9-3.jpg)");
}

} // namespace
