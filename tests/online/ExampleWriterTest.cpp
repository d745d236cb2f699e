#include "online/ExampleWriter.h"

#include "support/CatalogSigner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readAll;
using test::writeAll;

std::string sortedByJq(const fs::path& file)
{
    std::string output;
    auto command = "jq -S . '" + file.string() + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, count);
        pclose(pipe);
    }
    return output;
}

TEST(ExampleWriter, WritesFilledFilesAndCompletesTheManifest)
{
    using Check = std::function<void(const fs::path& folder)>;
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::optional<std::string> manifestBefore;
        Check check;
    } cases[] = {
        { "placeholders", { { "index.html", "{{brand}} {{brand}} {{api}} {{scheme}}: {{ brand }} {{Brand}}" } }, std::nullopt,
            [](const fs::path& folder) { EXPECT_EQ(readAll(folder / "index.html"), "ZelkAI ZelkAI zelk zelkai: {{ brand }} {{Brand}}"); } },
        { "nested folders", { { "features/timer/feature.json", "{}" } }, std::nullopt,
            [](const fs::path& folder) { EXPECT_EQ(readAll(folder / "features/timer/feature.json"), "{}"); } },
        { "paths that leave the folder", { { "../x", "out" }, { "/tmp/zelkai-writer-absolute", "out" }, { "a/../b", "in" }, { "ok.txt", "in" } },
            std::nullopt,
            [](const fs::path& folder) {
                EXPECT_FALSE(fs::exists(folder.parent_path() / "x"));
                EXPECT_FALSE(fs::exists("/tmp/zelkai-writer-absolute"));
                EXPECT_FALSE(fs::exists(folder / "b"));
                EXPECT_EQ(readAll(folder / "ok.txt"), "in");
            } },
        { "the example's own manifest", { { "app.json", R"({"name":"{{brand}} Timer","window":"popup","example":"older"})" } },
            R"({"name":"replaced"})",
            [](const fs::path& folder) {
                EXPECT_EQ(json::parse(readAll(folder / "app.json")),
                    json({ { "name", "ZelkAI Timer" }, { "window", "popup" }, { "example", "timer" }, { "kind", "Timer" },
                        { "category", "time_and_focus" } }));
            } },
        { "other keys stay", {}, R"({"name":"Mine","width":300,"kind":"Old"})",
            [](const fs::path& folder) {
                EXPECT_EQ(json::parse(readAll(folder / "app.json")),
                    json({ { "name", "Mine" }, { "width", 300 }, { "example", "timer" }, { "kind", "Timer" }, { "category", "time_and_focus" } }));
            } },
        { "a damaged manifest", {}, "{not json",
            [](const fs::path& folder) {
                EXPECT_EQ(json::parse(readAll(folder / "app.json")),
                    json({ { "example", "timer" }, { "kind", "Timer" }, { "category", "time_and_focus" } }));
            } },
        { "indented with sorted keys", { { "app.json", R"({"zeta":1,"alpha":{"b":[1,2],"a":"x"}})" } }, std::nullopt,
            [](const fs::path& folder) {
                auto written = readAll(folder / "app.json");
                EXPECT_EQ(written, sortedByJq(folder / "app.json"));
                EXPECT_NE(written.find("\n  \"alpha\": {"), std::string::npos) << written;
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment t;
        auto folder = t.home.home() / "experiences" / "timer";
        if (c.manifestBefore) {
            fs::create_directories(folder);
            writeAll(folder / "app.json", *c.manifestBefore);
            writeAll(folder / "ok.txt", "old");
        }
        online::Examples::Example example { .id = "timer", .kind = "Timer", .category = "time_and_focus", .files = c.files };
        online::writeExampleFiles(example, folder);
        c.check(folder);
    }
}

} // namespace
