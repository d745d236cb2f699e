#include "core/Base64.h"
#include "integration/DesktopFixture.h"
#include "integration/PageWindowFixture.h"
#include "mainwindow/ChatPage.h"
#include "platform/WebView.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Counts the page's running intervals.
constexpr const char* kIntervalWatch = R"JS(
(() => {
  const live = new Set();
  const set = window.setInterval, clear = window.clearInterval;
  window.setInterval = function (...args) { const id = set.apply(this, args); live.add(id); return id; };
  window.clearInterval = function (id) { live.delete(id); return clear.call(this, id); };
  window.__intervals = () => live.size;
})();
)JS";

// Page helpers for the cases: pictures as files, keys, and the markup of the last message.
constexpr const char* kCaseHelpers = R"JS(
window.picture = (n) => new File([Uint8Array.from(atob(window.pictureBase64), (c) => c.charCodeAt(0))], 'p' + n + '.png', { type: 'image/png' });
window.press = (target, key, more) => target.dispatchEvent(new KeyboardEvent('keydown', Object.assign({ key, bubbles: true, cancelable: true }, more || {})));
window.lastMessage = () => [...document.querySelectorAll('#log > .msg')].pop();
true
)JS";

// The chat page as the main window fills it, in a real web view, with a
// recording "personalize" handler.
struct ChatPageTest : testing::Test, test::DesktopEnvironment {
    ChatPageTest()
        : DesktopEnvironment("app.zelkai.ChatPageTest", R"({"CFBundleIdentifier":"app.zelkai.ChatPageTest","CFBundleDisplayName":"ZelkAI",)"
                                                      R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        page = std::make_unique<test::PageWindow>(platform.webViews(), platform::Rect { 80, 60, 900, 760 }, "personalize");
        page->view().addUserScript({ kIntervalWatch, platform::InjectionFrames::MainFrameOnly });
        page->view().loadHTMLString(mainwindow::chatPageHTML(false));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return page->hasPosted(); }, 30s)) << "the page never posted";
        ASSERT_EQ(taken(), json::array({ { { "action", "loaded" } } }));
        run("window.pictureBase64 = " + json(core::encodeBase64(test::encodedPicture(4, 3, 0x3366ccff))).dump());
        run(kCaseHelpers);
    }

    json run(const std::string& script) { return page->run(script); }
    json taken() { return page->taken(); }
    bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = 10s) { return page->waitFor(expression, timeout); }

    std::unique_ptr<test::PageWindow> page;
};

TEST_F(ChatPageTest, RepliesAreDrawnFromTheirOwnSmallGrammar)
{
    struct Case {
        std::string text;
        std::string html;
        json question = nullptr;
        json missing = json::array();
    };
    const std::string table = R"(<div class="table"><table><thead><tr><th class="al-center">a</th><th class="al-right">b</th><th>c</th></tr></thead>)"
                        R"(<tbody><tr><td class="al-center">1</td><td class="al-right"><b>2</b></td><td>3</td></tr></tbody></table></div>)";
    std::vector<Case> cases = {
        { "Hello\nthere\n\n\n**Bold** and `code`", "<p>Hello<br>there</p><p><b>Bold</b> and <code>code</code></p>" },
        { "Which one?\nQUESTION: Which colour?", "<p>Which one?</p><p>Which colour?</p>" },
        { "QUESTION: Which colour?\nOPTION: Blue — calm — and cool\nOPTION: Red", "",
            { { "text", "Which colour?" },
                { "options", json::array({ { { "label", "Blue" }, { "detail", "calm — and cool" } }, { { "label", "Red" }, { "detail", "" } } }) } } },
        { "OPTION: Red", "<p>OPTION: Red</p>" },
        { "ACCESS: files(desktop) @notes — to read your notes\n  ACCESS: files(desktop) @notes: again\nACCESS: files(desktop) — no piece\nINTERNET: the weather", "",
            { { "access", json::array({
                              { { "kind", "files" }, { "folder", "desktop" }, { "piece", "notes" }, { "reason", "to read your notes" } },
                              { { "kind", "files" }, { "folder", "desktop" }, { "piece", nullptr }, { "reason", "no piece" } },
                              { { "kind", "internet" }, { "folder", nullptr }, { "piece", nullptr }, { "reason", "the weather" } },
                          }) } } },
        { "QUESTION: Which?\nOPTION: A\nACCESS: typing - to hear keys", "",
            { { "access", json::array({ { { "kind", "typing" }, { "folder", nullptr }, { "piece", nullptr }, { "reason", "to hear keys" } } }) } } },
        { "ACCESS: shell: all\nQUESTION: Sure?", "<p>Sure?</p>" },
        { "Done.\n  CHANGE: made it blue\nMISSING: reading mail\nMISSING: calls", "<p>Done.</p>", nullptr, { "reading mail", "calls" } },
        { "| a | b |\n| 1 | 2 |", "<p>| a | b |<br>| 1 | 2 |</p>" },
        { "Here:\n| a | b | c |\n|:-:|--:|---|\n| 1 | **2** | 3 |\nAfter", "<p>Here:</p>" + table + "<p>After</p>" },
        { "- one\n• two\n* three", "<ul><li>one</li><li>two</li><li>three</li></ul>" },
        { "- one\ntwo\n- three", "<p>- one<br>two<br>- three</p>" },
        { "3. three\n4) four", "<ol start=\"3\"><li>three</li><li>four</li></ol>" },
        { "1. one\n2. two", "<ol><li>one</li><li>two</li></ol>" },
        { "Paste with ⌘⇧V, pick with ⌥-click, quit with **Esc** or **Return**", "<p>Paste with <kbd>⌘⇧V</kbd>, pick with <kbd>⌥-click</kbd>, quit with "
                                                                                "<kbd>Esc</kbd> or <kbd>Return</kbd></p>" },
        { "⌘ alone and **Escaping**", "<p><kbd>⌘</kbd> alone and <b>Escaping</b></p>" },
        { "Paste with Ctrl+Shift+V, or Ctrl+K here", "<p>Paste with <kbd>Ctrl+Shift+V</kbd>, or <kbd>Ctrl+K</kbd> here</p>" },
        { "<img src=x onerror=\"window.ran=1\"> & </script>", "<p>&lt;img src=x onerror=&quot;window.ran=1&quot;&gt; &amp; &lt;/script&gt;</p>" },
        { "**<b>x</b>** `<i>`", "<p><b>&lt;b&gt;x&lt;/b&gt;</b> <code>&lt;i&gt;</code></p>" },
    };
    for (const auto& c : cases) {
        json got = run("JSON.stringify(md(" + json(c.text).dump() + "))");
        ASSERT_TRUE(got.is_string()) << c.text;
        json reply = json::parse(got.get<std::string>());
        EXPECT_EQ(reply["html"], c.html) << c.text;
        EXPECT_EQ(reply["question"], c.question) << c.text;
        EXPECT_EQ(reply["missing"], c.missing) << c.text;
    }

    // A copy sample: its text, a quiet copy button that posts the text as written.
    run("chat.add('zelk', 'Type [[copy:say \"hi\" & bye]] now')");
    EXPECT_EQ(run("lastMessage().textContent"), "Type say \"hi\" & bye now");
    run("lastMessage().querySelector('.copy-sample').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "copySample" }, { "text", "say \"hi\" & bye" } } }));

    // A reply of access lines only is one card and nothing else.
    run("chat.finish({ text: 'ACCESS: files(desktop) — to read\\nACCESS: files(desktop) — to read\\nINTERNET: to fetch\\nACCESS: typing — keys' })");
    EXPECT_EQ(run("lastMessage().querySelector('.answer').innerHTML"), "");
    EXPECT_EQ(run("lastMessage().querySelectorAll('.access-card').length"), 1);
    EXPECT_EQ(run("lastMessage().querySelector('.a-title').textContent"), "Needs your Desktop, internet and what you type:");
    EXPECT_EQ(run("[...lastMessage().querySelectorAll('.a-reason')].map((e) => e.textContent)"),
        json({ "Your Desktop: to read", "Internet: to fetch", "What you type: keys" }));
    run("lastMessage().querySelector('.access-card .primary').click()");
    run("lastMessage().querySelector('.access-card .raised').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "access" }, { "kinds", { "files", "internet", "typing" } }, { "allow", true }, { "folders", { "desktop" } },
                           { "items", json::array({ { { "kind", "files" }, { "folder", "desktop" } }, { { "kind", "internet" } }, { { "kind", "typing" } } }) } } }));
    run("chat.finish({ text: 'ACCESS: shell — to run scripts' })");
    EXPECT_EQ(run("lastMessage().querySelector('.a-title').textContent"), "Needs full access to your computer:");
    EXPECT_EQ(run("lastMessage().querySelectorAll('.a-warning').length"), 1);

    // With a plan diagram in the page, it takes the plan blocks, decides the question and places the cards.
    run("window.planDiagram = { take: (text) => text.includes('```plan') ? { text: text.replace(/```plan[^`]*```/, '\\n\\nPLANDIAGRAM0\\n\\n'), taken: [{ nodes: [] }] } : undefined,"
        "hold: (taken, question) => (taken.held = question.text, undefined), put: (html, taken) => html.replace('<p>PLANDIAGRAM0</p>', '<div class=\"plan-card\">' + taken.held + '</div>') }; true");
    EXPECT_EQ(run("JSON.stringify(md('Before\\n```plan\\n{}\\n```\\nQUESTION: Build it?\\nOPTION: Yes'))"),
        R"({"html":"<p>Before</p><div class=\"plan-card\">Build it?</div>","missing":[]})");
    EXPECT_EQ(run("md('No plan **here**').html"), "<p>No plan <b>here</b></p>");
}

