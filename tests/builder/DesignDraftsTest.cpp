#include "builder/DesignDrafts.h"

#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/GitTestSupport.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

constexpr const char* kVersion = "1700000000123";
constexpr const char* kLiveDraft = "<!doctype html><link rel=\"stylesheet\" href=\"kit.css\"><h1>Live</h1>";

// The current app is "notes"; alone, or as the piece "main" of a project
// beside the piece "panel".
struct DesignDraftsTest : testing::Test {
    DesignDraftsTest()
    {
        env.loop.setWallClockStart(core::WallTime(1'700'000'000'123ms));
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "notes-2" });
        env.defaults.set("ZelkAICurrentApp", "notes");
    }

    void setFlags(const nlohmann::json& flags)
    {
        online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(flags));
    }

    fs::path appFolder() { return host::AppControllers::shared().currentAppController().folder(); }

    fs::path makeProject()
    {
        auto project = registry::newProject();
        registry::addAppToProject("notes", "main", project, registry::FolderNaming::KeepName);
        registry::addAppToProject("notes-2", "panel", project, registry::FolderNaming::KeepName);
        auto folder = registry::projectFolderURL(project);
        fs::create_directories(folder / "main");
        fs::create_directories(folder / "panel");
        return folder;
    }

    // The draft files below .support of a folder, by name.
    static std::set<std::string> draftFiles(const fs::path& folder)
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder / ".support", ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    test::TestEnvironment env;
};

std::string block(const std::string& body)
{
    return "```draft\n" + body + "\n```";
}

