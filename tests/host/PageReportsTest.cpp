#include "host/PageReports.h"

#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using platform::Rect;

TEST(OverlayCropArea, StaysInsideThePanelAroundThePointer)
{
    // A 1000 × 800 panel whose bottom-left corner is at (100, 50); pointers
    // are given from the panel's top-left corner.
    const Rect panel { 100, 50, 1000, 800 };
    struct Case {
        platform::Point inPanel;
        Rect panel;
        platform::Point corner;
    };
    const Case cases[] = {
        { { 50, 40 }, panel, { 0, 0 } },
        { { 990, 790 }, panel, { 600, 500 } },
        { { 500, 400 }, panel, { 300, 250 } },
        { { 500.6, 399.5 }, panel, { 301, 250 } },
        { { 150, 100 }, { 100, 50, 300, 200 }, { 0, 0 } },
    };
    for (const auto& c : cases) {
        platform::Point pointer { c.panel.x + c.inPanel.x, c.panel.y + c.panel.height - c.inPanel.y };
        EXPECT_EQ(host::overlayCropArea(pointer, c.panel), (Rect { c.corner.x, c.corner.y, 400, 300 }))
            << c.inPanel.x << ", " << c.inPanel.y;
    }
}

TEST(ScreenGeometry, FramesCountFromTheTopOfTheVisibleAreaInWholePoints)
{
    const Rect visible { 0, 40, 1920, 1000 }; // a dock 40 high at the bottom
    EXPECT_EQ(host::frameInVisibleArea({ 100.7, 500.2, 400.9, 300.5 }, visible),
        (nlohmann::json { { "x", 100 }, { "y", 239 }, { "width", 400 }, { "height", 300 } }));
    // Truncated toward zero, also left of and above the area.
    EXPECT_EQ(host::frameInVisibleArea({ -10.6, 900, 50, 145.5 }, visible),
        (nlohmann::json { { "x", -10 }, { "y", -5 }, { "width", 50 }, { "height", 145 } }));

    EXPECT_EQ(host::screenGeometry(std::nullopt, Rect { 0, 0, 10, 10 }, std::nullopt, host::PreviewSide::Left), nlohmann::json::object());
    EXPECT_EQ(host::screenGeometry(visible, std::nullopt, std::nullopt, host::PreviewSide::Left),
        (nlohmann::json { { "width", 1920 }, { "height", 1000 } }));
    auto shown = host::screenGeometry(visible, Rect { 0, 640, 300, 400 }, Rect { 300, 740, 200, 300 }, host::PreviewSide::Below);
    EXPECT_EQ(shown["window"], (nlohmann::json { { "x", 0 }, { "y", 0 }, { "width", 300 }, { "height", 400 } }));
    EXPECT_EQ(shown["preview"]["x"], 300);
    EXPECT_EQ(shown["previewSide"], "below");
}

TEST(WorkOverlay, PlacesTheDimOnThePagesSurfaceAndThePillInItsMiddle)
{
    struct Case {
        const char* name;
        std::string answer;
        double textWidth;
        host::WorkOverlayPlacement placement;
    };
    const Case cases[] = {
        { "card", R"J({"x":20,"y":40,"width":300,"height":200,"radius":12})J", 99.2,
            { { 20, 40, 300, 200 }, 12, { 96, 126, 148, 28 } } },
        { "long label", R"J({"x":20,"y":40,"width":300,"height":200})J", 2000,
            { { 20, 40, 300, 200 }, 10, { 28, 126, 284, 28 } } },
        { "round box", R"J({"x":0,"y":0,"width":300,"height":120,"radius":100})J", 100,
            { { 0, 0, 300, 120 }, 60, { 76, 46, 148, 28 } } },
        { "clipped", R"J({"x":-20,"y":300,"width":200,"height":200})J", 100,
            { { 0, 300, 180, 100 }, 10, { 16, 336, 148, 28 } } },
        { "too small", R"J({"x":20,"y":40,"width":40,"height":100,"radius":3})J", 100,
            { { 0, 0, 500, 400 }, 10, { 176, 186, 148, 28 } } },
        { "outside", R"J({"x":600,"y":40,"width":100,"height":100,"radius":3})J", 100,
            { { 0, 0, 500, 400 }, 10, { 176, 186, 148, 28 } } },
        { "painted body", "null", 100, { { 0, 0, 500, 400 }, 10, { 176, 186, 148, 28 } } },
        { "not numbers", R"J({"width":"300","height":200})J", 100, { { 0, 0, 500, 400 }, 10, { 176, 186, 148, 28 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::placeWorkOverlay(c.answer, 500, 400, 10, c.textWidth), c.placement) << c.name;

    // A script error dims the whole window; a pill never gets narrower than 40.
    EXPECT_EQ(host::placeWorkOverlay(core::Error("boom"), 500, 400, 0, 10).dim, (Rect { 0, 0, 500, 400 }));
    EXPECT_EQ(host::placeWorkOverlay(core::Error("boom"), 50, 30, 0, 300).pill, (Rect { 5, 1, 40, 28 }));

    EXPECT_EQ(host::workOverlayText(false, "Adding a list"), "Claude is still working on this app  \u00B7  Adding a list");
    EXPECT_EQ(host::workOverlayText(true, "x"), "Claude is testing a change  \u00B7  x");
}

TEST(DesignProbe, ReadsWarningsAndNamesTheSVGsThePageDrew)
{
    const std::set<std::string> icons { "M1 1h2", "M5 5v5" };
    EXPECT_FALSE(host::readDesignProbe(core::Error("no page"), icons));
    EXPECT_FALSE(host::readDesignProbe(std::string("[1]"), icons));

    auto none = host::readDesignProbe(std::string(R"J({"warnings":["a (b)"],"svgs":[{"el":"i > svg","d":["M1 1h2","M5 5v5"]}]})J"), icons);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, (std::vector<std::string> { "a (b)" }));

    auto drawn = host::readDesignProbe(std::string(R"J({"warnings":"not a list","svgs":[
        {"el":"span.z > svg","d":["M1 1h2","M9 9"]},
        {"el":"div > svg","d":[]},
        {"el":"b > svg"},
        {"el":"a > svg","d":["M7 7"]},
        {"el":"a > svg","d":["M8 8"]},
        {"el":"i > svg","d":["M1 1h2"]},
        {"d":["M0"]}]})J"), icons);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(*drawn, (std::vector<std::string> {
        "SVG drawn by the page instead of an icon from .support/icons (a > svg, b > svg, div > svg)" }));

    // Without an icon set every drawing is the page's.
    EXPECT_TRUE(host::isPageDrawnSVG(nlohmann::json { { "d", { "M1 1h2" } } }, {}));
    EXPECT_FALSE(host::isPageDrawnSVG(nlohmann::json { { "d", { "M1 1h2" } } }, icons));
}