TEST_F(ChatPageTest, TextFromDataShowsAsWrittenAndRunsNothing)
{
    const std::string hostile = "<img src=x onerror=\"window.ran=1\"><b>bold</b></script>";
    const std::string h = json(hostile).dump();
    run("chat.mode({ mode: 'subscription:claude', modes: ['subscription:claude'], model: 'opus', app: " + h + ", kind: 'notes', kindName: " + h
        + ", builtIns: [{ id: " + h + ", chip: " + h + ", suggestion: " + h + ", svg: '' }] })");
    run("chat.add('user', " + h + ", [], " + h + ")");
    run("chat.begin(); chat.step('globe', " + h + "); chat.note(" + h + ")");
    run("chat.finish({ text: 'Fine\\nMISSING: ' + " + h + " + '\\nQUESTION: ' + " + h + " + '\\nOPTION: ' + " + h + " + ' — ' + " + h
        + ", open: true, also: " + h + ", version: 'v1', versionTitle: " + h + " })");
    run("chat.finish({ text: 'ACCESS: ' + 'files(desktop) — ' + " + h + " })");
    run("chat.event({ kind: 'undo', text: 'Undid: ' + " + h + " }); chat.macBlocked(" + h + "); chat.macNeeded(" + h + ", 'ask')");
    run("chat.messages({ chat: { id: 'm', title: " + h + ", body: " + h + ", label: " + h + " } })");
    run("chat.waiting({ name: " + h + " }); chat.waiting(null)");
    run("chat.aiNotice({ name: " + h + ", engine: 'api' })");
    EXPECT_EQ(run("window.ran === undefined && !document.querySelector('img[src=x], #log b b, script[src]')"), true);
    EXPECT_EQ(run("document.body.textContent.split('<b>bold</b>').length - 1 >= 12"), true) << run("document.body.innerHTML");
    EXPECT_EQ(run("document.querySelector('button.open').textContent"), "Open " + hostile);

    run("chat.newApp({ canBuild: true, rows: [{ title: " + h + ", items: [{ ref: " + h + ", name: " + h + ", pitch: " + h + ", badge: 'new' }] }] })");
    run("chat.closeNewApp(); chat.newApp({ canBuild: false, examples: [{ ref: 'e', name: " + h + ", pitch: " + h + ", tag: " + h + " }] })");
    run("chat.otherAgents([" + h + "])");
    EXPECT_EQ(run("window.ran === undefined && !document.querySelector('img[src=x]')"), true);
    EXPECT_EQ(run("document.getElementById('na-agents').textContent.startsWith(" + h + ")"), true);
}