TEST_F(DesignDraftsTest, PlanSettingsFollowTheRemoteFlags)
{
    struct Case {
        const char* name;
        std::optional<nlohmann::json> flags;
        bool on;
    };
    const Case cases[] = {
        { "no configuration", std::nullopt, true },
        { "no flags", nlohmann::json::object(), true },
        { "plan_diagram false beats plan_draft true", nlohmann::json { { "plan_diagram", false }, { "plan_draft", true } }, false },
        { "plan_diagram true leaves plan_draft to decide", nlohmann::json { { "plan_diagram", true }, { "plan_draft", false } }, false },
        { "plan_draft true", nlohmann::json { { "plan_draft", true } }, true },
        { "plan_diagram 0 is false", nlohmann::json { { "plan_diagram", 0 } }, false },
        { "plan_diagram 2 is no Boolean", nlohmann::json { { "plan_diagram", 2 } }, true },
        { "plan_draft as a dictionary", nlohmann::json { { "plan_draft", { { "on", false } } } }, true },
        { "plan_draft as text", nlohmann::json { { "plan_draft", "false" } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.flags)
            setFlags(*c.flags);
        else
            online::RemoteFlags::shared().setSource(nullptr);
        EXPECT_EQ(builder::planSettings(), c.on);
    }
}

TEST_F(DesignDraftsTest, DraftFileNames)
{
    EXPECT_EQ(builder::draftHTMLURL(std::nullopt), ".support/draft.html");
    EXPECT_EQ(builder::draftHTMLURL(kVersion), ".support/draft-1700000000123.html");
    EXPECT_EQ(builder::draftPNGURL(std::nullopt), ".support/draft.png");
    EXPECT_EQ(builder::draftPNGURL(kVersion), ".support/draft-1700000000123.png");
}

TEST_F(DesignDraftsTest, IsAllDigits)
{
    struct Case {
        const char* text;
        bool digits;
    };
    const Case cases[] = {
        { "", true },
        { "0123456789", true },
        { "\u0661\u0662\u0663", true }, // Arabic-Indic digits
        { "\uff11\uff12", true }, // full-width digits
        { "\u216b", true }, // Roman numeral twelve, a letter number
        { "\u00bd", true }, // one half, an other number
        { "abc", false },
        { "12a", false },
        { "1 2", false },
        { "-1", false },
        { "1.5", false },
        { "12\xff", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builder::isAllDigits(c.text), c.digits) << c.text;
}

TEST_F(DesignDraftsTest, DraftFolderInAProject)
{
    auto project = makeProject();
    fs::create_directories(project / ".hidden");
    fs::create_directories(project / "a" / "b");
    writeFile(project / "notes.txt", "a file counts too");
    auto app = project / "main";
    ASSERT_EQ(appFolder(), app);

    struct Case {
        const char* name;
        std::optional<std::string> piece;
        fs::path folder;
    };
    const Case cases[] = {
        { "no piece", std::nullopt, app },
        { "an empty piece", "", app },
        { "a piece with a slash", "a/b", app },
        { "a hidden piece", ".hidden", app },
        { "the parent", "..", app },
        { "a NUL in the name", std::string("panel\0x", 7), app },
        { "a missing piece", "sidebar", app },
        { "an existing piece", "panel", project / "panel" },
        { "a file of the project", "notes.txt", project / "notes.txt" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builder::draftFolder(c.piece), c.folder);
    }
}

TEST_F(DesignDraftsTest, DraftFolderOfAnAppOutsideAProject)
{
    auto app = appFolder();
    fs::create_directories(app / "assets");
    EXPECT_EQ(builder::draftFolder("assets"), app / "assets");
    EXPECT_EQ(builder::draftFolder("panel"), app);
}

TEST_F(DesignDraftsTest, ExtractDrafts)
{
    const std::string stamped = block("{\"needs\":[\"calendar\"],\"title\":\"Notes\",\"version\":\"1700000000123\"}");
    const std::string agentBlock = block("{\"title\":\"Notes\",\"needs\":[\"calendar\"]}");
    struct Case {
        const char* name;
        std::string reply;
        std::string expected; // the reply itself when empty
        bool frozen = false; // a frozen copy of the live draft is made
        nlohmann::json flags = nlohmann::json::object();
        bool liveDraft = true;
        std::optional<std::string> existingCopy = std::nullopt;
    };
    const Case cases[] = {
        { "a block between texts", "Here it is:\n" + agentBlock + "\nBuild it?", "Here it is:\n" + stamped + "\nBuild it?", true },
        { "white space after the fence word", "```draft \t\n\n{\"title\":\"Notes\",\"needs\":[\"calendar\"]}```", stamped, true },
        { "the fence word followed by the JSON on its line", "```draft {\"title\":\"Notes\"}\n```", "" },
        { "two blocks: the first is stamped", agentBlock + "\nor\n" + block("{\"title\":\"Other\"}"),
            stamped + "\nor\n" + block("{\"title\":\"Other\"}"), true },
        { "a list", block("[{\"title\":\"Notes\"}]"), "" },
        { "a number", block("42"), "" },
        { "invalid JSON", block("{\"title\": Notes}"), "" },
        { "an empty block", "```draft\n```", "" },
        { "already stamped", block("{\"title\":\"Notes\",\"version\":\"first\"}"), "" },
        { "no live draft", agentBlock, "", false, nlohmann::json::object(), false },
        { "a frozen copy of that version exists", agentBlock, "", false, nlohmann::json::object(), true, "<h1>Older</h1>" },
        { "drafts off", agentBlock, "", false, nlohmann::json { { "plan_diagram", false }, { "plan_draft", true } } },
        { "no block", "Nothing to draw.", "" },
        { "other keys stay, slashes and non-ASCII as they are",
            block("{\"title\":\"Caf\u00e9 / Bar\",\"piece\":\"main\",\"needs\":[],\"accent\":{\"z\":1,\"a\":\"#fff\"}}"),
            block("{\"accent\":{\"a\":\"#fff\",\"z\":1},\"needs\":[],\"piece\":\"main\",\"title\":\"Caf\u00e9 / Bar\",\"version\":\"1700000000123\"}"),
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = appFolder();
        fs::remove_all(folder / ".support");
        setFlags(c.flags);
        if (c.liveDraft)
            writeFile(folder / ".support/draft.html", kLiveDraft);
        if (c.existingCopy)
            writeFile(folder / ".support/draft-1700000000123.html", *c.existingCopy);
        auto before = draftFiles(folder);

        EXPECT_EQ(builder::extractDrafts(c.reply), c.expected.empty() ? c.reply : c.expected);

        auto after = draftFiles(folder);
        if (c.frozen) {
            before.insert("draft-1700000000123.html");
            EXPECT_EQ(readFile(folder / ".support/draft-1700000000123.html"), kLiveDraft);
        }
        EXPECT_EQ(after, before);
        if (c.existingCopy) {
            EXPECT_EQ(readFile(folder / ".support/draft-1700000000123.html"), *c.existingCopy);
        }
    }
}

TEST_F(DesignDraftsTest, AStampedReplyStaysAsItIs)
{
    writeFile(appFolder() / ".support/draft.html", kLiveDraft);
    auto once = builder::extractDrafts(block("{\"title\":\"Notes\"}"));
    env.loop.advanceBy(5ms);
    EXPECT_EQ(builder::extractDrafts(once), once);
    EXPECT_EQ(draftFiles(appFolder()), (std::set<std::string> { "draft.html", "draft-1700000000123.html" }));
}

TEST_F(DesignDraftsTest, TheDraftOfAPieceIsFrozenInThePieceFolder)
{
    auto project = makeProject();
    writeFile(project / "panel/.support/draft.html", "<h1>Panel</h1>");
    auto reply = builder::extractDrafts(block("{\"title\":\"Panel\",\"piece\":\"panel\"}"));
    EXPECT_EQ(reply, block("{\"piece\":\"panel\",\"title\":\"Panel\",\"version\":\"1700000000123\"}"));
    EXPECT_EQ(readFile(project / "panel/.support/draft-1700000000123.html"), "<h1>Panel</h1>");
    EXPECT_FALSE(fs::exists(project / "main/.support"));
}

// jq's sorted compact form: what the chat page and other readers of the
// block take for canonical.
std::string jqSortedCompact(const std::string& json)
{
    core::ProcessOptions options;
    options.arguments = { "jq", "-S", "-c", "." };
    options.standardInput = json;
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value() && result.value().succeeded()) << "jq is one of the test packages";
    if (!result.has_value())
        return {};
    auto output = result.value().standardOutput;
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

TEST_F(DesignDraftsTest, TheStampedLineIsJqsSortedCompactForm)
{
    const std::string bodies[] = {
        "{\"title\":\"Notes\",\"needs\":[\"calendar\",\"contacts\"]}",
        "{ \"zeta\": {\"b\": [1, {\"d\": 2, \"c\": 3}], \"a\": null},\n  \"title\": \"Say \\\"hi\\\"\\n/now\", \"Alpha\": true }",
        "{\"title\":\"\u65e5\u8a18 \u2014 \u00e9t\u00e9\",\"url\":\"https://example.com/a/b\",\"tab\":\"\\t\",\"ctl\":\"\\u0001\"}",
    };
    auto folder = appFolder();
    writeFile(folder / ".support/draft.html", kLiveDraft);
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        env.loop.advanceBy(1ms); // a fresh version each time
        auto reply = builder::extractDrafts("```draft\n" + body + "\n```");
        auto lineStart = reply.find('\n') + 1;
        auto line = reply.substr(lineStart, reply.rfind('\n') - lineStart);
        EXPECT_EQ(line, jqSortedCompact(line));
        auto expected = nlohmann::json::parse(body);
        expected["version"] = nlohmann::json::parse(line)["version"];
        EXPECT_EQ(nlohmann::json::parse(line), expected);
    }
}

TEST_F(DesignDraftsTest, DraftToIndexPointsRelativeLinksIntoSupport)
{
    struct Case {
        const char* name;
        std::string page;
        std::string index; // the page itself when empty
    };
    const Case cases[] = {
        { "a style sheet", "<link rel=\"stylesheet\" href=\"kit.css\">", "<link rel=\"stylesheet\" href=\".support/kit.css\">" },
        { "an icon", "<img src=\"icons/star.svg\">", "<img src=\".support/icons/star.svg\">" },
        { "url( without quotes", "body{background:url(bg.png)}", "body{background:url(.support/bg.png)}" },
        { "url( in double quotes", "b{background:url(\"bg.png\")}", "b{background:url(\".support/bg.png\")}" },
        { "url( in single quotes", "b{background:url('bg.png')}", "b{background:url('.support/bg.png')}" },
        { "attributes of kept prefixes",
            "<a href=\"#top\"><a href=\"https://x.org\"><a href=\"http://x.org\"><img src=\"/abs.png\">"
            "<img src=\"../up.png\"><link href=\".support/system.css\"><img src=\"data:image/png;base64,AA\">",
            "" },
        { "url( of kept prefixes without quotes",
            "a{b:url(#m);c:url(https://x.org/a.png);d:url(/a.png);e:url(../a.png);f:url(.support/a.png);g:url(data:x)}", "" },
        { "url( of kept prefixes in quotes",
            "a{b:url(\"#m\");c:url('https://x.org/a.png');d:url(\"/a.png\");e:url('../a.png');"
            "f:url(\".support/a.png\");g:url('data:x')}",
            "" },
        { "single-quoted and upper-case attributes", "<link href='kit.css'><img SRC=\"a.png\"><a HREF=\"b.html\">", "" },
        { "a name that only ends in src", "<img data-src=\"a.png\">", "<img data-src=\".support/a.png\">" },
        { "every link of the page",
            "<link href=\"kit.css\"><link href=\"design.css\"><i style=\"--icon:url(icons/a.svg)\"></i>",
            "<link href=\".support/kit.css\"><link href=\".support/design.css\"><i style=\"--icon:url(.support/icons/a.svg)\"></i>" },
    };
    auto folder = appFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / ".support/draft.html", c.page);
        ASSERT_TRUE(builder::draftToIndex(folder, std::nullopt));
        EXPECT_EQ(readFile(folder / "index.html"), c.index.empty() ? c.page : c.index);
    }
}

