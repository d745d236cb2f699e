#include "builder/AgentSettings.h"

#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/Process.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kInformation = R"({"CFBundleIdentifier":"app.zelkai.ZelkAI","CFBundleDisplayName":"ZelkAI",)"
                                     R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"tern","DataFolder":"ZelkAI"})";
// What the builder's .gitignore keeps out of the versions.
constexpr const char* kGitignore = ".zelk\n.zelk/\n.support/\n.claude/\nCLAUDE.md\nindex.backup-*.html\n";
constexpr const char* kDescribed = R"({"name": "Weather", "summary": "Today's weather", "primary": "forecast"})";
constexpr const char* kUndescribed = R"({"name": "Weather", "primary": "forecast"})";
constexpr const char* kOffering = R"({"name": "Weather", "summary": "s", "primary": "p", "provides": [{"name": "weather.today"}]})";
constexpr const char* kPassed = "- [x] shows 7 days → 7 rows\n- [~] the person drags a city → try it\n";
constexpr const char* kFresh = "fresh"; // a record written for the folder's current files

const std::string kNoChecks = "You changed the app but wrote no checks: write .support/checks.md as CLAUDE.md says "
                              "(Done means checked), run each check and mark it.\n";
const std::string kOpenHead = "Not done: these checks in .support/checks.md haven't passed:\n";
const std::string kOpenTail = "Run each on realistic data and mark it [x] with what you measured; fix what fails; "
                              "mark [~] with how the person tries it only when no test can.\n";

std::string undescribed(const std::string& files)
{
    return "Not done: " + files + " must say what the app is: \"name\", \"summary\" and \"primary\" (and \"flow\" if it "
           "connects things), as CLAUDE.md says under app.json. Write them, then call tern.delivered('<primary id>') "
           "where the app gives its value.\n";
}

std::string unchecked(const std::string& dir)
{
    return dir + "/ offers answers to other apps (app.json \"provides\") and changed: run check_provides (piece \"" + dir
        + "\") and fix what it finds.\n";
}

std::string sha256Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return "no digest";
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

struct HookCase {
    const char* name;
    Files committed; // in the first commit, beside .gitignore
    Files changed; // written after it
    std::vector<std::pair<std::string, std::string>> moved; // git mv after the changes
    Files records; // folder → first line of .support/provides-check.txt, or kFresh
    int exitCode;
    std::string message; // all of standard error
    std::string input = R"({"hook_event_name":"Stop","stop_hook_active":false})";
    bool repository = true;
};

void PrintTo(const HookCase& c, std::ostream* out)
{
    *out << c.name;
}

class DoneGateTest : public ::testing::TestWithParam<HookCase> {
protected:
    DoneGateTest() { test::isolateGit(env.home); }

    void SetUp() override
    {
        builder::agentSettingsJSON();
        hook = builder::doneGatePath(env.paths, core::Identity::shared());
        ASSERT_TRUE(fs::exists(hook));
        fs::create_directories(repo);
    }

    std::string record(const std::string& folder, const std::string& line)
    {
        if (line != kFresh)
            return line + "\n";
        auto manifest = test::readFile(repo / folder / "app.json");
        auto script = core::readTextFile(repo / folder / "background.js");
        // What the host writes once every offer passed: its own digest of both files.
        return "ok " + sha256Hex(manifest + (script.has_value() ? script.value() : "")) + "\nweather.today passed\n";
    }

    test::TestEnvironment env { kInformation };
    fs::path hook;
    fs::path repo = env.home.path() / "agent folder";
};