TEST(BlankIcons, NameIconsLeftAsFilesAndMissingPictures)
{
    test::ScopedTempHome folder;
    test::writeFile(folder.path() / "img" / "here.png", "png");
    auto fileOf = [&](const std::string& url) -> std::optional<std::filesystem::path> {
        const std::string origin = "app://x/";
        if (url.rfind(origin, 0) != 0)
            return std::nullopt;
        return folder.path() / url.substr(origin.size());
    };
    nlohmann::json entries = { "icon:.support/icons/a.svg", "app://x/img/logo.png", "app://x/img/here.png",
        "https://example.com/far.png", "icon:b.svg", "icon:c.svg", "icon:d.svg", "icon:e.svg" };
    auto warnings = host::blankIconWarnings(entries.dump(), "app://x/index.html", fileOf);
    EXPECT_EQ(warnings, (std::vector<std::string> {
        "Icon shown blank (no such icon): .support/icons/a.svg, b.svg, c.svg, d.svg. Use a name from "
        ".support/icons/INDEX.txt as `.support/icons/<name>.svg`",
        "Picture shown blank (no such file): img/logo.png" }));

    // A page outside the folder names missing pictures by their file name alone.
    EXPECT_EQ(host::blankIconWarnings(std::string(R"J(["app://x/img/logo.png"])J"), "", fileOf),
        (std::vector<std::string> { "Picture shown blank (no such file): logo.png" }));
    EXPECT_TRUE(host::blankIconWarnings(std::string(R"J(["icon:a", 3])J"), "app://x/index.html", fileOf).empty());
    EXPECT_TRUE(host::blankIconWarnings(core::Error("failed"), "app://x/index.html", fileOf).empty());
}

TEST(StateReport, IsCompactJSONWithSortedKeys)
{
    host::StateReport report;
    report.loaded = true;
    report.errors = { "TypeError: x" };
    report.actions = { "notify: Hi" };
    report.windowOpen = true;
    report.screen = { { "width", 800 }, { "height", 600 } };
    report.features = nlohmann::json::array({ { { "id", "list" } }, { { "id", 4 } }, { { "name", "x" } }, "odd" });
    EXPECT_EQ(host::stateReportText(report),
        R"J({"actions":["notify: Hi"],"design":["ok"],"errors":["TypeError: x"],"features":["list"],"loaded":true,)J"
        R"J("overlay":"no overlay.html","previewOpen":false,"screen":{"height":600,"width":800},"windowOpen":true})J");

    report.hasOverlay = true;
    report.design = { "radius outside the scale (4/6/8/12/14/18, or a design.css radius) (div)" };
    auto read = nlohmann::json::parse(host::stateReportText(report));
    EXPECT_EQ(read["overlay"], "overlay.html loaded");
    EXPECT_EQ(read["design"], nlohmann::json(report.design));

    report.errors = { std::string("\xff\xfe") }; // not UTF-8
    EXPECT_EQ(host::stateReportText(report), "{}");
}

} // namespace