TEST_F(DesignDraftsTest, DraftToIndexPicksItsVersion)
{
    struct Case {
        const char* name;
        std::optional<std::string> version;
        std::string versionFiles; // the id of the frozen files written first
        bool frozenPicture;
        bool written;
        std::string page; // draft.html afterwards, and the index's heading
        std::optional<std::string> picture; // draft.png afterwards
    };
    const Case cases[] = {
        { "a version of 13 digits", kVersion, kVersion, true, true, "Frozen", "frozen png" },
        { "a version of Arabic-Indic digits", "\u0661\u0662", "\u0661\u0662", true, true, "Frozen", "frozen png" },
        { "no version", std::nullopt, kVersion, true, true, "Live", "live png" },
        { "an empty version", "", kVersion, true, true, "Live", "live png" },
        { "letters", "abc", kVersion, true, true, "Live", "live png" },
        { "digits and a letter", "12a", "12a", true, true, "Live", "live png" },
        // The old picture goes before the copy that fails.
        { "a version without a picture", kVersion, kVersion, false, true, "Frozen", std::nullopt },
        { "a version without a page", "1700000000999", kVersion, true, false, "Live", "live png" },
    };
    auto folder = appFolder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder / ".support");
        fs::remove(folder / "index.html");
        writeFile(folder / ".support/draft.html", "<h1>Live</h1>");
        writeFile(folder / ".support/draft.png", "live png");
        writeFile(folder / ".support" / ("draft-" + c.versionFiles + ".html"), "<h1>Frozen</h1>");
        if (c.frozenPicture)
            writeFile(folder / ".support" / ("draft-" + c.versionFiles + ".png"), "frozen png");

        EXPECT_EQ(builder::draftToIndex(folder, c.version), c.written);

        EXPECT_EQ(readFile(folder / ".support/draft.html"), "<h1>" + c.page + "</h1>");
        EXPECT_EQ(fs::exists(folder / ".support/draft.png"), c.picture.has_value());
        if (c.picture) {
            EXPECT_EQ(readFile(folder / ".support/draft.png"), *c.picture);
        }
        EXPECT_EQ(fs::exists(folder / "index.html"), c.written);
        if (c.written) {
            EXPECT_EQ(readFile(folder / "index.html"), "<h1>" + c.page + "</h1>");
        }
    }
}

