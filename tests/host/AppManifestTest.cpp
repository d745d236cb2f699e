#include "host/AppManifest.h"

#include "core/FileUtilities.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using host::AppManifest;

TEST(AppManifestTest, EveryKeyOfTheRightTypeReadsAsWritten)
{
    auto manifest = AppManifest::fromText(R"({
      "name": "Pomodoro", "kind": "timer", "category": "time_and_focus", "summary": "Counts down.",
      "primary": {"id": "start_timer-1", "label": "Start"},
      "flow": [{"kind": "trigger", "id": "keys"}, {"kind": "output", "id": "sound"}],
      "window": "widget", "width": "50%", "height": 300,
      "position": {"right": 0, "top": "10px"}, "cornerRadius": 8, "shadow": false, "level": "desktop",
      "language": "pt-BR", "theme": "midnight",
      "shortcuts": [{"keys": "cmd+shift+t", "action": "toggle", "phase": "down"}, {"doubleTap": "option", "event": "lap"}],
      "design": "latest", "ai": "strong", "menuBar": {"icon": "timer", "title": "25:00"},
      "preferences": [{"id": "minutes", "label": "Minutes", "type": "number", "default": 25, "min": 1, "help": "Length"},
                      {"id": "sound", "type": "choice", "options": ["bell", 2]}],
      "provides": [{"name": "timer.start", "description": "Starts it", "example": {"input": {"m": 5}, "output": true}, "changes": true}],
      "example": "pomodoro", "somethingNew": [1, 2]
    })");

    EXPECT_EQ(manifest.name(), "Pomodoro");
    EXPECT_EQ(manifest.kind(), "timer");
    EXPECT_EQ(manifest.category(), AppManifest::Category::TimeAndFocus);
    EXPECT_EQ(manifest.summary(), "Counts down.");
    EXPECT_EQ(manifest.primary(), (AppManifest::Primary { "start_timer-1", "Start" }));
    EXPECT_EQ(manifest.flow(), (std::vector<AppManifest::FlowStep> { { AppManifest::FlowStep::Kind::Trigger, "keys" },
                                   { AppManifest::FlowStep::Kind::Output, "sound" } }));
    EXPECT_EQ(manifest.window(), registry::WindowStyle::Widget);
    EXPECT_EQ(manifest.width()->points(1440), 720);
    EXPECT_EQ(manifest.height()->points(900), 300);
    auto position = manifest.position();
    EXPECT_EQ(position.mode, AppManifest::Position::Mode::Edges);
    EXPECT_EQ(position.right->points(1000), 0);
    EXPECT_EQ(position.top->points(1000), 10);
    EXPECT_FALSE(position.left.has_value());
    EXPECT_FALSE(position.bottom.has_value());
    EXPECT_EQ(manifest.cornerRadius(), 8);
    EXPECT_FALSE(manifest.shadow());
    EXPECT_EQ(manifest.level(), AppManifest::Level::Desktop);
    EXPECT_EQ(manifest.language(), "pt-BR");
    EXPECT_EQ(manifest.theme(), "midnight");
    ASSERT_TRUE(manifest.shortcuts().has_value());
    EXPECT_EQ(*manifest.shortcuts(), (std::vector<AppManifest::ShortcutItem> {
                                         { "cmd+shift+t", std::nullopt, std::nullopt, "toggle", std::nullopt },
                                         { std::nullopt, "option", std::nullopt, std::nullopt, "lap" } }));
    EXPECT_EQ(manifest.design(), (AppManifest::Design { true, 0 }));
    EXPECT_EQ(manifest.ai(), AppManifest::AIStrength::Strong);
    EXPECT_EQ(manifest.menuBar(), (AppManifest::MenuBar { "timer", "25:00" }));
    auto preferences = manifest.preferences().value();
    ASSERT_EQ(preferences.size(), 2u);
    EXPECT_EQ(preferences[0].type, AppManifest::Preference::Type::Number);
    EXPECT_EQ(preferences[0].defaultJSON, "25");
    EXPECT_EQ(preferences[0].min, 1);
    EXPECT_EQ(preferences[0].help, "Length");
    EXPECT_EQ(preferences[1].optionsJSON, (std::vector<std::string> { "\"bell\"", "2" }));
    auto provides = manifest.provides().value();
    ASSERT_EQ(provides.size(), 1u);
    EXPECT_EQ(provides[0].name, "timer.start");
    EXPECT_EQ(provides[0].exampleInputJSON, R"({"m":5})");
    EXPECT_EQ(provides[0].exampleOutputJSON, "true");
    EXPECT_EQ(provides[0].changes, true);
    EXPECT_EQ(manifest.example(), "pomodoro");
    EXPECT_TRUE(manifest.has("somethingNew"));
}

