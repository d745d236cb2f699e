#include "builder/PlanDiagram.h"
#include "core/Resources.h"
#include "integration/DesktopFixture.h"
#include "integration/PageWindowFixture.h"
#include "platform/WebView.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The page around the diagram script: what the chat page gives it (post,
// icon, ICONS, the log, the input field, the Settings tiles) and a tiny
// renderer that calls take, hold and put as the chat's Markdown does.
constexpr const char* kHostPage = R"HTML(<!DOCTYPE html>
<html class="light"><head><meta charset="utf-8"><style>/*PRIMITIVES*/</style>
<style>body { margin: 0; } #log { width: 860px; } .msg { margin: 0 0 12px; }</style>
<!--PLAN-->
</head><body>
<div id="settings"><div id="s-flow" class="s-flow">tiles</div><div id="s-after">after</div></div>
<div id="log"></div>
<textarea id="input" placeholder="Reply"></textarea>
<script>
let ICONS = { check: '<path d="M20 6 9 17l-5-5"/>', x: '<path d="M18 6 6 18"/>' };
window.posted = [];
function post(action, fields) { window.posted.push(Object.assign({ action }, fields || {})); }
function icon(name) { return ICONS[name] || ''; }
function escaped(text) { return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'); }
// Appends one reply to the log; answers the question that is left.
window.reply = (text, question) => {
  const found = planDiagram.take(text);
  let html, left = question || null;
  if (found) {
    left = planDiagram.hold(found.taken, left);
    html = planDiagram.put(found.text.split(/\n\s*\n/).filter((block) => block.trim())
      .map((block) => '<p>' + escaped(block.trim()) + '</p>').join(''), found.taken);
  } else html = '<pre>' + escaped(text) + '</pre>';
  const message = document.createElement('div');
  message.className = 'msg';
  message.innerHTML = html;
  document.getElementById('log').append(message);
  return left === undefined ? 'none' : left;
};
window.taken = () => { const list = window.posted; window.posted = []; return list; };
window.lastCard = () => [...document.querySelectorAll('#log .plan-card')].pop();
window.sheet = () => document.querySelector('.plan-sheet-back');
// The corner points of a drawn line: every M and L point and every arc's end.
window.pointsOf = (path) => {
  const d = path.getAttribute('d');
  const points = [];
  for (const [, command, args] of d.matchAll(/([MLA])([^MLA]*)/g)) {
    const n = args.trim().split(/[\s,]+/).map(Number);
    points.push({ x: n[n.length - 2], y: n[n.length - 1] });
  }
  return points;
};
window.boxesOf = (svg) => [...svg.querySelectorAll('foreignObject')].map((box) => ({ id: box.dataset.id,
  x: +box.getAttribute('x'), y: +box.getAttribute('y'), w: +box.getAttribute('width'), h: +box.getAttribute('height') }));
window.fence = (kind, value) => '```' + kind + '\n' + (typeof value === 'string' ? value : JSON.stringify(value)) + '\n```';
window.chain = (n, more) => Object.assign({ title: 'Chain', nodes: [...Array(n).keys()].map((i) => ({ id: 's' + i, name: 'Step ' + i, kind: 'step' })),
  edges: [...Array(n - 1).keys()].map((i) => ['s' + i, 's' + (i + 1)]) }, more || {});
</script>
</body></html>)HTML";

struct PlanDiagramPageTest : testing::Test, test::DesktopEnvironment {
    PlanDiagramPageTest()
        : DesktopEnvironment("app.zelkai.PlanDiagramPageTest", R"({"CFBundleIdentifier":"app.zelkai.PlanDiagramPageTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        host = std::make_unique<test::PageWindow>(platform.webViews(), platform::Rect { 60, 40, 900, 760 });
        std::string page = kHostPage;
        page.replace(page.find("/*PRIMITIVES*/"), 14, core::resource("pages/primitives.css").value_or(""));
        host->view().loadHTMLString(builder::planDiagramScript(page));
        ASSERT_TRUE(waitFor("typeof planDiagram === 'object' && typeof window.reply === 'function' && document.readyState === 'complete'", 30s))
            << "the page never loaded";
    }