TEST_F(ChatPageTest, TurnsQuestionsAndTheirAnswers)
{
    // A live turn: one interval while it runs, none after; the folded steps.
    run("chat.begin(); chat.step('search', 'Looking'); chat.step('search', 'Looking'); chat.note('a thought'); chat.live('file-pen', 'Writing')");
    EXPECT_EQ(run("__intervals()"), 1);
    EXPECT_EQ(run("lastMessage().querySelector('.live-label').textContent"), "Writing");
    run("chat.step('file-pen', 'Editing')");
    run("chat.begin()");
    EXPECT_EQ(run("__intervals()"), 1);
    // A note that repeats the answer stays out of the steps, and so does "Thinking" among others.
    run("const said = 'Done it\\n\\nQUESTION: Colour?\\nOPTION: Blue — calm\\nOPTION: Red';"
        "chat.step('search', 'Looking'); chat.step('file-pen', 'Editing'); chat.note(said); chat.finish({ text: said, undoable: true })");
    EXPECT_EQ(run("__intervals()"), 0);
    EXPECT_EQ(run("lastMessage().querySelector('summary').textContent"), "Worked for 1 s · 2 steps");
    EXPECT_EQ(run("[...lastMessage().querySelectorAll('.step')].map((e) => e.textContent)"), json({ "Looking", "Editing" }));

    // An option while the builder runs posts nothing; then one answer, once.
    run("chat.running(true); lastMessage().querySelector('.q-option').click()");
    EXPECT_EQ(taken(), json::array());
    run("chat.running(false); lastMessage().querySelector('.q-option').click(); lastMessage().querySelectorAll('.q-option')[1].click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "send" }, { "text", "Blue" }, { "images", json::array() } } }));
    EXPECT_EQ(run("lastMessage().querySelector('.q-tag').textContent"), "Recommended");

    // After a message of the person, older questions are inert.
    run("chat.finish({ text: 'QUESTION: Size?\\nOPTION: Big\\nOPTION: Small', undoable: true, version: 'abc', versionTitle: 'Bigger' })");
    run("window.asked = lastMessage(); chat.add('user', 'Neither', [], 'abc'); asked.querySelector('.q-option').click()");
    EXPECT_EQ(taken(), json::array());
    // Two undoable turns: only the last keeps its row, and its Open is the primary button.
    EXPECT_EQ(run("document.querySelectorAll('#log .row').length"), 1);
    EXPECT_EQ(run("asked.querySelector('.row .open').className"), "m-button open primary");
    EXPECT_EQ(run("asked.querySelector('.version-chip').textContent"), "Bigger");
    run("asked.querySelector('.undo').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "undo" } } }));
    // Undo and redo take turns as often as the person likes: each redo offers the undo again.
    for (const auto* hash : { "abc", "def" }) {
        SCOPED_TRACE(hash);
        run("chat.undone('" + std::string(hash) + "'); [...asked.querySelectorAll('.row button')].pop().click()");
        EXPECT_EQ(run("asked.querySelector('.row').textContent"), "UndoneRedo");
        EXPECT_EQ(taken(), json::array({ { { "action", "redo" }, { "hash", hash } } }));
        run("chat.redone()");
        EXPECT_EQ(run("asked.querySelector('.row').textContent"), "RedoneUndo");
        run("asked.querySelector('.row .undo').click()");
        EXPECT_EQ(taken(), json::array({ { { "action", "undo" } } }));
    }

    // A streamed answer: written out three characters at a time, the question
    // and the buttons only at the end, then "streamDone".
    run("window.atDone = null; const realPost = post; post = (action, args) => { if (action === 'streamDone') atDone = { text: lastMessage().querySelector('.answer').textContent, "
        "question: !!lastMessage().querySelector('.question'), row: lastMessage().querySelector('.row').classList.contains('later'), intervals: __intervals() }; "
        "return realPost(action, args); }; true");
    run("chat.begin(); chat.finish({ text: 'A long enough answer to take a while.\\n\\n- with a list\\n\\nQUESTION: Keep it?\\nOPTION: Yes', stream: true, open: true })");
    EXPECT_EQ(run("[lastMessage().querySelector('.answer').textContent.length < 10, !!lastMessage().querySelector('.question'), "
                  "lastMessage().querySelector('.row').classList.contains('later')]"),
        json({ true, false, true }));
    EXPECT_EQ(taken(), json::array());
    ASSERT_TRUE(waitFor("atDone !== null"));
    EXPECT_EQ(run("atDone"), json({ { "text", "A long enough answer to take a while.with a list" }, { "question", true }, { "row", false }, { "intervals", 0 } }));
    EXPECT_EQ(taken(), json::array({ { { "action", "streamDone" } } }));
    run("post = realPost; true");

    // A replayed transcript: only the last question still answers; the person's messages edit.
    run("chat.load([{ type: 'user', text: 'Make it', version: 'v0' },"
        "{ type: 'zelk', text: 'QUESTION: First?\\nOPTION: One', steps: [['brain', 'Thinking']], undoable: true },"
        "{ type: 'event', kind: 'restore', text: 'Restored: Blue', version: 'v1' },"
        "{ type: 'zelk', text: 'QUESTION: Second?\\nOPTION: Two', steps: [['search', 'Looking'], ['pencil', 'Wrote', 'note']], secs: 75 }])");
    EXPECT_EQ(run("[...document.querySelectorAll('#log .msg')].map((m) => m.textContent.trim().slice(0, 26))"),
        json({ "Make it", "First?One Recommended Some", "You went back to “Blue”", "Worked for 1 min 15 s · 2 " }));
    run("document.querySelectorAll('#log .question')[0].querySelector('.q-option').click()");
    run("document.querySelectorAll('#log .question')[1].querySelector('.q-option').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "send" }, { "text", "Two" }, { "images", json::array() } } }));
    // The icon-only edit button keeps its name once its tooltip has taken the title.
    run("document.querySelector('#log .msg.user .edit').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))");
    EXPECT_EQ(run("((edit) => [edit.getAttribute('aria-label'), edit.title])(document.querySelector('#log .msg.user .edit'))"), json({ "Edit", "" }));
    run("document.querySelector('#log .msg.user .edit').click()");
    run("const area = document.querySelector('.editor textarea'); area.value = '  Make it red  '; press(area, 'Enter', { isComposing: true }); press(area, 'Enter')");
    EXPECT_EQ(taken(), json::array({ { { "action", "edit" }, { "text", "Make it red" }, { "base", "v0" } } }));

    // Interrupted: the notice replaces the running turn; Try again resends.
    run("chat.begin(); chat.interrupted({ text: 'Make it', base: 'v0' })");
    EXPECT_EQ(run("__intervals()"), 0);
    EXPECT_EQ(run("lastMessage().textContent"), "Claude’s response was interrupted.Edit promptTry again");
    run("lastMessage().querySelectorAll('button')[1].click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "retry" }, { "text", "Make it" }, { "base", "v0" } } }));

    // Mac cards and the missing-feature report.
    run("chat.macNeeded('camera', 'ask'); chat.macNeeded('camera', 'other'); lastMessage().querySelector('button').click()");
    EXPECT_EQ(run("document.querySelectorAll('.mac-card').length"), 1);
    EXPECT_EQ(run("lastMessage().textContent"), "Before you try it: your computer doesn’t let ZelkAI use the camera yet, so this part won’t work. Open Settings…");
    run("chat.macUnblocked('camera')");
    EXPECT_EQ(run("[lastMessage().querySelector('button').textContent, lastMessage().querySelector('button').disabled]"), json({ "Turned On", true }));
    run("chat.finish({ text: 'MISSING: calls' }); lastMessage().querySelector('.tell').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "openMacPrivacy" }, { "kind", "camera" } },
                           { { "action", "reportMissing" }, { "what", "calls" }, { "asked", "Make it" } } }));
    run("chat.reported('calls', false)");
    EXPECT_EQ(run("[lastMessage().querySelector('.tell').textContent, lastMessage().querySelector('.tell').disabled]"), json({ "It didn’t send. Try again", false }));
}

TEST_F(ChatPageTest, ALongTranscriptShowsItsNewestEntriesAndBringsOlderOnesInAbove)
{
    // Entries from..to-1 of a transcript of 1,000 turns whose every fourth is a versioned turn.
    run(R"JS(
      window.entries = (from, to) => {
        const list = [];
        for (let i = from; i < to; ++i)
          list.push(i % 4 === 3 ? { type: 'zelk', text: 'Turn ' + i + '\n\nwith a second paragraph', steps: [['check', 'Checked'], ['search', 'Read']], version: 'v' + i }
            : { type: 'user', text: 'Ask ' + i, version: 'v' + (i - 1) });
        return list;
      };
      window.shown = () => [...document.querySelectorAll('#log > .msg')];
      true)JS");
    run("chat.load(entries(950, 1000), { first: 950, total: 1000, load: 7 })");
    EXPECT_EQ(run("[shown().length, shown()[0].textContent.trim(), shown()[49].textContent.includes('Turn 999')]"), json({ 50, "Ask 950", true }));
    // The versions of the whole transcript, and the entries just before, are asked for at once.
    auto asked = taken();
    ASSERT_GE(asked.size(), 1u);
    EXPECT_EQ(asked[0], json({ { "action", "chatVersions" }, { "load", 7 } }));
    if (asked.size() == 1) {
        run("document.getElementById('log').scrollTop = 0; document.getElementById('log').dispatchEvent(new Event('scroll')); true");
        asked = json::array({ asked[0] });
        for (const auto& more : taken())
            asked.push_back(more);
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], json({ { "action", "older" }, { "load", 7 }, { "before", 950 }, { "count", 50 } }));

    // Older entries go in above without moving what the person reads.
    run("window.anchor = shown()[0]; window.anchorTop = anchor.getBoundingClientRect().top; true");
    // They go in a slice at a time; the anchor holds after every slice.
    run("window.moved = 0; window.watchAnchor = () => { if (Math.abs(anchor.getBoundingClientRect().top - anchorTop) >= 2) ++moved;"
        " if (shown().length < 100) requestAnimationFrame(watchAnchor); }; requestAnimationFrame(watchAnchor); true");
    EXPECT_LT(run("chat.older(entries(900, 950), { first: 900, load: 7 }); shown().length"), 100) << "not all in one frame";
    ASSERT_TRUE(waitFor("shown().length === 100", 30s));
    EXPECT_EQ(run("[shown()[0].textContent.trim(), shown()[50] === anchor, Math.abs(anchor.getBoundingClientRect().top - anchorTop) < 2, moved]"),
        json({ "Ask 900", true, true, 0 }));
    run("chat.older(entries(0, 10), { first: 0, load: 6 })");
    EXPECT_EQ(run("shown().length"), 100) << "an answer to another load is dropped";
    taken();

    // The Versions tab leads to a turn still in the file: it is brought in, shown and flashed.
    run("chat.chatVersions({ v3: 3, v999: 999 }, { load: 7 }); chat.history({ versions: ["
        "{ hash: 'v999', description: 'Last', request: 'make it', parts: [], date: Date.now(), isCurrent: true, sameAsNow: true },"
        "{ hash: 'v3', description: 'Early', request: 'start', parts: [], date: Date.now() - 60000, sameAsNow: false },"
        "{ hash: 'v0', description: 'First', request: '', parts: [], date: Date.now() - 120000, sameAsNow: false }] }); true");
    run("chat.tab('history'); document.querySelector('#history .h-row[data-hash=\"v3\"]').click()");
    taken();
    EXPECT_EQ(run("[...document.querySelectorAll('#history .h-row.open button')].map((b) => b.textContent).join()"), "Restore this version,View in chat");
    run("document.querySelector('#history .h-row.open .view-in-chat').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "tab" }, { "name", "chat" } }, { { "action", "older" }, { "load", 7 }, { "before", 900 }, { "count", 500 } } }));
    run("chat.older(entries(400, 900), { first: 400, load: 7 })");
    ASSERT_TRUE(waitFor("shown().length === 600"));
    EXPECT_EQ(taken(), json::array({ { { "action", "older" }, { "load", 7 }, { "before", 400 }, { "count", 398 } } }));
    run("chat.older(entries(0, 400), { first: 0, load: 7 })");
    ASSERT_TRUE(waitFor("shown().length === 1000"));
    EXPECT_EQ(run("[shown().length, document.querySelectorAll('#log > .older').length, document.querySelector('#log [data-version=\"v3\"]').classList.contains('flash')]"),
        json({ 1000, 0, true }));
    auto place = run("(() => { const log = document.getElementById('log'); const box = document.querySelector('#log [data-version=\"v3\"]').getBoundingClientRect();"
                     " const view = log.getBoundingClientRect(); return box.bottom > view.top && box.top < view.bottom; })()");
    EXPECT_EQ(place, true) << "the turn is in sight";
    EXPECT_EQ(taken(), json::array()) << "nothing more is asked for once the whole transcript is shown";

    // A range still going in when another transcript is loaded stops there.
    run("chat.load(entries(950, 1000), { first: 950, total: 1000, load: 8 }); chat.older(entries(450, 950), { first: 450, load: 8 });"
        " chat.load(entries(950, 1000).map((entry) => Object.assign(entry, { text: 'Other ' + entry.text })), { first: 950, total: 1000, load: 9 });"
        " window.frames = 0; window.tick = () => { if (++frames < 8) requestAnimationFrame(tick); }; requestAnimationFrame(tick); true");
    ASSERT_TRUE(waitFor("frames >= 8"));
    EXPECT_EQ(run("[shown().length, shown().every((element) => element.textContent.includes('Other'))]"), json({ 50, true }));
}

TEST_F(ChatPageTest, TheComposerSendsTextAndPictures)
{
    run("chat.mode({ mode: 'subscription:claude', modes: ['subscription:claude', 'prebuilt', 'zelkai_credits'], model: 'sonnet', app: 'Notes', kind: 'notes', kindName: 'Notes', builtIns: [] })");
    EXPECT_EQ(run("[document.getElementById('hero-title').textContent, document.getElementById('input').placeholder, document.body.classList.contains('empty')]"),
        json({ "Your Notes app starts here", "Describe what you want…", true }));
    EXPECT_EQ(run("[...document.querySelectorAll('#planMenu .m-menu-item')].map((e) => e.dataset.mode)"), json({ "subscription:claude", "prebuilt", "zelkai_credits" }));
    EXPECT_EQ(run("[document.getElementById('model').textContent, document.getElementById('cta').hidden]"), json({ "Sonnet", false }));

    // Enter sends; not while composing, not with Shift, not with an empty field.
    run("const input = document.getElementById('input'); press(input, 'Enter'); input.value = ' Hello '; input.dispatchEvent(new Event('input'));"
        "press(input, 'Enter', { isComposing: true }); press(input, 'Enter', { keyCode: 229 }); press(input, 'Enter', { shiftKey: true })");
    EXPECT_EQ(taken(), json::array());
    run("press(input, 'Enter')");
    EXPECT_EQ(taken(), json::array({ { { "action", "send" }, { "text", "Hello" }, { "images", json::array() } } }));
    EXPECT_EQ(run("[input.value, document.getElementById('go').disabled]"), json({ "", true }));

    // Pictures from the file input, a paste and a drop: five at most.
    run("const files = new DataTransfer(); for (let n = 0; n < 3; n++) files.items.add(picture(n)); files.items.add(new File(['x'], 'notes.txt', { type: 'text/plain' }));"
        "const chooser = document.getElementById('file'); chooser.files = files.files; chooser.dispatchEvent(new Event('change')); true");
    ASSERT_TRUE(waitFor("document.querySelectorAll('#thumbs img').length === 3"));
    EXPECT_EQ(run("const pasted = new DataTransfer(); pasted.items.add(picture(3)); pasted.items.add(picture(4)); pasted.items.add(picture(5));"
                  "input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: pasted, cancelable: true, bubbles: true }))"),
        false);
    EXPECT_EQ(run("const text = new DataTransfer(); text.setData('text/plain', 'words');"
                  "input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: text, cancelable: true, bubbles: true }))"),
        true);
    ASSERT_TRUE(waitFor("document.querySelectorAll('#thumbs img').length === 5"));
    run("const dropped = new DataTransfer(); dropped.items.add(picture(6)); document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, cancelable: true, bubbles: true }))");
    EXPECT_EQ(run("[images.length, reading]"), json({ 5, 0 }));
    run("document.querySelectorAll('#thumbs .remove')[4].click()");
    EXPECT_EQ(run("images.length"), 4);
    run("document.getElementById('go').click()");
    json sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["action"], "send");
    EXPECT_EQ(sent[0]["text"], "");
    ASSERT_EQ(sent[0]["images"].size(), 4u);
    EXPECT_EQ(sent[0]["images"][0].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(run("document.querySelectorAll('#thumbs img').length"), 0);

    // Menus: one at a time; Esc closes them, but while running it only stops.
    run("document.getElementById('plan').click(); document.getElementById('model').click()");
    EXPECT_EQ(run("[document.getElementById('planMenu').hidden, document.getElementById('modelMenu').hidden]"), json({ true, false }));
    run("document.querySelector('#modelMenu [data-model=opus]').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "setModel" }, { "model", "opus" } } }));
    run("document.getElementById('plan').click(); chat.running(true); press(input, 'Escape')");
    EXPECT_EQ(taken(), json::array({ { { "action", "stop" } } }));
    EXPECT_EQ(run("[document.getElementById('planMenu').hidden, document.getElementById('go').title, document.getElementById('attach').disabled]"), json({ false, "Stop", true }));
    run("document.getElementById('go').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "stop" } } }));
    run("chat.running(false); press(input, 'Escape')");
    EXPECT_EQ(run("document.getElementById('planMenu').hidden"), true);
    EXPECT_EQ(taken(), json::array());

    // Locked and waiting close the field.
    run("chat.mode({ mode: 'prebuilt', modes: ['prebuilt'], model: 'opus', app: 'Notes', kind: 'notes', kindName: 'Notes', builtIns: [{ id: 'pin', chip: 'Pin notes', suggestion: 'Keep some on top', svg: '' }] })");
    EXPECT_EQ(run("[input.disabled, document.getElementById('model-wrap').hidden, document.getElementById('plan').textContent, document.getElementById('cta').hidden]"),
        json({ true, true, "Built-in features", true }));
    run("document.querySelector('#chips .chip').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "builtIn" }, { "id", "pin" } } }));
    run("chat.mode({ mode: 'subscription:claude', modes: ['subscription:claude'], model: 'opus', app: 'Notes', kind: 'notes', kindName: 'Notes', builtIns: [] });"
        "chat.waiting({ name: 'Timer' }); input.value = 'x'; input.dispatchEvent(new Event('input'))");
    EXPECT_EQ(run("[input.disabled, document.getElementById('go').disabled, document.getElementById('waiting').textContent]"), json({ true, true, "Waiting for Timer to finish" }));
    run("document.getElementById('waiting').click(); chat.waiting(null)");
    EXPECT_EQ(taken(), json::array({ { { "action", "showWorking" } } }));
    EXPECT_EQ(run("[input.disabled, document.getElementById('go').disabled]"), json({ false, false }));

    // Tabs: a tab of the page's own tells the window; the toolbar's does not.
    run("chat.tab('settings')");
    EXPECT_EQ(run("[document.getElementById('settings').hidden, document.getElementById('log').hidden]"), json({ false, true }));
    EXPECT_EQ(taken(), json::array({ { { "action", "settings" } } }));
    run("showTab('chat', false)");
    EXPECT_EQ(taken(), json::array({ { { "action", "tab" }, { "name", "chat" } } }));
}

TEST_F(ChatPageTest, EnterWhileClaudeWorksKeepsTheFollowUpForTheTurnsEnd)
{
    run("chat.mode({ mode: 'subscription:claude', modes: ['subscription:claude'], model: 'opus', app: 'Notes', kind: 'notes', kindName: 'Notes', builtIns: [] });"
        "chat.running(true); const input = document.getElementById('input'); input.value = 'And make it blue'; input.dispatchEvent(new Event('input'))");
    const std::string held = "[input.value, document.getElementById('held').hidden, document.getElementById('held').textContent, document.getElementById('go').title]";

    // Enter neither stops the run nor sends: the text waits, and says when it can go.
    run("press(input, 'Enter')");
    EXPECT_EQ(taken(), json::array());
    EXPECT_EQ(run(held), json({ "And make it blue", false, "Claude is still working: send this when it’s done", "Stop" }));

    // The turn ends: the text is still there, ready to send.
    run("chat.running(false)");
    EXPECT_EQ(run(held), json({ "And make it blue", true, "Claude is still working: send this when it’s done", "Send" }));
    EXPECT_EQ(run("document.activeElement === input && !document.getElementById('go').disabled"), true);
    run("press(input, 'Enter')");
    EXPECT_EQ(taken(), json::array({ { { "action", "send" }, { "text", "And make it blue" }, { "images", json::array() } } }));

    // With nothing typed, Enter during a run shows nothing; the stop button and Esc still stop it.
    run("chat.running(true); press(input, 'Enter')");
    EXPECT_EQ(run("document.getElementById('held').hidden"), true);
    run("document.getElementById('go').click(); press(input, 'Escape')");
    EXPECT_EQ(taken(), json::array({ { { "action", "stop" } }, { { "action", "stop" } } }));
}

TEST_F(ChatPageTest, KeysTypedBeforeTheWindowSaysWhatThePageShowsReachThePageThatFollows)
{
    // Just loaded, the page does not know yet whether it shows an app's chat,
    // the new-app view or its examples: the composer, out of sight, keeps what
    // is typed, and an Enter waits for the page the window then asks for.
    const std::string examples = "chat.newApp({ first: true, canBuild: false, mode: 'prebuilt', modes: ['prebuilt'], model: 'opus',"
                                 " examples: [{ ref: 'ex1', name: 'Clock', pitch: '', tag: '', svg: '' }] })";
    const std::string newApp = "chat.newApp({ first: true, canBuild: true, mode: 'subscription:claude', modes: ['subscription:claude'], model: 'opus', rows: [] })";
    const std::string appChat = "chat.mode({ mode: 'subscription:claude', modes: ['subscription:claude'], model: 'opus', app: 'Notes', kind: 'notes',"
                                " kindName: 'Notes', builtIns: [] })";
    const auto request = [](const std::string& action) {
        return json::array({ { { "action", action }, { "text", "make me a timer" }, { "images", json::array() } } });
    };
    struct Case {
        std::string decision;
        bool enter;
        json posted;
        std::string kept;
        bool viewOpen;
        bool focused;
    };
    const std::vector<Case> cases = {
        { newApp, true, request("createApp"), "", false, false },
        { newApp, false, json::array(), "make me a timer", true, true },
        // The examples view has no field: the words stay in the composer under it, unsent.
        { examples, true, json::array(), "make me a timer", true, false },
        { appChat, true, request("send"), "", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decision + (c.enter ? " after Enter" : ""));
        if (&c != &cases.front()) {
            page->view().loadHTMLString(mainwindow::chatPageHTML(false));
            ASSERT_TRUE(test::runMainLoopUntil([&] { return page->hasPosted(); }, 30s)) << "the page never posted";
            ASSERT_EQ(taken(), json::array({ { { "action", "loaded" } } }));
            run(kCaseHelpers);
        }
        EXPECT_EQ(run("[document.activeElement === $('input'), getComputedStyle($('composer')).opacity]"), json({ true, "0" }));
        run("$('input').value = 'make me a timer'");
        if (c.enter)
            run("press($('input'), 'Enter')");
        EXPECT_EQ(taken(), json::array()) << "sent before the page was decided";
        run(c.decision);
        EXPECT_EQ(taken(), c.posted);
        EXPECT_EQ(run("$('input').value"), c.kept);
        EXPECT_EQ(run("!$('newapp').hidden"), c.viewOpen);
        EXPECT_EQ(run("document.activeElement === $('input')"), c.focused);
    }
}

TEST_F(ChatPageTest, TheNewAppViewTakesTheFieldAndGivesItBack)
{
    const std::string rows = R"([{ title: 'Popular', items: [{ ref: 'timer', name: 'Timer', prompt: 'Make me a timer', svg: '', badge: 'new' },
        { ref: 'notes', name: 'Notes', svg: '' }] }, { title: 'Again', items: [{ ref: 'timer', name: 'Timer', svg: '' }] }, { title: 'More', items: [{ ref: 'clock', name: 'Clock', svg: '', badge: 'up' }] }])";
    run("chat.messages({ chat: { id: 'c' , title: 'In the chat' }, new: { id: 'n', title: 'In the view', body: '', label: 'Look' } })");
    EXPECT_EQ(taken(), json::array({ { { "action", "messageShown" }, { "id", "c" } } }));
    // Words left in an app's chat.
    run("chat.mode({ mode: 'subscription:claude', modes: ['subscription:claude'], model: 'opus', app: 'Notes', kind: 'notes', kindName: 'Notes', builtIns: [] })");
    run("const input = document.getElementById('input'); const field = document.getElementById('field'); input.value = 'left over';"
        "chat.newApp({ first: true, canBuild: true, look: 'dark', modes: ['subscription:claude', 'zelkai_credits'], mode: 'subscription:claude', model: 'opus', rows: "
        + rows + " })");
    EXPECT_EQ(run("[field.parentElement.className, document.getElementById('below').parentElement.className, input.value, document.getElementById('note-chat').hidden]"),
        json({ "na-slot", "na-slot", "", true }));
    EXPECT_EQ(run("[...document.querySelectorAll('#newapp .na-section-title')].map((e) => e.textContent)"), json({ "Popular", "More" }));
    EXPECT_EQ(run("[...document.querySelectorAll('#newapp .na-chip')].map((e) => e.textContent)"), json({ "TimerNew", "Notes", "ClockUpdated" }));
    EXPECT_EQ(run("[...document.querySelectorAll('#planMenu .m-menu-item')].map((e) => e.dataset.mode)"), json({ "subscription:claude" }));
    EXPECT_EQ(run("[document.querySelector('#note-new .c-title').textContent, document.querySelector('#note-new .c-body').hidden, document.querySelector('.look .on').textContent]"),
        json({ "In the view", true, "Dark" }));
    EXPECT_EQ(taken(), json::array({ { { "action", "messageShown" }, { "id", "n" } } }));
    run("document.querySelector('.look-choice').click(); document.querySelector('#note-new .c-act button').click(); document.querySelector('#note-new .c-close').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "appearance" }, { "mode", "light" } }, { { "action", "messageAct" }, { "id", "n" } },
                           { { "action", "messageDismiss" }, { "id", "n" } } }));

    // The placeholder types itself out while the field is empty.
    ASSERT_TRUE(waitFor("input.placeholder.startsWith('Build the app')", 3s));

    // A picked chip sent unchanged asks for the ready-made app.
    run("chat.suggest('timer')");
    EXPECT_EQ(run("[input.value, document.querySelector('.na-chip.picked').dataset.ref, document.activeElement === input]"), json({ "Make me a timer", "timer", true }));
    run("window.openView = newApp; press(input, 'Enter')");
    EXPECT_EQ(run("[field.parentElement.id, document.getElementById('newapp').hidden, document.body.classList.contains('starting')]"), json({ "composer", true, true }));
    EXPECT_EQ(taken(), json::array({ { { "action", "messageShown" }, { "id", "c" } }, { { "action", "createApp" }, { "ref", "timer" } } }));
    // The placeholder's animation stopped with the view.
    EXPECT_EQ(run("[openView.ideas, input.placeholder]"), json({ nullptr, "Describe what you want…" }));

    // One changed character, or a picture, sends the text instead.
    struct Case {
        const char* change;
        json images;
    };
    for (const Case& c : { Case { "input.value = 'Make me a timers'", json::array() }, Case { "addPictures([picture(1)])", nullptr } }) {
        run("chat.newApp({ canBuild: true, rows: " + rows + " }); document.querySelector('.na-chip').click(); " + c.change);
        waitFor("reading === 0");
        run("press(input, 'Enter')");
        json created;
        for (const auto& body : taken())
            if (body["action"] == "createApp")
                created = body;
        ASSERT_TRUE(created.is_object()) << c.change;
        EXPECT_FALSE(created.contains("ref")) << c.change;
        EXPECT_EQ(created.value("text", "").rfind("Make me a timer", 0), 0u) << c.change;
        EXPECT_EQ(created["images"].size(), c.images.is_null() ? 1u : 0u) << c.change;
    }

    // A tab change closes the view and says so.
    run("chat.newApp({ canBuild: true, rows: [] }); showTab('history', false)");
    EXPECT_EQ(run("field.parentElement.id"), "composer");
    EXPECT_EQ(taken(), json::array({ { { "action", "messageShown" }, { "id", "n" } }, { { "action", "tab" }, { "name", "history" } },
                           { { "action", "messageShown" }, { "id", "c" } }, { { "action", "closeNewApp" } }, { { "action", "history" } } }));

    // The examples view: cards that build without AI, and the line about other agents.
    run("chat.newApp({ canBuild: false, first: true, credits: true, examples: [{ ref: 'ex1', name: 'Clock', pitch: 'Tells the time', tag: 'Free', svg: '' }] })");
    EXPECT_EQ(run("[document.querySelector('.na-sparkle').textContent, field.parentElement.id]"),
        json({ "Claude isn’t on this computer, so start with these: real apps, built for free in seconds. To build anything you can describe, go Pro.", "composer" }));
    for (auto [names, line] : std::vector<std::pair<const char*, const char*>> {
             { "['Aider']", "Aider is on this computer: not supported yet. ZelkAI builds with Claude Code." },
             { "['Aider', 'Codex']", "Aider and Codex are on this computer: not supported yet. ZelkAI builds with Claude Code." } }) {
        run(std::string("chat.otherAgents(") + names + ")");
        EXPECT_EQ(run("document.getElementById('na-agents').textContent"), line);
    }
    taken();
    run("document.querySelector('.na-card').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "messageShown" }, { "id", "c" } }, { { "action", "createApp" }, { "ref", "ex1" } } }));
    EXPECT_EQ(run("document.getElementById('newapp').hidden"), true);
}