TEST(AppManifestTest, AWrongTypedKeyReadsAsAbsentAndTheOthersStay)
{
    auto manifest = AppManifest::fromText(R"({
      "name": 3, "kind": "timer", "category": "games", "summary": ["no"], "primary": {"id": "has space", "label": "Go"},
      "flow": [{"kind": "middle", "id": "x"}, 4, {"kind": "input", "id": "text"}], "window": "sheet", "width": true,
      "height": null, "position": "top", "cornerRadius": "8", "shadow": "no", "level": "bottom", "language": 5,
      "theme": false, "shortcuts": [{"keys": "cmd+k"}, "cmd+j"], "design": 2.5, "ai": "medium", "menuBar": "timer",
      "preferences": {"id": "x"}, "provides": [{"name": "Timer.start"}], "example": 7
    })");

    EXPECT_EQ(manifest.name(), std::nullopt);
    EXPECT_EQ(manifest.kind(), "timer");
    EXPECT_EQ(manifest.category(), std::nullopt);
    EXPECT_EQ(manifest.summary(), std::nullopt);
    EXPECT_EQ(manifest.primary(), (AppManifest::Primary { std::nullopt, "Go" }));
    EXPECT_EQ(manifest.flow(), (std::vector<AppManifest::FlowStep> { { AppManifest::FlowStep::Kind::Input, "text" } }));
    EXPECT_EQ(manifest.window(), std::nullopt);
    EXPECT_EQ(manifest.width(), std::nullopt);
    EXPECT_EQ(manifest.height(), std::nullopt);
    EXPECT_EQ(manifest.position().mode, AppManifest::Position::Mode::Mouse);
    EXPECT_EQ(manifest.cornerRadius(), 12);
    EXPECT_TRUE(manifest.shadow());
    EXPECT_EQ(manifest.level(), AppManifest::Level::Top);
    EXPECT_EQ(manifest.language(), "en");
    EXPECT_EQ(manifest.theme(), "system");
    EXPECT_EQ(manifest.shortcuts(), std::nullopt) << "one entry that is not an object voids the list";
    EXPECT_EQ(manifest.design(), std::nullopt);
    EXPECT_EQ(manifest.ai(), AppManifest::AIStrength::Light);
    EXPECT_EQ(manifest.menuBar(), std::nullopt);
    EXPECT_EQ(manifest.preferences(), std::nullopt);
    ASSERT_EQ(manifest.provides()->size(), 1u);
    EXPECT_EQ(manifest.provides()->front().name, std::nullopt);
    EXPECT_EQ(manifest.example(), std::nullopt);
}

TEST(AppManifestTest, AnythingButAnObjectReadsAsAnEmptyManifest)
{
    // Nested past what a recursive walk of it survives.
    const std::string deep = "{\"name\": \"Deep\", \"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    for (const std::string text : { "", "[1, 2]", "\"app\"", "{\"name\": ", "null", deep.c_str() }) {
        SCOPED_TRACE(text.substr(0, 30));
        auto manifest = AppManifest::fromText(text);
        EXPECT_EQ(manifest.name(), std::nullopt);
        EXPECT_EQ(manifest.position().mode, AppManifest::Position::Mode::Mouse);
        EXPECT_EQ(manifest.text(), "{}");
    }
    test::ScopedTempHome home;
    EXPECT_EQ(AppManifest::read(home.path() / "no such app").text(), "{}");
}

TEST(AppManifestTest, SizesPositionsAndDesignValues)
{
    struct SizeCase {
        const char* json;
        std::optional<double> points; // of a reference of 1440
    } sizes[] = {
        { "320", 320 }, { "\"50%\"", 720 }, { "\" 12.5 % \"", 180 }, { "\"200px\"", 200 }, { "\"200PX\"", 200 },
        { "\"300\"", 300 }, { "\"wide\"", std::nullopt }, { "\"%\"", std::nullopt }, { "\"px\"", std::nullopt },
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.json);
        auto width = AppManifest::fromText(std::string("{\"width\": ") + c.json + "}").width();
        ASSERT_TRUE(width.has_value());
        EXPECT_EQ(width->points(1440), c.points);
    }

    EXPECT_EQ(AppManifest::fromText(R"({"position": "center"})").position().mode, AppManifest::Position::Mode::Center);
    EXPECT_EQ(AppManifest::fromText(R"({"position": "Center"})").position().mode, AppManifest::Position::Mode::Mouse);
    EXPECT_EQ(AppManifest::fromText(R"({"position": {}})").position().mode, AppManifest::Position::Mode::Edges);

    struct DesignCase {
        const char* json;
        std::optional<AppManifest::Design> design;
    } designs[] = {
        { "1", AppManifest::Design { false, 1 } }, { "\"2\"", AppManifest::Design { false, 2 } },
        { "\"latest\"", AppManifest::Design { true, 0 } }, { "\"+1\"", std::nullopt }, { "\"1.0\"", std::nullopt },
        { "1.5", std::nullopt }, { "true", std::nullopt }, { "\"\"", std::nullopt },
    };
    for (const auto& c : designs) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(AppManifest::fromText(std::string("{\"design\": ") + c.json + "}").design(), c.design);
    }
}

