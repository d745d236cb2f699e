#include "core/Process.h"
#include "host/DesignSystemFiles.h"
#include "host/AppManifest.h"
#include "host/IconSet.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <regex>

namespace fs = std::filesystem;

namespace {

using host::IconSet;

// Two icons with words, one without, and one more path that counts as native.
constexpr const char* kResource = R"({
  "version": "2.0.0",
  "license": "MIT-ish",
  "icons": {
    "star": "<path d=\"M1 1h2\"/><path d=\"M3 3v4\"/>",
    "box": "<rect x=\"2\" y=\"2\" width=\"20\" height=\"20\" rx=\"2\"/>",
    "bare": "<circle cx=\"12\" cy=\"12\" r=\"4\"/><path id=\"p\" d=\"M5 5l1 1\"/>"
  },
  "tags": { "star": ["favourite", "rating"], "box": ["square"] },
  "aliases": { "square": "box", "gone": "nowhere" },
  "nativePaths": ["M0 0h24"]
})";

std::string resourceWithVersion(const std::string& version)
{
    return std::regex_replace(std::string(kResource), std::regex("2\\.0\\.0"), version);
}

struct IconSetTest : testing::Test {
    test::ScopedTempHome home;
    fs::path folder = home.path() / "app" / ".support" / "icons";
};

TEST_F(IconSetTest, LookupsAnswerFromTheResource)
{
    IconSet set(kResource);
    EXPECT_EQ(set.iconSVG({ "star", "star", "missing", "box" }),
        (std::map<std::string, std::string> { { "box", R"(<rect x="2" y="2" width="20" height="20" rx="2"/>)" },
            { "star", R"(<path d="M1 1h2"/><path d="M3 3v4"/>)" } }));
    EXPECT_TRUE(set.iconSVG({ "missing" }).empty());
    // An older name answers its icon's body under the name asked; one for an icon the set lacks, nothing.
    EXPECT_EQ(set.iconSVG({ "square", "gone" }),
        (std::map<std::string, std::string> { { "square", R"(<rect x="2" y="2" width="20" height="20" rx="2"/>)" } }));

    const std::vector<IconSet::Entry> catalogue = {
        { "bare", R"(<circle cx="12" cy="12" r="4"/><path id="p" d="M5 5l1 1"/>)", "" },
        { "box", R"(<rect x="2" y="2" width="20" height="20" rx="2"/>)", "square" },
        { "star", R"(<path d="M1 1h2"/><path d="M3 3v4"/>)", "favourite rating" },
    };
    EXPECT_EQ(set.searchIcons(), catalogue);
    // Both paths of "star", the d= after id= of "bare", and "nativePaths"; never id="p".
    EXPECT_EQ(set.nativeIconPaths(), (std::set<std::string> { "M0 0h24", "M1 1h2", "M3 3v4", "M5 5l1 1" }));
}

TEST_F(IconSetTest, OneIconReadAloneIsTheSetsAnswer)
{
    IconSet set(kResource);
    // An icon, an older name, one naming an icon the set lacks, an unknown name, a key that is no icon.
    for (std::string name : { "star", "bare", "square", "gone", "missing", "tags", "version" }) {
        auto whole = set.iconSVG({ name });
        auto alone = IconSet::iconBody(kResource, name);
        EXPECT_EQ(alone.has_value(), whole.contains(name)) << name;
        if (alone && whole.contains(name)) {
            EXPECT_EQ(*alone, whole.at(name)) << name;
        }
    }
    EXPECT_FALSE(IconSet::iconBody(R"({"icons": {"star": "<path/>")", "star").has_value());
    EXPECT_FALSE(IconSet::iconBody(R"(["star"])", "star").has_value());
}

TEST(IconSetVersion, IsReadWithoutTheIcons)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { kResource, "2.0.0" },
        { R"({"icons": {"version": "9"}})", std::nullopt },
        { R"({"version": 2})", std::nullopt },
        { R"({"version": "1.0")", std::nullopt },
        { R"(["version"])", std::nullopt },
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(IconSet::resourceVersion(text), version) << text;
}

TEST_F(IconSetTest, AMissingOrMalformedResourceIsAnEmptySetAndWritesNoIcons)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        { "no resource", std::nullopt },
        { "not JSON", "{\"icons\":" },
        { "an array", "[]" },
        { "icons not all strings", R"({"version":"1","icons":{"a":"<path d=\"M1 1\"/>","b":3}})" },
    };
    for (const auto& [label, text] : cases) {
        IconSet set(text ? std::optional<std::string_view>(*text) : std::nullopt);
        EXPECT_TRUE(set.iconSVG({ "a", "star" }).empty()) << label;
        EXPECT_TRUE(set.searchIcons().empty()) << label;
        EXPECT_TRUE(set.nativeIconPaths().empty()) << label;

        auto app = home.path() / label;
        host::DesignSystemFiles::writeKitCSS(app, set);
        EXPECT_EQ(test::readFile(app / ".support" / "kit.css"), host::DesignSystemFiles::kitCSS()) << label;
        EXPECT_FALSE(fs::exists(app / ".support" / "icons")) << label;
    }

    IconSet unversioned(R"({"icons":{"a":"<path d=\"M1 1\"/>"}})");
    EXPECT_EQ(unversioned.iconSVG({ "a" }).size(), 1u);
    unversioned.writeIconsFolder(folder);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(IconSetTest, TheFolderHoldsOneFilePerIconTheIndexTheLicenceAndTheVersion)
{
    IconSet(kResource).writeIconsFolder(folder);

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string> { "INDEX.txt", "LICENSE", "VERSION", "bare.svg", "box.svg", "star.svg" }));
    EXPECT_EQ(test::readFile(folder / "star.svg"),
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
        "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        "<path d=\"M1 1h2\"/><path d=\"M3 3v4\"/></svg>\n");
    EXPECT_EQ(test::readFile(folder / "INDEX.txt"), "bare: \nbox: square\nstar: favourite, rating\n");
    EXPECT_EQ(test::readFile(folder / "LICENSE"), "MIT-ish");
    EXPECT_EQ(test::readFile(folder / "VERSION"), "2.0.0");

    auto unlicensed = home.path() / "unlicensed";
    IconSet(R"({"version":"1","icons":{"a":"<path d=\"M1 1\"/>"}})").writeIconsFolder(unlicensed);
    EXPECT_EQ(test::readFile(unlicensed / "LICENSE"), "ISC");
}