TEST_F(DesignDraftsTest, DraftToIndexFailsWhenIndexCannotBeWritten)
{
    auto folder = appFolder();
    writeFile(folder / ".support/draft.html", "<h1>Live</h1>");
    fs::create_directories(folder / "index.html" / "taken");
    EXPECT_FALSE(builder::draftToIndex(folder, std::nullopt));
    EXPECT_TRUE(fs::is_directory(folder / "index.html"));
}

TEST_F(DesignDraftsTest, AStampedDraftBecomesTheIndexOfItsPiece)
{
    auto project = makeProject();
    const std::string page = "<link rel=\"stylesheet\" href=\"system.css\"><link rel=\"stylesheet\" href=\"design.css\">"
                             "<span class=\"m-icon\" style=\"--icon: url('icons/star.svg')\"></span><h1>Panel</h1>";
    writeFile(project / "panel/.support/draft.html", page);
    auto reply = builder::extractDrafts("Here is the panel:\n" + block("{\"title\":\"Panel\",\"piece\":\"panel\"}"));

    // The agent changes the live draft after the reply; the reply's version keeps its page.
    writeFile(project / "panel/.support/draft.html", "<h1>Changed</h1>");
    auto lineStart = reply.find("```draft\n") + 9;
    auto object = nlohmann::json::parse(reply.substr(lineStart, reply.find('\n', lineStart) - lineStart));
    auto folder = builder::draftFolder(object["piece"].get<std::string>());
    ASSERT_EQ(folder, project / "panel");
    ASSERT_TRUE(builder::draftToIndex(folder, object["version"].get<std::string>()));

    EXPECT_EQ(readFile(folder / "index.html"),
        "<link rel=\"stylesheet\" href=\".support/system.css\"><link rel=\"stylesheet\" href=\".support/design.css\">"
        "<span class=\"m-icon\" style=\"--icon: url('.support/icons/star.svg')\"></span><h1>Panel</h1>");
    EXPECT_EQ(readFile(folder / ".support/draft.html"), page);
}