TEST(AppManifestTest, SavingWritesOnlyAChangeAndKeepsTheKeysAndTheirOrder)
{
    test::ScopedTempHome home;
    auto folder = home.path() / "app";
    fs::create_directories(folder);
    const std::string original = "{\"zeta\": 1, \"name\": \"Timer\", \"unknown\": {\"a\": [1]}}";
    test::writeFile(folder / "app.json", original);

    auto manifest = AppManifest::read(folder);
    auto saved = manifest.save(folder);
    ASSERT_TRUE(saved.has_value());
    EXPECT_FALSE(saved.value());
    EXPECT_EQ(core::readTextFile(folder / "app.json").value(), original) << "an unchanged manifest keeps its text";

    manifest.setCategory(AppManifest::Category::Automate);
    manifest.setExample("habit-tracker");
    saved = manifest.save(folder);
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved.value());
    EXPECT_EQ(core::readTextFile(folder / "app.json").value(),
        "{\n  \"zeta\": 1,\n  \"name\": \"Timer\",\n  \"unknown\": {\n    \"a\": [\n      1\n    ]\n  },\n"
        "  \"category\": \"automate\",\n  \"example\": \"habit-tracker\"\n}\n");
    EXPECT_FALSE(AppManifest::read(folder).save(folder).value());

    // A folder that still uses the older name keeps it.
    auto older = home.path() / "older";
    fs::create_directories(older);
    test::writeFile(older / "zelk.json", "{}");
    auto fromOlder = AppManifest::read(older);
    fromOlder.setExample("notes");
    EXPECT_TRUE(fromOlder.save(older).value());
    EXPECT_FALSE(fs::exists(older / "app.json"));
    EXPECT_EQ(AppManifest::read(older).example(), "notes");
}

TEST(AppManifestTest, RawValuesAndProvideNames)
{
    for (auto category : { AppManifest::Category::CopyAndWrite, AppManifest::Category::NotesAndVoice,
             AppManifest::Category::TimeAndFocus, AppManifest::Category::MacMyWay, AppManifest::Category::FilesAndMedia,
             AppManifest::Category::Automate, AppManifest::Category::HomeAndCare, AppManifest::Category::Other })
        EXPECT_EQ(AppManifest::categoryFromRawValue(AppManifest::rawValue(category)), category);
    EXPECT_EQ(AppManifest::rawValue(AppManifest::Category::MacMyWay), "mac_my_way");

    for (const char* name : { "timer.start", "a.b.c", "weather_2.now_temp" })
        EXPECT_TRUE(AppManifest::isValidProvideName(name)) << name;
    for (const char* name : { "timer", "Timer.start", "timer.", ".start", "timer..start", "2timer.start", "timer.st-art", "timer.start\n", "" })
        EXPECT_FALSE(AppManifest::isValidProvideName(name)) << name;
}

} // namespace

namespace {

TEST(AppManifestTest, OnlyARegularFileOfTheFolderWithinOneMebibyteIsRead)
{
    test::ScopedTempHome home;
    test::LogCapture log;
    auto folder = home.path() / "app";
    test::writeFile(home.path() / "elsewhere.json", R"({"name":"Elsewhere"})");
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> plant;
        const char* readName; // nullptr: refused and logged
    };
    const std::vector<Case> cases = {
        { "a plain file", [](const fs::path& file) { test::writeFile(file, R"({"name":"Plain"})"); }, "Plain" },
        { "just under the limit",
            [](const fs::path& file) {
                std::string text = R"({"name":"Big","pad":")";
                text += std::string(1024 * 1024 - text.size() - 2, 'x') + "\"}";
                test::writeFile(file, text);
            },
            "Big" },
        { "over the limit",
            [](const fs::path& file) { test::writeFile(file, R"({"name":"Huge","pad":")" + std::string(1024 * 1024, 'x') + "\"}"); },
            nullptr },
        { "a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, nullptr },
        { "a link out of the folder", [&](const fs::path& file) { fs::create_symlink(home.path() / "elsewhere.json", file); }, nullptr },
        { "a link to a device", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, nullptr },
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.plant(folder / "app.json");
        auto before = log.lines().size();
        auto read = std::async(std::launch::async, [&] { return AppManifest::read(folder); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        auto manifest = read.get();
        if (c.readName) {
            EXPECT_EQ(manifest.name(), c.readName) << c.name;
            EXPECT_EQ(log.lines().size(), before) << c.name;
        } else {
            EXPECT_FALSE(manifest.name().has_value()) << c.name;
            ASSERT_EQ(log.lines().size(), before + 1) << c.name;
            EXPECT_EQ(log.lines().back().rfind("The manifest is not read: " + (folder / "app.json").string(), 0), 0u)
                << log.lines().back();
        }
    }
}

} // namespace