TEST_P(DoneGateTest, LetsTheTurnEndOnlyWhenTheAppIsDescribedCheckedAndItsChecksPassed)
{
    const auto& c = GetParam();
    if (c.repository) {
        test::personGit(repo, { "init", "-q" });
        test::writeFile(repo / ".gitignore", kGitignore);
        for (const auto& [file, text] : c.committed)
            test::writeFile(repo / file, text);
        test::personGit(repo, { "add", "-A" });
        test::personGit(repo, { "commit", "-q", "-m", "Starting point" });
    } else {
        for (const auto& [file, text] : c.committed)
            test::writeFile(repo / file, text);
    }
    for (const auto& [file, text] : c.changed)
        test::writeFile(repo / file, text);
    for (const auto& [from, to] : c.moved)
        test::personGit(repo, { "mv", "--", from, to });
    for (const auto& [folder, line] : c.records)
        test::writeFile(repo / folder / ".support/provides-check.txt", record(folder, line));

    core::ProcessOptions options;
    options.arguments = { hook.string() };
    options.workingDirectory = repo;
    options.standardInput = c.input;
    options.timeLimit = std::chrono::seconds(30);
    auto result = core::runProcess(options);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result.value().exitCode, c.exitCode);
    EXPECT_EQ(result.value().standardError, c.message);
    EXPECT_EQ(result.value().standardOutput, "");
}

const std::string kPiece = "-my piece\nnew";