TEST_F(DesignDraftsTest, DraftsBehindALinkAreNotTaken)
{
    auto folder = appFolder();
    auto elsewhere = env.home.path() / "elsewhere";
    writeFile(elsewhere / "secret.html", "<h1>Theirs</h1>");
    fs::create_directories(folder / ".support");
    fs::create_symlink(elsewhere / "secret.html", folder / ".support/draft.html");

    const auto reply = block("{\"title\":\"Notes\"}");
    EXPECT_EQ(builder::extractDrafts(reply), reply);
    EXPECT_EQ(draftFiles(folder), std::set<std::string> { "draft.html" });
    EXPECT_FALSE(builder::draftToIndex(folder, std::nullopt));
    EXPECT_FALSE(fs::exists(folder / "index.html"));

    // A frozen copy that links elsewhere is not copied over the live draft.
    fs::remove(folder / ".support/draft.html");
    writeFile(folder / ".support/draft.html", "<h1>Live</h1>");
    fs::create_symlink(elsewhere / "secret.html", folder / ".support/draft-1700000000999.html");
    EXPECT_FALSE(builder::draftToIndex(folder, "1700000000999"));
    EXPECT_FALSE(fs::exists(folder / "index.html"));
}

TEST_F(DesignDraftsTest, ADraftBlockNestedTooDeepIsLeftAsItIs)
{
    writeFile(appFolder() / ".support/draft.html", kLiveDraft);
    const auto reply = block("{\"title\":" + std::string(100000, '[') + std::string(100000, ']') + "}");
    EXPECT_EQ(builder::extractDrafts(reply), reply);
    EXPECT_EQ(draftFiles(appFolder()), std::set<std::string> { "draft.html" });
}

} // namespace