TEST_F(ChatPageTest, NoticesEventsAndTheLogsFollowing)
{
    struct Line {
        const char* call;
        const char* text;
    };
    for (const Line& c : std::vector<Line> {
             { "chat.event({ kind: 'undo', text: 'Undid: Blue' })", "You undid “Blue”" },
             { "chat.event({ kind: 'redo', text: 'Redid: Blue' })", "You redid “Blue”" },
             { "chat.event({ kind: 'start-over', text: 'x' })", "You started over from the starting point" },
             { "chat.event({ kind: 'added', text: 'Pins' })", "You added Pins (built-in)" },
             { "chat.event({ kind: 'note', text: 'Restored: kept as written' })", "Restored: kept as written" },
             { "chat.event({ kind: 'restore', text: 'Back to: Blue', version: 'v2' })", "You went back to “Blue”" },
         }) {
        run(c.call);
        EXPECT_EQ(run("lastMessage().textContent"), c.text) << c.call;
    }
    run("lastMessage().click()");
    EXPECT_EQ(run("[openVersion, document.getElementById('history').hidden]"), json({ "v2", false }));
    EXPECT_EQ(taken(), json::array({ { { "action", "tab" }, { "name", "history" } }, { { "action", "history" } } }));
    run("chat.tab('chat')");

    // The empty state's first words follow the app.
    struct Hero {
        const char* data;
        const char* title;
        const char* line;
    };
    for (const Hero& c : std::vector<Hero> {
             { "{ mode: 'subscription:claude', kind: 'anything', flow: false }", "Your new app starts here", "Open or chat to build anything a window can do (no internet yet)" },
             { "{ mode: 'prebuilt', kind: 'notes', kindName: 'Notes' }", "Your Notes app starts here", "Open or click the pills to add ready-made features" },
             { "{ mode: 'subscription:claude', kind: 'timer', kindName: 'Timer', flow: true }", "Your Timer app starts here",
                 "It has no window: it works on its own when something happens. Chat to change what it does" },
             { "{ mode: 'zelkai_credits', kind: 'notes', kindName: 'Notes' }", "Your Notes app starts here", "Open or chat to personalize it as far as you want" },
         }) {
        run(std::string("chat.mode(Object.assign({ modes: ['subscription:claude'], model: 'opus', app: 'A', builtIns: [] }, ") + c.data + "))");
        EXPECT_EQ(run("[document.getElementById('hero-title').textContent, document.getElementById('hero-sub').textContent]"), json({ c.title, c.line })) << c.data;
    }
    EXPECT_EQ(run("document.getElementById('model').textContent"), "Best");

    // Running out of credits: Continue only while idle.
    run("chat.creditsOut(); chat.running(true); lastMessage().querySelectorAll('button')[1].click()");
    EXPECT_EQ(taken(), json::array());
    run("chat.running(false); const card = lastMessage(); card.querySelectorAll('button')[1].click(); card.querySelector('button').click()");
    EXPECT_EQ(run("card.isConnected"), false);
    EXPECT_EQ(taken(), json::array({ { { "action", "send" }, { "text", "Continue where you left off." }, { "images", json::array() } }, { { "action", "credits" } } }));

    // What powers an app's AI, placed under the last button row.
    struct Notice {
        const char* info;
        const char* line;
        json buttons;
    };
    run("chat.finish({ text: 'Made it', open: true, also: 'or press ⌘⇧T' }); chat.add('assistant', 'Want more?')");
    EXPECT_EQ(run("document.querySelector('.row .also').innerHTML"), "or press <kbd>⌘⇧T</kbd>");
    for (const Notice& c : std::vector<Notice> {
             { "{ engine: 'claude', choices: [{ id: 'credits', usable: false }] }",
                 "Right now it runs on your Claude subscription, so it uses the same limits as your own work with Claude. Switch it to ZelkAI AI to keep your Claude for yourself.",
                 { "Get a plan", "Change in Settings" } },
             { "{ engine: 'credits', claude: true, choices: [] }", "It runs on ZelkAI AI, so your Claude subscription stays for your own work.", { "Change in Settings" } },
             { "{ engine: 'credits', choices: [] }", "It runs on ZelkAI AI, included in your plan.", { "Change in Settings" } },
             { "{ engine: 'mac', choices: [{ id: 'credits', usable: true }] }",
                 "It runs on this computer’s own AI: free and private, but limited. If it falls short, switch it to ZelkAI AI.", { "Change in Settings" } },
             { "{ engine: 'api' }", "It runs on your Anthropic API key.", { "Change in Settings" } },
             { "{ engine: '', choices: [{ id: 'credits', usable: false }] }", "It needs more AI than this computer has on its own. A ZelkAI plan gives it.", { "Get a plan" } },
         }) {
        run(std::string("chat.aiNotice(Object.assign({ name: 'Notes' }, ") + c.info + "))");
        EXPECT_EQ(run("((tip) => [tip.querySelector('.t-title').textContent, tip.querySelector('.t-line').textContent,"
                      "[...tip.querySelectorAll('button')].map((b) => b.textContent)])(document.querySelector('.row').nextElementSibling)"),
            json({ "Notes uses AI", c.line, c.buttons }))
            << c.info;
        run("document.querySelector('.ai-notice').remove(); true");
    }

    // The last builder message written out, then the field lights up once.
    run("chat.streamLast(true)");
    ASSERT_TRUE(waitFor("lastMessage().textContent === 'Want more?' && !!document.querySelector('.born')", 5s));
    EXPECT_EQ(run("lastMessage().classList.contains('muted')"), false);
    ASSERT_TRUE(waitFor("!document.querySelector('.born') && document.activeElement.id === 'input'", 5s));

    // The log follows new content until the person scrolls up; their own message brings it back.
    run("for (let n = 0; n < 30; n++) chat.add('zelk', 'Line ' + n); const log = document.getElementById('log'); log.scrollHeight > log.clientHeight + 200");
    EXPECT_EQ(run("log.scrollHeight - log.scrollTop - log.clientHeight < 2"), true);
    run("log.dispatchEvent(new WheelEvent('wheel', { deltaY: -120 })); log.scrollTop -= 300; chat.add('zelk', 'More')");
    EXPECT_EQ(run("log.scrollHeight - log.scrollTop - log.clientHeight > 250"), true);
    run("chat.add('user', 'Hi')");
    EXPECT_EQ(run("log.scrollHeight - log.scrollTop - log.clientHeight < 2"), true);

    // Tooltips, and the right-click menu only where there is text to edit or copy.
    run("document.getElementById('go').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))");
    ASSERT_TRUE(waitFor("document.getElementById('tip').classList.contains('on')", 2s));
    EXPECT_EQ(run("document.getElementById('tip').textContent"), "Send");
    run("document.dispatchEvent(new MouseEvent('mousedown'))");
    EXPECT_EQ(run("document.getElementById('tip').classList.contains('on')"), false);
    EXPECT_EQ(run("[log, document.getElementById('input')].map((e) => e.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })))"),
        json({ false, true }));

    // Clearing, the inset and a prefilled field.
    run("chat.clear(); chat.topInset(38); chat.prefill('Try this')");
    EXPECT_EQ(run("[document.body.classList.contains('empty'), getComputedStyle(document.body).paddingTop, document.getElementById('input').value, "
                  "document.getElementById('go').disabled]"),
        json({ true, "38px", "Try this", false }));
}