    json run(const std::string& script) { return host->run(script); }
    bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = 10s) { return host->waitFor(expression, timeout); }

    // A picture of the page, kept in the folder ZELKAI_TEST_PICTURES names (if any) for a person to look at.
    void keepPicture(const std::string& name)
    {
        const char* folder = std::getenv("ZELKAI_TEST_PICTURES");
        if (!folder || !*folder)
            return;
        run("if (!window.sheet() && window.lastCard()) lastCard().scrollIntoView(); true");
        auto png = test::answerOf([&](test::Completion done) { host->view().snapshot(std::move(done)); });
        ASSERT_TRUE(png.has_value());
        if (png->has_value())
            test::writeFile(std::filesystem::path(folder) / (name + ".png"), png->value());
    }

    std::unique_ptr<test::PageWindow> host;
};

TEST_F(PlanDiagramPageTest, TakeKeepsOnlyPlansThatParseAndHoldKeepsTheAccessLines)
{
    struct Case {
        std::string text;
        json expected; // null when nothing is taken
    };
    const json oneStep = { { "nodes", json::array({ { { "id", "a" }, { "name", "Read" } } }) }, { "edges", json::array() } };
    const std::vector<Case> cases = {
        { "Intro\n```plan\n" + oneStep.dump() + "\n```\nAfter", { { "text", "Intro\n\n\nPLANDIAGRAM0\n\n\nAfter" }, { "taken", json::array({ oneStep }) } } },
        { "```draft  \n{\"piece\":\"home\",\"version\":\"2\",\"nodes\":[1]}\n```",
            { { "text", "\n\nPLANDIAGRAM0\n\n" },
                { "taken", json::array({ { { "piece", "home" }, { "version", "2" }, { "draft", true }, { "nodes", json::array() }, { "edges", json::array() } } }) } } },
        { "```plan\nnot json at all\n```", nullptr },
        { "```plan\n{\"nodes\":[],\"edges\":[]}\n```", nullptr },
        { "```plan\n{\"nodes\":[{\"id\":\"a\"}]}\n```", nullptr },
        { "```draft\n[1, 2]\n```", nullptr },
        { "```plan {\"nodes\":[{\"id\":\"a\"}],\"edges\":[]}```", nullptr },
        { "```plan\n" + oneStep.dump() + "\n```\n```plan\n{broken\n```\n```draft\n{}\n```",
            { { "text", "\n\nPLANDIAGRAM0\n\n\n```plan\n{broken\n```\n\n\nPLANDIAGRAM1\n\n" },
                { "taken", json::array({ oneStep, { { "draft", true }, { "nodes", json::array() }, { "edges", json::array() } } }) } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run("planDiagram.take(" + json(c.text).dump() + ") ?? null"), c.expected) << c.text;

    // Access lines go with the plan, never shell; any other question stays.
    EXPECT_EQ(run("(() => { const t = []; return [planDiagram.hold(t, { access: [{ kind: 'files', folder: 'desktop' }, { kind: 'shell' }] }) ?? 'dropped', t.access]; })()"),
        json({ "dropped", json::array({ { { "kind", "files" }, { "folder", "desktop" } } }) }));
    EXPECT_EQ(run("planDiagram.hold([], { text: 'Which?', options: [{ label: 'A' }] })"), json({ { "text", "Which?" }, { "options", { { { "label", "A" } } } } }));
}

TEST_F(PlanDiagramPageTest, AgentTextIsEscapedEverywhere)
{
    const std::string hostile = "<img src=x onerror=\"window.ran=1\">&\"";
    const std::string h = json(hostile).dump();
    run("reply(fence('plan', { title: " + h + ", nodes: [{ id: " + h + ", name: " + h + ", detail: " + h + ", needs: [" + h + "], uses: [{ name: " + h
        + ", icon: " + h + " }] }, { id: 'b', name: 'B' }], edges: [[" + h + ", 'b', " + h + "]] }), { access: [{ kind: " + h + " }] })");
    EXPECT_EQ(run("window.ran === undefined && !document.querySelector('img[src=x]')"), true);
    EXPECT_EQ(run("JSON.parse(lastCard().dataset.plan).title === " + h + " && JSON.parse(lastCard().dataset.access)[0].kind === " + h), true);
    EXPECT_EQ(run("[lastCard().querySelector('.plan-title').textContent, lastCard().querySelector('.plan-name').textContent, "
                  "lastCard().querySelector('.plan-label text').textContent]"),
        json({ hostile, hostile, hostile }));
    EXPECT_EQ(run("lastCard().querySelector('.plan-needs').textContent"), "Once built, it can use: " + hostile);
    run("planDiagram.open(JSON.parse(lastCard().dataset.plan)); document.querySelector('.plan-copy').click()");
    EXPECT_EQ(run("window.ran === undefined && !document.querySelector('img[src=x]')"), true);
    EXPECT_EQ(run("taken().filter((p) => p.action === 'planCapture').map((p) => p.html.includes('<img src=x'))"), json({ false }));
}

TEST_F(PlanDiagramPageTest, StepsAndEdgesAreLaidOutAsTheyConnect)
{
    // One step, and an edge to a missing step is dropped.
    run("reply(fence('plan', { nodes: [{ id: 'a', name: 'Only', icon: 'mail' }], edges: [['a', 'zz'], ['a', 'a']] }))");
    EXPECT_EQ(run("[lastCard().querySelectorAll('foreignObject').length, lastCard().querySelectorAll('path.plan-line').length,"
                  " lastCard().querySelectorAll('.plan-tile svg').length]"),
        json({ 1, 0, 1 }));

    // Long and narrow: top to bottom only when its scale beats left to right by more than 5 %.
    auto drawn = [&](int width) {
        run("document.getElementById('log').style.width = '" + std::to_string(width) + "px'; reply(fence('plan', chain(8)))");
        return run("(() => { const s = lastCard().querySelector('svg'); return [s.classList.contains('tb') ? 'tb' : 'lr',"
                   " ...s.getAttribute('viewBox').split(' ').slice(2).map(Number), lastCard().querySelector('.plan-canvas').clientWidth]; })()");
    };
    json wide = drawn(4000), narrow = drawn(420);
    ASSERT_EQ(wide[0], "lr");
    ASSERT_EQ(narrow[0], "tb");
    const double lrWidth = wide[1], lrHeight = wide[2], tbWidth = narrow[1], tbHeight = narrow[2];
    ASSERT_GT(tbHeight, 560.0);
    ASSERT_LT(lrHeight, 560.0);
    const double tbScale = 560.0 / tbHeight;
    for (double ratio : { 1.02, 1.04, 1.06, 1.1 }) {
        int canvas = int(lrWidth * tbScale / ratio + 24);
        ASSERT_GT(canvas - 24, tbWidth);
        json got = drawn(canvas);
        ASSERT_EQ(got[3], canvas) << run("(() => { const c = lastCard().querySelector('.plan-canvas'); return [c.offsetWidth, c.clientWidth, c.scrollHeight, c.clientHeight, c.innerHTML.slice(0, 200)]; })()");
        EXPECT_EQ(got[0], ratio > 1.05 ? "tb" : "lr") << ratio;
    }
    run("document.getElementById('log').style.width = ''");

    // A loop back runs outside every step, its label on the outer lane; one
    // from or to a step with another beside it goes round through the gaps.
    struct Loop {
        std::string name, plan;
        size_t back, forward;
    };
    const Loop loops[] = {
        { "simple",
            "{ nodes: [{ id: 'a', name: 'Wait', kind: 'trigger' }, { id: 'b', name: 'Check mail', kind: 'ai', uses: [{ name: 'Mail', icon: 'mail' }] },"
            " { id: 'c', name: 'Decide', kind: 'decide' }], edges: [['a', 'b'], ['b', 'c'], ['c', 'a', 'again'], ['c', 'b', 'retry']] }",
            2, 2 },
        { "crowded",
            "{ nodes: [{ id: 't', name: 'Every morning', kind: 'trigger', detail: 'at 8:00' }, { id: 'r', name: 'Read new mail', uses: [{ name: 'Inbox', service: 'Mail' }] },"
            " { id: 'd', name: 'Is it urgent?', kind: 'decide' }, { id: 'a', name: 'Summarise', kind: 'ai' }, { id: 'n', name: 'Notify me', kind: 'send' },"
            " { id: 's', name: 'Save digest', kind: 'save' }, { id: 'w', name: 'Show summary', kind: 'show' }],"
            " edges: [['t','r'],['r','d'],['d','n','yes'],['d','a','no'],['a','s'],['a','w'],['t','s'],['s','r','next day'],['n','w']] }",
            1, 8 },
    };
    for (const auto& loop : loops)
        for (std::string dir : { "lr", "tb" }) {
            const std::string what = loop.name + " " + dir;
            run("document.getElementById('log').style.width = '" + std::string(dir == "lr" ? "4000" : "380") + "px'");
            run("reply(fence('plan', " + loop.plan + "))");
            json got = run("(() => { const svg = lastCard().querySelector('svg'); const boxes = boxesOf(svg);"
                           "return { dir: svg.classList.contains('tb') ? 'tb' : 'lr', boxes, view: svg.getAttribute('viewBox').split(' ').map(Number),"
                           "  back: [...svg.querySelectorAll('path.plan-back')].map(pointsOf),"
                           "  forward: [...svg.querySelectorAll('path.plan-line:not(.plan-back)')].map((p) => ({ from: p.dataset.from, to: p.dataset.to, points: pointsOf(p) })),"
                           "  labels: [...svg.querySelectorAll('g.plan-label.plan-back rect')].map((r) => ({ x: +r.getAttribute('x'), y: +r.getAttribute('y'),"
                           "    w: +r.getAttribute('width'), h: +r.getAttribute('height') })) }; })()");
            ASSERT_EQ(got["dir"], dir) << what;
            ASSERT_EQ(got["back"].size(), loop.back) << what << got.dump();
            ASSERT_EQ(got["forward"].size(), loop.forward) << what;
            ASSERT_EQ(got["labels"].size(), loop.back) << what;
            const bool tb = dir == "tb";
            auto at = [](const json& o, const char* k) { return o[k].get<double>(); };
            double outer = 0;
            for (const auto& box : got["boxes"])
                outer = std::max(outer, tb ? at(box, "x") + at(box, "w") : at(box, "y") + at(box, "h"));
            // No run of a line passes through a step: its card, or left to right
            // its tile and the words under it (lines leave and reach the tile's sides).
            // A line may turn beside the words of the steps it joins.
            auto crossesAStep = [&](const json& line, const std::set<std::string>& joined = {}) {
                std::vector<std::array<double, 4>> solid;
                for (const auto& box : got["boxes"]) {
                    if (tb)
                        solid.push_back({ at(box, "x"), at(box, "y"), at(box, "w"), at(box, "h") });
                    else {
                        solid.push_back({ at(box, "x") + 76 - 23, at(box, "y"), 46, 46 });
                        if (!joined.contains(box["id"]))
                            solid.push_back({ at(box, "x"), at(box, "y") + 46, at(box, "w"), at(box, "h") - 46 });
                    }
                }
                for (size_t i = 1; i < line.size(); ++i) {
                    double x1 = std::min(at(line[i - 1], "x"), at(line[i], "x")), x2 = std::max(at(line[i - 1], "x"), at(line[i], "x"));
                    double y1 = std::min(at(line[i - 1], "y"), at(line[i], "y")), y2 = std::max(at(line[i - 1], "y"), at(line[i], "y"));
                    for (const auto& [x, y, w, h] : solid)
                        if (x2 > x + 0.5 && x1 < x + w - 0.5 && y2 > y + 0.5 && y1 < y + h - 0.5)
                            return true;
                }
                return false;
            };
            std::vector<double> lanes;
            for (const auto& line : got["back"]) {
                EXPECT_FALSE(crossesAStep(line)) << what << " " << line.dump() << "\n" << got["boxes"].dump();
                // The outermost run is the lane: beyond every step, within the drawing.
                double lane = 0;
                for (const auto& point : line)
                    lane = std::max(lane, at(point, tb ? "x" : "y"));
                EXPECT_LT(lane, (tb ? got["view"][2] : got["view"][3]).get<double>()) << what;
                lanes.push_back(lane);
            }
            std::sort(lanes.begin(), lanes.end());
            for (size_t k = 0; k < lanes.size(); ++k)
                EXPECT_NEAR(lanes[k], outer + 22 + 16 * k, 0.02) << what;
            for (const auto& label : got["labels"]) {
                double middle = tb ? at(label, "x") + at(label, "w") / 2 : at(label, "y") + at(label, "h") / 2;
                EXPECT_TRUE(std::any_of(lanes.begin(), lanes.end(), [&](double lane) { return std::abs(middle - lane) < 0.02; })) << what << " " << label.dump();
            }
            // Forward lines stop 8 short of a step and cross none.
            for (const auto& edge : got["forward"]) {
                const auto& line = edge["points"];
                const auto& last = line.back();
                bool reaches = false;
                for (const auto& box : got["boxes"])
                    reaches = reaches || (tb ? std::abs(at(last, "y") + 8 - at(box, "y")) < 0.02 : std::abs(at(last, "x") + 8 - (at(box, "x") + 152 / 2.0 - 23)) < 0.02);
                EXPECT_TRUE(reaches) << what << " " << line.dump();
                EXPECT_FALSE(crossesAStep(line, { edge["from"], edge["to"] })) << what << " " << edge.dump() << "\n" << got["boxes"].dump();
            }
            keepPicture("loop-" + loop.name + "-" + dir);
        }
}

TEST_F(PlanDiagramPageTest, BuildItAnswersWithThePlansAccessOnTheNewestCardOnly)
{
    run("reply(fence('plan', { title: 'Mail digest', nodes: [{ id: 'a', name: 'Fetch', needs: ['internet', 'files'] }, { id: 'b', name: 'Sum up', needs: ['ai', 'shell'] }],"
        " edges: [['a', 'b']] }), { access: [{ kind: 'files', folder: 'desktop', piece: 'digest', reason: 'to read' }, { kind: 'shell', reason: 'all' }] })");
    EXPECT_EQ(run("lastCard().querySelector('.plan-needs').textContent"), "Once built, it can use: Internet, Files, AI, Full access");
    run("lastCard().querySelector('.plan-build').click()");
    EXPECT_EQ(run("taken().filter((p) => p.action === 'access')"),
        json::array({ { { "action", "access" }, { "allow", true }, { "kinds", { "files", "internet", "ai" } },
            { "items", json::array({ { { "kind", "files" }, { "folder", "desktop" }, { "piece", "digest" } }, { { "kind", "internet" } }, { { "kind", "ai" } } }) },
            { "answer", "Build it" } } }));

    // A draft adds its piece and version; one without them asks for the empty ones.
    run("reply(fence('draft', { piece: 'home', version: '3', needs: ['camera'] }))");
    run("lastCard().querySelector('.plan-build').click()");
    EXPECT_EQ(run("taken()"), json::array({ { { "action", "planDraft" }, { "piece", "home" }, { "version", "3" } },
                                  { { "action", "access" }, { "allow", true }, { "kinds", { "camera" } }, { "items", json::array({ { { "kind", "camera" } } }) },
                                      { "answer", "Build it" }, { "draft", "home" }, { "draftVersion", "3" } } }));
    EXPECT_EQ(run("lastCard().querySelector('.plan-canvas').textContent"), "Drawing the draft…");
    run("reply(fence('draft', {}))");
    EXPECT_EQ(run("taken()"), json::array({ { { "action", "planDraft" }, { "piece", "" }, { "version", "" } } }));
    run("planDiagram.draft({ piece: '', version: '', image: null, width: 0, height: 0 })");
    EXPECT_EQ(run("lastCard().querySelector('.plan-canvas').textContent"), "The draft isn’t there anymore.");
    run("planDiagram.draft({ piece: 'home', version: '3', image: 'data:image/png;base64,iVBORw0KGgo=', width: 2000, height: 1000 })");
    EXPECT_EQ(run("(() => { const img = document.querySelectorAll('#log .plan-card')[1].querySelector('img.plan-draft-picture');"
                  "return [+img.getAttribute('width'), +img.getAttribute('height')]; })()"),
        json({ 836, 418 }));

    // "Change something" asks in the input field.
    run("lastCard().querySelector('.plan-change').click()");
    EXPECT_EQ(run("[document.activeElement.id, input.placeholder]"), json({ "input", "What would you change in the draft?" }));

    // Only the newest card, while its message is last, has the two buttons.
    auto shown = [&] { return run("[...document.querySelectorAll('#log .plan-card')].map((c) => [...c.querySelectorAll('.plan-change, .plan-build')].filter((b) => !b.hidden && b.offsetWidth > 0).length)"); };
    EXPECT_EQ(shown(), json({ 0, 0, 2 }));
    run("reply('Sure, anything else?')");
    EXPECT_EQ(shown(), json({ 0, 0, 0 }));
    run("document.querySelector('#log').lastElementChild.remove()");
    EXPECT_EQ(shown(), json({ 0, 0, 2 }));
    run("reply(fence('plan', Object.assign(chain(2), { agreed: true })))");
    EXPECT_EQ(run("[lastCard().querySelectorAll('.plan-build, .plan-change').length, lastCard().querySelector('.plan-agreed').textContent]"), json({ 0, "Building it" }));

    // An older card still opens large.
    run("document.querySelectorAll('#log .plan-card')[0].querySelector('.plan-open').click()");
    EXPECT_EQ(run("[sheet().querySelector('.plan-sheet-title').textContent, sheet().querySelector('.plan-sheet-sub').textContent]"), json({ "Mail digest", "App · 2 steps" }));
}

TEST_F(PlanDiagramPageTest, TheSheetZoomsWithinItsBoundsAndSharesItsPicture)
{
    run("reply(fence('plan', chain(3, { title: 'Morning', kind: 'automation' })))");
    run("lastCard().querySelector('.plan-canvas').click()");
    ASSERT_EQ(run("!!sheet()"), true);
    EXPECT_EQ(run("sheet().querySelector('.plan-sheet-sub').textContent"), "Automation · 3 steps");
    auto zoom = [&] { return run("parseInt(sheet().querySelector('.plan-zoom').textContent)").get<int>(); };
    auto zoomValue = [&] { return run("getComputedStyle(sheet().querySelector('.plan-stage')).transform.match(/[-\\d.e]+/g).map(Number)")[0].get<double>(); };
    auto transform = [&] { return run("getComputedStyle(sheet().querySelector('.plan-stage')).transform.match(/[-\\d.e]+/g).map(Number)"); };
    EXPECT_LE(zoom(), 140);
    EXPECT_GE(zoom(), 25);
    for (int i = 0; i < 12; ++i)
        run("sheet().querySelector('.plan-in').click()");
    EXPECT_EQ(zoom(), 400);
    for (int i = 0; i < 16; ++i)
        run("sheet().querySelector('.plan-out').click()");
    EXPECT_EQ(zoom(), 25);
    run("sheet().querySelector('.plan-fit').click()");
    const double fitted = zoomValue();
    EXPECT_LE(fitted, 1.4);
    EXPECT_GE(fitted, 0.25);

    // A control wheel (a touchpad pinch) zooms about the pointer: that point stays put.
    json before = transform();
    run("(() => { const c = sheet().querySelector('.plan-sheet-canvas').getBoundingClientRect();"
        "sheet().querySelector('.plan-sheet-canvas').dispatchEvent(new WheelEvent('wheel', { deltaY: -50, ctrlKey: true, clientX: c.left + 100, clientY: c.top + 80,"
        " bubbles: true, cancelable: true })); })()");
    json after = transform();
    const double factor = std::exp(0.5);
    EXPECT_NEAR(after[0].get<double>(), std::min(4.0, before[0].get<double>() * factor), 0.001);
    const double scale = after[0].get<double>() / before[0].get<double>();
    EXPECT_NEAR(after[4].get<double>(), 100 - (100 - before[4].get<double>()) * scale, 0.01);
    EXPECT_NEAR(after[5].get<double>(), 80 - (80 - before[5].get<double>()) * scale, 0.01);
    // A plain wheel moves; keys zoom and fit.
    run("sheet().querySelector('.plan-sheet-canvas').dispatchEvent(new WheelEvent('wheel', { deltaX: 10, deltaY: 30, bubbles: true, cancelable: true }))");
    json moved = transform();
    EXPECT_NEAR(moved[4].get<double>(), after[4].get<double>() - 10, 0.01);
    EXPECT_NEAR(moved[5].get<double>(), after[5].get<double>() - 30, 0.01);
    run("document.dispatchEvent(new KeyboardEvent('keydown', { key: '0', ctrlKey: true, bubbles: true }))");
    EXPECT_NEAR(zoomValue(), fitted, 0.0001);
    run("document.dispatchEvent(new KeyboardEvent('keydown', { key: '=', ctrlKey: true, bubbles: true }))");
    EXPECT_NEAR(zoomValue(), fitted * 1.25, 0.0001);
    keepPicture("sheet");

    // The picture to share, and the button that says it went.
    run("sheet().querySelector('.plan-copy').click()");
    json capture = run("taken().filter((p) => p.action === 'planCapture')");
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture[0]["how"], "copy");
    EXPECT_EQ(capture[0]["title"], "Morning");
    const std::string html = capture[0]["html"];
    EXPECT_EQ(html.rfind("<div class=\"plan-shot\">", 0), 0u) << html.substr(0, 80);
    EXPECT_NE(html.find("Made with <b>ZelkAI</b>"), std::string::npos);
    EXPECT_NE(html.find("<b>Morning</b><span>3 steps</span>"), std::string::npos);
    run("planDiagram.captured({ how: 'copy' })");
    EXPECT_EQ(run("sheet().querySelector('.plan-copy').textContent"), "Copied");
    EXPECT_EQ(run("sheet().querySelector('.plan-save').textContent"), "Save image…");
    EXPECT_TRUE(waitFor("sheet().querySelector('.plan-copy').textContent === 'Copy image'", 5s));
    run("sheet().querySelector('.plan-save').click()");
    EXPECT_EQ(run("taken().map((p) => [p.action, p.how])"), json::array({ json::array({ "planCapture", "save" }) }));

    // Escape closes; so does a click beside the panel.
    run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    EXPECT_EQ(run("!!sheet()"), false);
    run("planDiagram.open(chain(2))");
    run("sheet().click()");
    EXPECT_EQ(run("!!sheet()"), false);
    run("planDiagram.open({ draft: true, nodes: [], edges: [], title: 'Look' })");
    EXPECT_EQ(run("[sheet().querySelector('.plan-sheet-sub').textContent, sheet().querySelector('.plan-copy').hidden, sheet().querySelector('.plan-save').hidden]"),
        json({ "Draft · how it will look, nothing is built yet", true, true }));
}

TEST_F(PlanDiagramPageTest, IconsAreAskedOnceAndRedrawTheCards)
{
    const std::string plan = "{ nodes: [{ id: 'a', name: 'Read', icon: 'rocket', app: 'org.example.Mail', uses: [{ name: 'Inbox', service: 'Post' }, "
                             "{ name: 'Notes', icon: 'check' }] }, { id: 'b', name: 'Send', icon: 'mail' }], edges: [['a', 'b']] }";
    run("reply(fence('plan', " + plan + "))");
    // "mail" came with the page, "check" is the page's own.
    EXPECT_EQ(run("taken()"), json::array({ { { "action", "planIcons" }, { "icons", { "rocket", "plug" } }, { "apps", { "org.example.Mail" } }, { "services", { "Post" } } } }));
    EXPECT_EQ(run("[...lastCard().querySelectorAll('.plan-tile')].map((t) => t.querySelectorAll('svg').length)"), json({ 0, 1 }));

    run("planDiagram.icons({ icons: { rocket: '<circle cx=\"12\" cy=\"12\" r=\"3\"/>' }, apps: { 'org.example.Mail': null }, services: { Post: null } })");
    EXPECT_EQ(run("[...lastCard().querySelectorAll('.plan-tile')].map((t) => t.innerHTML.includes('r=\"3\"'))"), json({ true, false }));

    // The next diagram asks again only for the service that had no icon yet.
    run("reply(fence('plan', " + plan + "))");
    EXPECT_EQ(run("taken()"), json::array({ { { "action", "planIcons" }, { "icons", json::array() }, { "apps", json::array() }, { "services", { "Post" } } } }));
    run("planDiagram.icons({ icons: {}, apps: {}, services: { Post: 'data:image/png;base64,AAAA' } })");
    EXPECT_EQ(run("document.querySelectorAll('#log .plan-use img[src=\"data:image/png;base64,AAAA\"]').length"), 2);
    run("reply(fence('plan', " + plan + "))");
    EXPECT_EQ(run("taken()"), json::array());

    // An app icon that arrives takes the tile's place.
    run("reply(fence('plan', { nodes: [{ id: 'x', name: 'Open', app: 'org.example.Files' }], edges: [] }))");
    EXPECT_EQ(run("taken()[0].apps"), json({ "org.example.Files" }));
    run("planDiagram.icons({ apps: { 'org.example.Files': 'data:image/png;base64,BBBB' } })");
    EXPECT_EQ(run("lastCard().querySelector('.plan-tile.app img').getAttribute('src')"), "data:image/png;base64,BBBB");
}

TEST_F(PlanDiagramPageTest, SettingsShowsSeeDiagramForAStoredPlan)
{
    run("planDiagram.settings(chain(2, { title: 'Stored' }))");
    EXPECT_EQ(run("[document.getElementById('s-flow').hidden, document.getElementById('s-flow').nextElementSibling.id,"
                  " document.getElementById('s-plan').hidden, document.getElementById('s-plan').textContent]"),
        json({ true, "s-plan", false, "See diagram" }));
    run("document.querySelector('#s-plan button').click()");
    EXPECT_EQ(run("sheet().querySelector('.plan-sheet-title').textContent"), "Stored");
    run("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
    run("planDiagram.settings(null)");
    EXPECT_EQ(run("[document.getElementById('s-plan').hidden, document.querySelectorAll('#s-plan').length]"), json({ true, 1 }));
}

} // namespace
