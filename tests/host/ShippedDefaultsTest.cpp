#include "host/ShippedDefaults.h"

#include "core/FileUtilities.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

const std::string kIndexTemplate = "<script>window.{{api}}.ready()</script>\n<link href=\"{{support}}/x.css\">\n"
                                   "<title>{{brand}}</title><a href=\"{{scheme}}://notes\">{{api}}</a>\n";

std::string filled(const std::string& api, const std::string& support)
{
    return "<script>window." + api + ".ready()</script>\n<link href=\"" + support
        + "/x.css\">\n<title>ZelkAI</title><a href=\"zelkai://notes\">" + api + "</a>\n";
}

class ShippedDefaultsTest : public ::testing::Test {
protected:
    explicit ShippedDefaultsTest(const std::string& information = test::TestEnvironment::defaultInformationJSON())
        : env(information)
    {
        fs::create_directories(folder);
    }

    void write(const std::string& name, const std::string& text)
    {
        test::writeFile(folder / name, text);
    }

    bool shipped(const std::string& name) { return host::isShippedDefaultFile(name, folder, defaults, earlier); }

    test::TestEnvironment env;
    fs::path folder = env.home.path() / "Experiences" / "notes";
    host::DefaultFiles defaults { { "index.html", kIndexTemplate }, { "design.css", "body { color: red; }\n" } };
    host::ShippedFingerprints earlier { { "index.html", { host::textFingerprint("<p>old default</p>\n") } } };
};

TEST(TextFingerprint, IsLowerCaseHexSHA256)
{
    EXPECT_EQ(host::textFingerprint(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(host::textFingerprint("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ShippedDefaultsTest, RecognisesOnlyExactlyShippedFiles)
{
    struct Case {
        const char* label;
        std::string text;
        bool shipped;
    } cases[] = {
        { "filled with .support", filled("zelk", ".support"), true },
        { "filled with .zelk", filled("zelk", ".zelk"), true },
        { "an earlier default", "<p>old default</p>\n", true },
        { "one extra space", filled("zelk", ".support") + " ", false },
        { "no final newline", filled("zelk", ".support").substr(0, filled("zelk", ".support").size() - 1), false },
        { "CRLF line ends", "<script>window.zelk.ready()</script>\r\n", false },
        { "placeholders unfilled", kIndexTemplate, false },
        { "not UTF-8", "caf\xe9", false },
    };
    for (const auto& c : cases) {
        write("index.html", c.text);
        EXPECT_EQ(shipped("index.html"), c.shipped) << c.label;
    }
}

TEST_F(ShippedDefaultsTest, OnlyAMissingFileMayBeWrittenOver)
{
    EXPECT_TRUE(shipped("index.html"));

    fs::create_directory(folder / "index.html");
    EXPECT_FALSE(shipped("index.html"));
    fs::remove(folder / "index.html");

    fs::create_symlink(folder / "gone.html", folder / "index.html");
    EXPECT_FALSE(shipped("index.html"));
}

TEST_F(ShippedDefaultsTest, AFileWithoutTemplateIsShippedOnlyWhenEmpty)
{
    write("extra.js", "");
    EXPECT_TRUE(shipped("extra.js"));
    write("extra.js", "x");
    EXPECT_FALSE(shipped("extra.js"));
}

TEST_F(ShippedDefaultsTest, AllDefaultFilesShippedNeedsEveryFileAsShipped)
{
    EXPECT_TRUE(host::allDefaultFilesShipped({}, folder, defaults, earlier));
    EXPECT_TRUE(host::allDefaultFilesShipped(defaults, folder, defaults, earlier));
    write("index.html", filled("zelk", ".support"));
    write("design.css", "body { color: red; }\n");
    EXPECT_TRUE(host::allDefaultFilesShipped(defaults, folder, defaults, earlier));
    write("index.html", filled("zelk", ".support") + " ");
    EXPECT_FALSE(host::allDefaultFilesShipped(defaults, folder, defaults, earlier));
}

class OwnAPINameTest : public ShippedDefaultsTest {
protected:
    OwnAPINameTest()
        : ShippedDefaultsTest(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"ZelkAI",)"
                              R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"acme"})")
    {
    }
};

TEST_F(OwnAPINameTest, TriesTheOwnAPINameAndZelk)
{
    struct Case {
        std::string api;
        std::string support;
        bool shipped;
    } cases[] = {
        { "acme", ".support", true },
        { "acme", ".zelk", true },
        { "zelk", ".support", true },
        { "zelk", ".zelk", true },
        { "other", ".support", false },
    };
    for (const auto& c : cases) {
        write("index.html", filled(c.api, c.support));
        EXPECT_EQ(shipped("index.html"), c.shipped) << c.api << " " << c.support;
    }
}

} // namespace