TEST_F(ChatPageTest, APlanReplyIsADiagramCardThatBuildsWithItsAccess)
{
    const json plan = { { "title", "Notes digest" }, { "nodes", json::array({ { { "id", "a" }, { "name", "Read notes" }, { "kind", "trigger" }, { "needs", { "files" } } },
                                                        { { "id", "b" }, { "name", "Sum up" }, { "kind", "ai" }, { "needs", { "ai" } } } }) },
        { "edges", json::array({ json::array({ "a", "b" }) }) } };
    const std::string text = "Here is the plan.\n```plan\n" + plan.dump() + "\n```\nACCESS: files(documents) — to read your notes\nACCESS: shell — to run";
    run("chat.begin(); chat.finish({ text: " + json(text).dump() + " })");
    EXPECT_EQ(run("[lastMessage().querySelectorAll('.plan-card svg foreignObject').length, lastMessage().querySelectorAll('.access-card, .question').length,"
                  " lastMessage().querySelector('.answer p').textContent]"),
        json({ 2, 0, "Here is the plan." }));
    run("lastMessage().querySelector('.plan-build').click()");
    json access;
    for (const auto& post : taken())
        if (post["action"] == "access")
            access = post;
    EXPECT_EQ(access, json({ { "action", "access" }, { "allow", true }, { "kinds", { "files", "ai" } },
                          { "items", json::array({ { { "kind", "files" }, { "folder", "documents" } }, { { "kind", "ai" } } }) }, { "answer", "Build it" } }));

    // The sheet opens over the chat and zooms.
    run("lastMessage().querySelector('.plan-open').click()");
    const std::string zoom = "document.querySelector('.plan-sheet .plan-zoom').textContent";
    json fitted = run(zoom);
    run("document.querySelector('.plan-sheet .plan-in').click()");
    EXPECT_NE(run(zoom), fitted);
    EXPECT_EQ(run("document.querySelector('.plan-sheet-title').textContent"), "Notes digest");
    // A new turn takes the buttons away from the card.
    run("document.querySelector('.plan-close').click(); chat.begin()");
    EXPECT_EQ(run("[...document.querySelectorAll('#log .plan-build')].every((b) => b.hidden)"), true);
}

} // namespace