INSTANTIATE_TEST_SUITE_P(Cases, DoneGateTest, ::testing::Values(
    HookCase { "NothingChanged", { { "app.json", kUndescribed } }, {}, {}, {}, 0, "" },
    HookCase { "OnlySupportFilesAndInstructionsChanged", { { "app.json", kDescribed } },
        { { ".support/checks.md", "- [ ] open\n" }, { "CLAUDE.md", "# notes\n" }, { ".claude/skills/a/SKILL.md", "x" } },
        {}, {}, 0, "" },
    HookCase { "ChangeWithoutChecks", { { "app.json", kDescribed } }, { { "index.html", "<p>new</p>" } }, {}, {}, 2, kNoChecks },
    HookCase { "OpenBox", { { "app.json", kDescribed } },
        { { "index.html", "<p>new</p>" }, { ".support/checks.md", "- [x] loads → 1 s\n- [ ] shows rain\n" } }, {}, {}, 2,
        kOpenHead + "- [ ] shows rain\n" + kOpenTail },
    HookCase { "IndentedFailedBox", { { "app.json", kDescribed } },
        { { "index.html", "<p>new</p>" }, { ".support/checks.md", "# Checks\n- [x] a → 1\n  - [!] b broke\n" } }, {}, {}, 2,
        kOpenHead + "  - [!] b broke\n" + kOpenTail },
    HookCase { "OnlyTickedAndHandedOverBoxes", { { "app.json", kDescribed } },
        { { "index.html", "<p>new</p>" }, { ".support/checks.md", kPassed } }, {}, {}, 0, "" },
    HookCase { "SecondStopAfterARefusal", { { "app.json", kDescribed } }, { { "index.html", "<p>new</p>" } }, {}, {}, 0, "",
        R"({"hook_event_name":"Stop","stop_hook_active":true})" },
    HookCase { "SecondStopWrittenWithASpace", { { "app.json", kDescribed } }, { { "index.html", "<p>new</p>" } }, {}, {}, 0,
        "", R"({"hook_event_name": "Stop", "stop_hook_active": true})" },
    HookCase { "NotARepository", { { "app.json", kUndescribed } }, { { "index.html", "<p>new</p>" } }, {}, {}, 0, "",
        R"({"stop_hook_active":false})", false },
    HookCase { "PieceManifestWithoutSummary", { { "weather/app.json", kDescribed }, { "notes/app.json", kDescribed } },
        { { "weather/app.json", kUndescribed }, { ".support/checks.md", kPassed } }, {}, {}, 2, undescribed("weather/app.json") },
    HookCase { "ChangeInAnotherPieceLeavesItAlone", { { "weather/app.json", kUndescribed }, { "notes/app.json", kDescribed } },
        { { "notes/index.html", "<p>new</p>" }, { ".support/checks.md", kPassed } }, {}, {}, 0, "" },
    HookCase { "TopManifestOnAnyChange", { { "app.json", kUndescribed }, { "notes/app.json", kUndescribed } },
        { { "notes/index.html", "<p>new</p>" }, { "notes/.support/checks.md", kPassed } }, {}, {}, 2,
        undescribed("app.json notes/app.json") },
    HookCase { "PieceChecklistCounts", { { "notes/app.json", kDescribed } },
        { { "notes/index.html", "<p>new</p>" }, { "notes/.support/checks.md", "- [ ] counts words\n" } }, {}, {}, 2,
        kOpenHead + "- [ ] counts words\n" + kOpenTail },
    HookCase { "ChecklistTwoLevelsDownIsNone", { { "app.json", kDescribed } },
        { { "index.html", "<p>new</p>" }, { "pieces/notes/.support/checks.md", kPassed } }, {}, {}, 2, kNoChecks },
    HookCase { "OfferCheckedForTheCurrentFiles", { { "app.json", kDescribed } },
        { { "app.json", kOffering }, { "background.js", "provide('weather.today', () => 1)\n" }, { ".support/checks.md", kPassed } },
        {}, { { ".", kFresh } }, 0, "" },
    HookCase { "OfferCheckedWithoutABackgroundScript", { { "app.json", kDescribed } },
        { { "app.json", kOffering }, { ".support/checks.md", kPassed } }, {}, { { ".", kFresh } }, 0, "" },
    HookCase { "OfferChangedSinceItsCheck", { { "app.json", kOffering }, { "background.js", "a()\n" } },
        { { "background.js", "b()\n" }, { ".support/checks.md", kPassed } }, {},
        { { ".", "ok " + sha256Hex(std::string(kOffering) + "a()\n") } }, 2, unchecked(".") },
    HookCase { "OfferNeverChecked", { { "app.json", kDescribed } }, { { "app.json", kOffering }, { ".support/checks.md", kPassed } },
        {}, {}, 2, unchecked(".") },
    HookCase { "OfferCheckFailed", { { "app.json", kDescribed } }, { { "app.json", kOffering }, { ".support/checks.md", kPassed } },
        {}, { { ".", "failed weather.today: got nothing" } }, 2, unchecked(".") },
    HookCase { "RecordAloneMakesAnOfferingFolder", { { "weather/app.json", kDescribed } },
        { { "weather/zelk.json", "{}" }, { ".support/checks.md", kPassed } }, {}, { { "weather", "ok 00" } }, 2,
        unchecked("weather") },
    HookCase { "ChangeBesideTheOfferIsNotChecked", { { "app.json", kOffering } },
        { { "index.html", "<p>new</p>" }, { ".support/checks.md", kPassed } }, {}, { { ".", "ok 00" } }, 0, "" },
    HookCase { "NamesWithSpacesDashAndNewline", { { kPiece + "/app.json", kDescribed } },
        { { kPiece + "/app.json", kUndescribed }, { "a b.txt", "x" }, { ".support/checks.md", kPassed } }, {}, {}, 2,
        undescribed(kPiece + "/app.json") },
    HookCase { "OddlyNamedOfferChecked", { { kPiece + "/app.json", kDescribed } },
        { { kPiece + "/app.json", kOffering }, { kPiece + "/background.js", "x()\n" }, { ".support/checks.md", kPassed } }, {},
        { { kPiece, kFresh } }, 0, "" },
    HookCase { "OddlyNamedOfferUnchecked", { { kPiece + "/app.json", kDescribed } },
        { { kPiece + "/app.json", kOffering }, { ".support/checks.md", kPassed } }, {}, { { kPiece, "ok 00" } }, 2,
        unchecked(kPiece) },
    HookCase { "RenamesOldNameIsNotAChange", { { "app.json", kOffering }, { "zz/app.json", kDescribed } },
        { { ".support/checks.md", kPassed } }, { { "zz/app.json", "zz/manifest.json" } }, { { ".", "ok 00" } }, 0, "" }),
    [](const ::testing::TestParamInfo<HookCase>& info) { return std::string(info.param.name); });

} // namespace