TEST_F(IconSetTest, TheFolderIsRewrittenOnlyWhenItsVersionDiffers)
{
    IconSet(kResource).writeIconsFolder(folder);
    fs::remove(folder / "box.svg");
    test::writeFile(folder / "mine.svg", "<svg/>");

    IconSet(kResource).writeIconsFolder(folder);
    EXPECT_FALSE(fs::exists(folder / "box.svg"));
    EXPECT_TRUE(fs::exists(folder / "mine.svg"));

    IconSet(resourceWithVersion("2.1.0")).writeIconsFolder(folder);
    EXPECT_TRUE(fs::exists(folder / "box.svg"));
    EXPECT_FALSE(fs::exists(folder / "mine.svg"));
    EXPECT_EQ(test::readFile(folder / "VERSION"), "2.1.0");

    // A folder left without VERSION is not current.
    fs::remove(folder / "VERSION");
    fs::remove(folder / "star.svg");
    IconSet(resourceWithVersion("2.1.0")).writeIconsFolder(folder);
    EXPECT_TRUE(fs::exists(folder / "star.svg"));
}

// The elements of an SVG text, each as its name and its attributes in order.
std::vector<std::string> drawnElements(const std::string& svg)
{
    static const std::regex element(R"(<(\w+)((?:\s+[\w:-]+="[^"]*")*)\s*/?>)");
    std::vector<std::string> elements;
    for (auto match = std::sregex_iterator(svg.begin(), svg.end(), element); match != std::sregex_iterator(); ++match) {
        auto attributes = std::regex_replace((*match)[2].str(), std::regex(R"(\s+)"), " ");
        // The package's own files carry a class naming the icon.
        attributes = std::regex_replace(attributes, std::regex(R"( class="[^"]*")"), "");
        elements.push_back((*match)[1].str() + attributes);
    }
    return elements;
}

TEST(EmbeddedIconSet, HoldsEveryNameTheProgramUses)
{
    const std::vector<std::string> names = { "folder", "star", "puzzle", "timer", "tag", "play", "layers-plus",
        "square-text", "wand-sparkles", "plus", "panel-left", "sparkles", "rocket", "sticker" };
    auto bodies = IconSet::shared().iconSVG(names);
    for (const auto& name : names)
        EXPECT_TRUE(bodies.contains(name)) << name;
    EXPECT_GT(IconSet::shared().searchIcons().size(), 1000u);
    // Older names the pages use draw what their icons draw.
    auto older = IconSet::shared().iconSVG({ "circle-help", "circle-question-mark", "history", "rotate-ccw-clock" });
    ASSERT_EQ(older.size(), 4u);
    EXPECT_EQ(older["circle-help"], older["circle-question-mark"]);
    EXPECT_EQ(older["history"], older["rotate-ccw-clock"]);
    EXPECT_TRUE(IconSet::shared().nativeIconPaths().contains(
        "M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2Z"));
}

TEST(EmbeddedIconSet, EveryIconFileIsWellFormedAndDrawsWhatThePackagesOwnFileDraws)
{
    test::ScopedTempHome home;
    auto folder = home.path() / "icons";
    IconSet::shared().writeIconsFolder(folder);

    core::ProcessOptions lint;
    lint.arguments = { "xmllint", "--noout" };
    for (const auto& entry : IconSet::shared().searchIcons())
        lint.arguments.push_back((folder / (entry.name + ".svg")).string());
    auto run = core::runProcess(lint);
    ASSERT_TRUE(run.has_value()) << run.error().message();
    EXPECT_TRUE(run.value().succeeded()) << run.value().standardError.substr(0, 2000);

    // Paths only, and each other kind of shape.
    for (const char* name : { "folder", "layers-plus", "circle-check", "inbox", "cone", "navigation", "badge-alert", "app-window" }) {
        auto ours = test::readFile(folder / (std::string(name) + ".svg"));
        auto theirs = test::readFile(fs::path(ZELKAI_LUCIDE_DIR) / "icons" / (std::string(name) + ".svg"));
        ASSERT_FALSE(theirs.empty()) << name;
        EXPECT_EQ(drawnElements(ours), drawnElements(theirs)) << name;
    }
}

TEST(DesignVersion, OnlyAVersionOfTheTableIsTakenElseOne)
{
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        { R"({"design": 1})", 1 },
        { R"({"design": "1"})", 1 },
        { R"({"design": "+1"})", 1 },
        { R"({"design": 2})", 1 },
        { R"({"design": "2.0"})", 1 },
        { R"({"design": "latest"})", 1 },
        { R"({"name": "x"})", 1 },
    };
    for (const auto& [manifest, version] : cases)
        EXPECT_EQ(host::DesignSystemFiles::designVersion(host::AppManifest::fromText(manifest)), version) << manifest;
    EXPECT_EQ(host::DesignSystemFiles::designSystemCSS(7), host::DesignSystemFiles::designSystemCSS(1));
}

} // namespace