namespace {

TEST_F(ChatPageTest, TheVersionsAndActivityTabsDrawFromTheirData)
{
    // Versions: a hidden step, the current version, an older one and the oldest.
    run(R"JS(
      const t = Date.now();
      chat.history({ versions: [
        { hash: 'u', description: 'Undid: Dark mode', request: '', parts: [], date: t, step: true, sameAs: 'p', sameAsNow: true },
        { hash: 'c', description: 'Dark mode', request: 'make it dark', parts: [], date: t - 60000, sameAsNow: false },
        { hash: 'p', description: 'Tags <b>x</b>', request: 'add tags', parts: ['Notes › index'], date: t - 120000, isCurrent: true, sameAsNow: true },
        { hash: 'i', description: 'The starting point', request: '', parts: [], date: t - 180000, sameAsNow: false },
      ], now: { kind: 'undo', undid: 'Dark mode' } });
      true)JS");
    EXPECT_EQ(run("[...document.querySelectorAll('#history .h-row')].map((r) => r.dataset.hash).join()"), "c,p,i");
    EXPECT_EQ(run("document.querySelector('#history .h-row.current .h-desc').textContent"), "Tags <b>x</b>") << "set as text";
    EXPECT_EQ(run("document.querySelector('#history .h-row.current .h-meta').textContent.split(' · ').slice(1).join(' · ')"),
        "Notes › index · After undoing “Dark mode”");
    EXPECT_EQ(run("document.querySelector('#history .h-row.current .h-meta').textContent.startsWith('Today ')"), true);
    const std::string buttons = "[...document.querySelectorAll('#history .h-row.open button')].map((b) => b.textContent).join()";
    struct Case {
        const char* hash;
        const char* buttons;
    };
    for (const Case& c : { Case { "i", "Start over…" }, Case { "c", "Restore this version" }, Case { "p", "" } }) {
        SCOPED_TRACE(c.hash);
        run(std::string("document.querySelector('#history .h-row[data-hash=\"") + c.hash + "\"]').click()");
        EXPECT_EQ(run(buttons), c.buttons);
    }
    run("document.querySelector('#history .h-row[data-hash=\"c\"]').click()");
    run("document.querySelector('#history .h-row.open .restore').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "restore" }, { "hash", "c" } } }));
    run("chat.history([])");
    EXPECT_EQ(run("document.querySelector('#history').textContent"), "No versions yet. Each change you ask for shows up here.");

    // Activity: folded errors and runs of lines.
    run(R"JS(
      window.at = (seconds) => new Date(Date.now() - 3600000 + seconds * 1000).toISOString();
      window.error = (s, key, text) => ({ at: at(s), kind: 'error', text: text || 'Something went wrong: ' + key, by: 'app', piece: 'notes', key, actions: true, open: true });
      window.done = (s) => ({ at: at(s), kind: 'done', text: 'Sent the summary', by: 'app', piece: 'notes', key: '' });
      window.lines = () => [...document.querySelectorAll('#activity .a-line')].map((l) => l.querySelector('.a-summary').textContent);
      true)JS");
    run("chat.activity([error(50, 'k'), error(40, 'k', 'Could not reach the server'), error(30, 'k'), error(20, 'k'), error(10, 'k')])");
    auto folded = run("lines()");
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_NE(folded[0].get<std::string>().find("Could not reach the server ×5 since "), std::string::npos) << folded;
    run("chat.activity([error(50, 'k'), error(40, 'k'), error(30, 'other'), error(20, 'k'), error(10, 'k')])");
    EXPECT_EQ(run("lines().length"), 3) << "a different key breaks the fold";
    run("chat.activity([done(19), done(10)])");
    EXPECT_EQ(run("lines()"), json::array({ "Sent the summary +1 more" }));
    run("chat.activity([done(21), done(10)])");
    EXPECT_EQ(run("lines()"), json::array({ "Sent the summary", "Sent the summary" }));

    // The credits issue: no Solve, and Get credits only where credits are offered.
    const std::string credits = "chat.activity([Object.assign(error(1, 'needs ai-usage'), { key: 'needs ai-usage' })]); "
                                "[...document.querySelectorAll('#activity .a-buttons button')].map((b) => b.textContent).join()";
    run("creditsOffered = false");
    EXPECT_EQ(run(credits), "Ignore");
    run("creditsOffered = true");
    EXPECT_EQ(run(credits), "Get credits,Ignore");
    run("chat.activity([error(1, 'k')]); document.querySelector('#activity .a-buttons button').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "fixIssue" }, { "piece", "notes" }, { "key", "k" } } }));

    // The page asks for the activity again only while the tab shows.
    run("chat.activityChanged()");
    EXPECT_EQ(taken(), json::array());
    run("chat.tab('activity')");
    EXPECT_EQ(taken(), json::array({ { { "action", "activity" } } })) << "showing the tab asks";
    run("chat.activityChanged()");
    EXPECT_EQ(taken(), json::array({ { { "action", "activity" } } }));
}

// A renamed app with a picture, shortcuts, access with one kind off for every
// app, preferences of each kind, an AI box and a flow; fresh for each call.
constexpr const char* kSettingsState = R"JS(
window.png = 'data:image/png;base64,' + window.pictureBase64;
window.appState = (more) => Object.assign({
  name: 'Morning digest', defaultName: 'Notes', kind: 'Notes', icon: 'notebook', iconSVG: '<path d="M2 2h20"/>', iconImage: png,
  defaultIcon: 'notebook-pen', window: 'window', on: true, background: true, keepAwake: false, link: 'zelkai://notes-1',
  shortcuts: [
    { id: 'open', name: 'Open', label: 'Ctrl+Alt+N', custom: true, own: true },
    { id: 'add', name: 'Add note', label: '', custom: false, own: false },
    { id: 'clip', name: 'Clip', label: '', custom: true, own: true },
  ],
  needsAccess: true, items: 1234, size: '3.2 MB',
  access: { internet: true, ai: true, notifications: true, automation: true, microphone: false },
  accessHad: ['internet', 'notifications', 'ai', 'automation', 'microphone'], accessOffForAll: ['microphone'],
  macBlocksNotifications: true, accounts: ['Gmail', '<b>Slack</b>'], mcpServers: [],
  controlledApps: ['Mail', 'Finder'], controlledIcons: [png, null],
  prefs: [
    { id: 'city', label: 'City <i>here</i>', type: 'text', default: 'Madrid', help: 'For the forecast', value: 'Madrid' },
    { id: 'units', label: 'Units', options: ['°C', '°F'], default: '°C', value: '°F' },
    { id: 'goal', label: 'Daily goal', type: 'number', min: 1, default: 8, value: 8 },
    { id: 'sound', label: 'Play a sound', default: true, value: true },
    { id: 'size', options: [1, 2, 3, 4], default: 2, value: 2 },
  ],
  about: {
    summary: 'Sums up your mail <img src=x onerror="window.ran=1">',
    uses: [{ name: 'Gmail', icon: png }],
    flow: [
      { kind: 'trigger', label: 'Every morning', icon: 'sun', svg: ICONS.sun },
      { kind: 'input', label: 'Your calendar', icon: 'calendar', svg: ICONS.calendar },
      { kind: 'process', label: 'Summarize', icon: 'sparkles', svg: ICONS.sparkles },
      { kind: 'process', label: 'Sort', icon: 'list', svg: ICONS.list },
      { kind: 'output', label: 'Notify', image: png },
    ],
    arrow: ICONS['arrow-right'], plan: null,
  },
  ai: { engine: 'claude', chosen: null, strong: true, choices: [
    { id: 'mac', label: 'This Mac', sub: 'Free and private', usable: true },
    { id: 'claude', label: 'Your Claude', sub: 'Your subscription', usable: true },
    { id: 'credits', label: 'ZelkAI AI', sub: 'With a plan', usable: false },
  ] },
}, more || {});
window.$s = (selector) => document.querySelector('#settings ' + selector);
window.textsOf = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
true
)JS";

TEST_F(ChatPageTest, TheSettingsTabsDrawFromTheirDataAndPostTheirActions)
{
    run(kSettingsState);
    run("chat.tab('settings')");
    EXPECT_EQ(taken(), json::array({ { { "action", "settings" } } }));
    run("chat.settings(appState())");

    // For a look by hand: ZELKAI_SCREENSHOT=<file> keeps pictures of the whole tab, light and dark, a screenful each.
    if (const char* file = std::getenv("ZELKAI_SCREENSHOT")) {
        for (const std::string look : { "light", "dark" }) {
            run(std::string("document.documentElement.classList.toggle('dark', ") + (look == "dark" ? "true" : "false") + ")");
            const int screens = run("Math.ceil($('settings').scrollHeight / $('settings').clientHeight)").get<int>();
            for (int screen = 0; screen < screens; screen++) {
                run("$('settings').scrollTop = " + std::to_string(screen) + " * $('settings').clientHeight");
                std::optional<std::string> png;
                page->view().snapshot([&](core::Result<std::string> bytes) { png = bytes.has_value() ? bytes.value() : ""; });
                ASSERT_TRUE(test::runMainLoopUntil([&] { return png.has_value(); }, 10s));
                test::writeFile(std::string(file) + "-" + look + "-" + std::to_string(screen) + ".png", *png);
            }
        }
        run("document.documentElement.classList.remove('dark'); $('settings').scrollTop = 0");
    }

    // The head: the picture, the person's name with the kind under it, the Open button.
    EXPECT_EQ(run("$s('.s-icon img').src === png"), true);
    EXPECT_EQ(run("$s('.s-name-field').value"), "Morning digest");
    EXPECT_EQ(run("[$s('.s-kind').hidden, $s('.s-kind').textContent]"), json({ false, "Notes" }));
    EXPECT_EQ(run("[$s('.s-launch').textContent, $s('.s-launch').disabled]"), json({ "Open Morning digest", false }));
    run("$s('.s-launch').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "launch" } } }));

    // What it does: the summary as text, tiles with an arrow where the kind turns to process or output.
    EXPECT_EQ(run("$s('.s-summary').textContent"), "Sums up your mail <img src=x onerror=\"window.ran=1\">");
    EXPECT_EQ(run("[...$s('#s-flow').children].map((e) => e.classList.contains('s-arrow') ? '>' : e.dataset.tip || e.title).join(' ')"),
        "Every morning Your calendar > Summarize Sort > Notify");
    EXPECT_EQ(run("$s('#s-flow .s-step:last-child img').src === png"), true);
    EXPECT_EQ(run("$s('.s-uses').textContent"), "Gmail");

    // A stored plan goes to the plan diagrams, which show it in place of the tiles.
    ASSERT_EQ(run("!!window.planDiagram"), true);
    run("chat.settings(appState({ about: Object.assign(appState().about, { plan: { nodes: [{ id: 'a', label: 'Check mail', icon: 'sun' }], edges: [] } }) }))");
    EXPECT_EQ(run("[$s('#s-flow').hidden, $s('#s-plan').hidden, $s('#s-plan').textContent]"), json({ true, false, "See diagram" }));
    run("chat.settings(appState())");
    EXPECT_EQ(run("[$s('#s-flow').hidden, $s('#s-plan')]"), json({ false, nullptr }));
    taken();

    // The AI box: the engine in use by default, a plan to get, a click on another engine.
    EXPECT_EQ(run("textsOf('#settings .ai-box .s-ai-title, #settings .ai-box .s-ai-lead')"),
        json({ "This app uses AI", "It needs strong AI to work well. Choose what powers it." }));
    EXPECT_EQ(run("textsOf('#settings .s-engine .s-tag')"), json({ "In use · default", "Get a plan" }));
    run("for (const id of ['claude', 'mac', 'credits']) $s('.s-engine[data-engine=\"' + id + '\"]').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "setAIEngine" }, { "engine", "mac" } }, { { "action", "credits" } } }));

    // General: the On line, the shortcuts with what each clear button does, the link and the note under them.
    EXPECT_EQ(run("$s('[data-row=\"on\"] .s-sub').textContent"), "Runs in the background too. Off stops everything");
    EXPECT_EQ(run("[...document.querySelectorAll('#settings [data-shortcut]')].map((r) => [r.querySelector('.s-title').textContent,"
                  " r.querySelector('.s-keycap').textContent, r.querySelector('.s-clear').hidden ? '' : r.querySelector('.s-clear').title])"),
        json({ { "Open shortcut", "Ctrl+Alt+N", "Back to the app’s shortcut" }, { "Add note shortcut", "Record shortcut", "" },
            { "Clip shortcut", "Record shortcut", "Back to the app’s shortcut" } }));
    EXPECT_EQ(run("textsOf('#settings [data-row=\"link\"] .s-sub > div')"), json({ "Opens it from a browser or another app", "zelkai://notes-1" }));
    EXPECT_EQ(run("$s('.s-general .s-foot').textContent"), "Works from any app once ZelkAI has Accessibility. Allow…");
    run("$s('[data-shortcut=\"open\"] .s-clear').click(); $s('[data-row=\"link\"] .s-copy').click(); $s('.s-general .s-foot .s-link').click();"
        "$s('[data-row=\"on\"] .s-switch').click(); $s('[data-row=\"keepAwake\"] .s-switch').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "setShortcut" }, { "id", "open" }, { "keys", "reset" } }, { { "action", "copyLink" } },
                           { { "action", "askAccess" } }, { { "action", "setOn" }, { "on", false } }, { { "action", "keepAwake" }, { "on", true } } }));

    // Recording: the key cap starts and stops it; a refusal ends it and stays through the state sent after it.
    const std::string addCap = "$s('[data-shortcut=\"add\"] .s-keycap')";
    run(addCap + ".click()");
    EXPECT_EQ(run("[" + addCap + ".textContent, $s('[data-shortcut=\"add\"] .s-clear').hidden]"), json({ "Press keys, hold one, or tap one twice", true }));
    run(addCap + ".click()");
    EXPECT_EQ(run(addCap + ".textContent"), "Record shortcut");
    run(addCap + ".click(); chat.shortcutProblem('Ctrl+Q is a standard shortcut. Try adding Alt.'); chat.settings(appState())");
    EXPECT_EQ(run("[" + addCap + ".textContent, $s('.s-foot.s-problem').textContent]"),
        json({ "Record shortcut", "Ctrl+Q is a standard shortcut. Try adding Alt." }));
    run(addCap + ".click()");
    EXPECT_EQ(run("$s('.s-foot.s-problem')"), nullptr) << "a new recording clears the refusal";
    run("chat.tab('chat')");
    EXPECT_EQ(taken(), json::array({ { { "action", "recordShortcut" }, { "id", "add" } }, { { "action", "stopRecording" } },
                           { { "action", "recordShortcut" }, { "id", "add" } }, { { "action", "recordShortcut" }, { "id", "add" } },
                           { { "action", "stopRecording" } } }))
        << "leaving the tab stops the recording";
    run("chat.tab('settings')");
    taken();

    // Preferences: each kind its control, each change its value.
    EXPECT_EQ(run("[...document.querySelectorAll('#settings [data-pref]')].map((r) => [r.querySelector('.s-title').textContent,"
                  " r.querySelector('.s-trail > *').className.split(' ')[0]])"),
        json::array({ json::array({ "City <i>here</i>", "s-field" }), json::array({ "Units", "m-segmented" }), json::array({ "Daily goal", "s-field" }),
            json::array({ "Play a sound", "s-switch" }), json::array({ "size", "s-menu" }) }));
    EXPECT_EQ(run("[$s('[data-pref=\"units\"] .selected').textContent, $s('[data-pref=\"goal\"] input').type, $s('[data-pref=\"goal\"] input').min,"
                  " $s('[data-pref=\"size\"] select').selectedIndex]"),
        json({ "°F", "number", "1", 1 }));
    run(R"JS({
      const field = (id) => $s('[data-pref="' + id + '"] input');
      const change = (element, value) => { element.value = value; element.dispatchEvent(new Event('change')); };
      change(field('city'), 'Paris');
      change(field('goal'), '');
      change(field('goal'), '12');
      $s('[data-pref="units"] button').click();
      $s('[data-pref="sound"] .s-switch').click();
      const menu = $s('[data-pref="size"] select');
      menu.selectedIndex = 3;
      menu.dispatchEvent(new Event('change'));
      true })JS");
    EXPECT_EQ(taken(), json::array({ { { "action", "setPref" }, { "id", "city" }, { "value", "Paris" } }, { { "action", "setPref" }, { "id", "goal" }, { "value", nullptr } },
                           { { "action", "setPref" }, { "id", "goal" }, { "value", 12 } }, { { "action", "setPref" }, { "id", "units" }, { "value", "°C" } },
                           { { "action", "setPref" }, { "id", "sound" }, { "value", false } }, { { "action", "setPref" }, { "id", "size" }, { "value", 4 } } }));
    run("$s('[data-pref=\"city\"] input').focus(); $s('[data-pref=\"city\"] input').value = 'Typing'; chat.settings(appState({ prefs: [] }))");
    EXPECT_EQ(run("$s('[data-pref=\"city\"] input').value"), "Typing") << "nothing redrawn while the focus is inside";
    run("document.activeElement.blur(); chat.settings(appState({ prefs: [] }))");
    EXPECT_EQ(run("$s('.s-prefs').textContent"), "");
    taken();

    // Access: the rows the app used, by group, with their lines; a kind off for every app says so.
    EXPECT_EQ(run("textsOf('#settings .s-access .s-head')"), json({ "Web and services", "Your computer", "Privacy" }));
    EXPECT_EQ(run("[...document.querySelectorAll('#settings .s-row[data-kind]')].map((r) => [r.dataset.kind, r.querySelector('.s-sub').textContent,"
                  " r.querySelector('.s-switch').classList.contains('on')])"),
        json({ { "internet", "Send and receive data on the web", true }, { "ai", "Summarize, sort or write, inside the app", true },
            { "notifications", "Turned off for ZelkAI in your desktop’s settings. Turn them on…", true },
            { "automation", "Has controlled Mail and Finder. Each program is allowed once", true },
            { "microphone", "Hear you: record audio or turn what you say into textOff for every app in ZelkAI’s Settings", false } }));
    EXPECT_EQ(run("$s('[data-kind=\"automation\"] .s-app-icon').dataset.tip || $s('[data-kind=\"automation\"] .s-app-icon').title"), "Mail");
    EXPECT_EQ(run("document.querySelectorAll('#settings [data-kind=\"automation\"] img').length"), 1) << "an app without an icon draws none";
    EXPECT_EQ(run("$s('[data-kind=\"microphone\"] .s-switch').classList.contains('faded')"), true);
    run("$s('[data-kind=\"notifications\"] .s-link').click(); $s('[data-kind=\"microphone\"] .s-switch').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "openNotificationSettings" } }, { { "action", "setAccess" }, { "kind", "microphone" }, { "on", true } } }));
    struct Lines {
        const char* more;
        const char* kind;
        const char* line;
    };
    for (const Lines& c : { Lines { "{ accessHad: ['accounts'] }", "accounts", "Connected to Gmail and <b>Slack</b>. The keys stay in your keyring" },
             Lines { "{ accessHad: ['accounts'], accounts: [] }", "accounts", "Services you connect it to. The keys stay in your keyring" },
             Lines { "{ accessHad: ['mcp'], mcpServers: ['files', 'web', 'git'] }", "mcp", "Uses files, web and git from your MCP servers" },
             Lines { "{ accessHad: ['mcp'] }", "mcp", "Tools from your MCP servers, each one allowed once" },
             Lines { "{ macBlocksNotifications: false }", "notifications", "Tell you things, even with its window closed" },
             Lines { "{ controlledApps: [] }", "automation", "Open and quit other programs and move their windows" },
             Lines { "{ accessHad: ['typing'] }", "typing",
                 "Read the text field you're typing in, in any app, and type into it for you, Return included (never passwords). Turns on your desktop’s accessibility, which some programs need for it" },
             Lines { "{ accessHad: ['typing'], typingUnavailable: 'No bus here.' }", "typing",
                 "Read the text field you're typing in, in any app, and type into it for you, Return included (never passwords). Turns on your desktop’s accessibility, which some programs need for itNo bus here." } }) {
        SCOPED_TRACE(c.more);
        run(std::string("chat.settings(appState(") + c.more + "))");
        EXPECT_EQ(run(std::string("$s('[data-kind=\"") + c.kind + "\"] .s-sub').textContent"), c.line);
    }
    run("chat.settings(appState({ accessHad: [], access: {} }))");
    EXPECT_EQ(run("textsOf('#settings .s-access .s-head, #settings .s-access .s-summary')"),
        json({ "Access", "Nothing of your computer or the web yet. When something you ask for needs it, ZelkAI asks you in the chat." }));
    EXPECT_EQ(run("$s('.ai-box')"), nullptr) << "no AI box without the AI access";

    // What it keeps, and the danger zone.
    struct Kept {
        int items;
        const char* line;
        bool disabled;
    };
    for (const Kept& c : { Kept { 1234, "Everything this app keeps: 1,234 items · 3.2 MB", false }, Kept { 1, "Everything this app keeps: 1 item · 3.2 MB", false },
             Kept { 0, "Everything this app keeps. Nothing yet", true } }) {
        run("chat.settings(appState({ items: " + std::to_string(c.items) + " }))");
        EXPECT_EQ(run("[$s('[data-row=\"data\"] .s-sub').textContent, $s('.s-delete-data').disabled]"), json({ c.line, c.disabled }));
    }
    run("chat.settings(appState()); $s('.s-delete-data').click(); $s('[data-row=\"app\"] button').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "deleteData" } }, { { "action", "deleteApp" } } }));

    // Off, without a background, as a flow.
    run("chat.settings(appState({ on: false }))");
    EXPECT_EQ(run("[$s('.s-launch').disabled, $s('.s-open-wrap').title || $s('.s-open-wrap').dataset.tip, $s('[data-row=\"on\"] .s-sub').textContent,"
                  " $s('[data-row=\"keepAwake\"] .s-switch').disabled]"),
        json({ true, "It’s off: turn it on below to open it", "Off: nothing runs, not even in the background", true }));
    run("chat.settings(appState({ background: false }))");
    EXPECT_EQ(run("[$s('[data-row=\"on\"] .s-sub').textContent, $s('[data-row=\"keepAwake\"]')]"), json({ "Off: no window, shortcut or widget until you turn it on", nullptr }));
    run("chat.settings(appState({ window: 'flow', name: 'Notes' }))");
    EXPECT_EQ(run("[$s('.s-open-wrap').hidden, document.body.classList.contains('flow'), $s('.s-kind').hidden]"), json({ true, true, true }));
    run("chat.settings(appState())");

    // The name: leaving the field commits, Esc restores, the field is not overwritten while focused.
    struct Rename {
        const char* typed;
        const char* key;
        json posted;
        const char* after;
    };
    for (const Rename& c : { Rename { "  ", "", json::array({ { { "action", "rename" }, { "name", "" } } }), "Notes" },
             Rename { "Notes", "", json::array({ { { "action", "rename" }, { "name", "" } } }), "Notes" },
             Rename { "Evening", "Enter", json::array({ { { "action", "rename" }, { "name", "Evening" } } }), "Evening" },
             Rename { "Morning digest", "", json::array(), "Morning digest" }, Rename { "Gone", "Escape", json::array(), "Morning digest" } }) {
        SCOPED_TRACE(c.typed);
        run("chat.settings(appState()); $s('.s-name-field').focus(); $s('.s-name-field').value = " + json(c.typed).dump() + ";"
            + (std::string(c.key).empty() ? "$s('.s-name-field').blur()" : "press($s('.s-name-field'), '" + std::string(c.key) + "')"));
        EXPECT_EQ(taken(), c.posted);
        EXPECT_EQ(run("[$s('.s-name-field').value, document.activeElement === $s('.s-name-field')]"), json({ c.after, false }));
    }
    run("$s('.s-name-field').focus(); $s('.s-name-field').value = 'Draft'; chat.settings(appState())");
    EXPECT_EQ(run("$s('.s-name-field').value"), "Draft");
    run("$s('.s-name-field').value = 'Morning digest'; $s('.s-name-field').blur()");
    EXPECT_EQ(taken(), json::array());

    // The icon picker: loads once, searches names and tags, marks the icon in use, picks.
    run("$s('.s-icon').click()");
    EXPECT_EQ(run("[$s('.s-picker').hidden, $s('.s-grid').textContent, textsOf('#settings .s-picker-foot button')]"),
        json({ false, "Loading…", { "Use your own image…", "Use the original" } }));
    EXPECT_EQ(taken(), json::array({ { { "action", "allIcons" } } }));
    run(R"JS({
      const list = [['sun', ICONS.sun, 'weather day'], ['notebook', ICONS['book-open'], ['book', 'write']], ['notebook-pen', ICONS['file-pen'], 'write']];
      const bodies = Object.values(ICONS);
      for (let n = 0; n < 400; n++) list.push(['shape-' + n, bodies[n % bodies.length], 'many']);
      chat.allIcons(list);
      true })JS");
    EXPECT_EQ(run("document.querySelectorAll('#settings .s-pick').length"), 360);
    const std::string search = "(text) => { const field = $s('.s-search'); field.value = text; field.dispatchEvent(new Event('input'));"
                               " return [...document.querySelectorAll('#settings .s-pick')].map((b) => b.dataset.name + (b.classList.contains('current') ? '*' : '')); }";
    EXPECT_EQ(run("(" + search + ")('WRITE')"), json({ "notebook*", "notebook-pen" }));
    EXPECT_EQ(run("(" + search + ")('day')"), json({ "sun" }));
    EXPECT_EQ(run("(" + search + ")('zzz'), $s('.s-grid').textContent"), "No icons match");
    run("press(document.body, 'Escape')");
    EXPECT_EQ(run("$s('.s-picker').hidden"), true);
    run("$s('.s-icon').click(); $s('.s-pick[data-name=\"notebook-pen\"]').click()");
    EXPECT_EQ(run("$s('.s-picker').hidden"), true);
    run("$s('.s-icon').click(); $s('.s-pick[data-name=\"sun\"]').click(); $s('.s-icon').click(); $s('.s-pick-own').click();"
        "$s('.s-icon').click(); $s('.s-pick-original').click()");
    EXPECT_EQ(taken(), json::array({ { { "action", "setIcon" }, { "name", "" } }, { { "action", "setIcon" }, { "name", "sun" } }, { { "action", "pickIconImage" } },
                           { { "action", "setIcon" }, { "name", "" } } }))
        << "the default icon is named empty; the list is asked for once";
    run("chat.settings(appState({ icon: 'sparkles', defaultIcon: 'sparkles', iconSVG: ICONS.sparkles, iconImage: null })); $s('.s-icon').click()");
    EXPECT_EQ(run("[!!$s('.s-icon .s-icon-glyph'), textsOf('#settings .s-picker-foot button')]"), json({ true, { "Use your own image…" } }));
    run("$s('.s-search').click()");
    EXPECT_EQ(run("$s('.s-picker').hidden"), false) << "a click inside the picker keeps it";
    run("$s('.s-summary').click()");
    EXPECT_EQ(run("$s('.s-picker').hidden"), true) << "a click outside closes it";

    // A project's settings take the app's place until null or another tab.
    run("chat.projectSettings({ name: 'Home <b>office</b>', on: true, pieces: [{ id: 'a', name: 'Inbox', kind: 'Notes', on: true },"
        " { id: 'b', name: 'Sorter', kind: 'Automation', on: false }] })");
    EXPECT_EQ(run("[$('settings').hidden, $('psettings').hidden, document.querySelector('#psettings .s-project-name').value]"),
        json({ true, false, "Home <b>office</b>" }));
    EXPECT_EQ(run("textsOf('#psettings .s-head')"), json({ "Project", "Pieces", "Danger zone" }));
    EXPECT_EQ(run("[...document.querySelectorAll('#psettings [data-piece]')].map((r) => [r.dataset.piece, r.querySelector('.s-title').textContent,"
                  " r.querySelector('.s-sub').textContent, r.querySelector('.s-switch').classList.contains('on')])"),
        json({ { "a", "Inbox", "Notes", true }, { "b", "Sorter", "Automation", false } }));
    run(R"JS({
      document.querySelector('#psettings [data-piece="b"] .s-switch').click();
      document.querySelector('#psettings [data-row="on"] .s-switch').click();
      const name = document.querySelector('#psettings .s-project-name');
      name.focus();
      name.value = 'Studio';
      press(name, 'Enter');
      document.querySelector('#psettings [data-row="delete"] button').click();
      true })JS");
    EXPECT_EQ(taken(), json::array({ { { "action", "setPieceOn" }, { "id", "b" }, { "on", true } }, { { "action", "setProjectOn" }, { "on", false } },
                           { { "action", "renameProject" }, { "name", "Studio" } }, { { "action", "deleteProject" } } }));
    EXPECT_EQ(run("document.querySelector('#psettings .s-project-name').maxLength"), 40);
    run("chat.projectSettings(null)");
    EXPECT_EQ(run("[$('settings').hidden, $('psettings').hidden]"), json({ false, true }));
    run("chat.projectSettings({ name: 'Home', on: false, pieces: [] }); chat.tab('history')");
    EXPECT_EQ(run("$('psettings').hidden"), true) << "showing a tab hides the project's settings";
    EXPECT_EQ(run("window.ran"), nullptr);
}

} // namespace
