#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "support/TestFiles.h"
#include "system/FieldEdits.h"
#include "system/TypingFamily.h"
#include "system/TypingWatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using sys::TypingWatch;

constexpr const char* kGone = "refused: that text isn't in the field any more";

struct TypingOnly final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "typing"; }
};

// The app "typist" with the typing access, its page holding an input that
// has the keyboard while its window is in front; other programs on the
// accessibility bus, the typing watcher following them.
struct TypingFamilyDesktopTest : testing::Test, test::DesktopEnvironment {
    TypingFamilyDesktopTest()
        : DesktopEnvironment("app.zelkai.TypingFamilyTest",
            R"({"CFBundleIdentifier":"app.zelkai.TypingFamilyTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        bridge::installBridge();
        sys::installTypingFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<TypingOnly>());
        kind.id = "typist";
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "typist" });
    }
    ~TypingFamilyDesktopTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        auto folder = home.path() / "apps" / "typist";
        test::writeFile(folder / "index.html",
            "<!doctype html><html><body><input id='box' autofocus><script>zelk.ready();</script></body></html>");
        host::ExperienceSettings("typist").saveAppSettings({ { "typing", "on" } });
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "typist");
        controller->clearWebCache();
        typist = controller.get();
        host::AppControllers::shared().addController("typist", std::move(controller));
        typist->presentWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(page(), "typeof zelk.typing") == "\"object\""; }, 60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return ownWindow() != 0; }));
        TypingWatch::shared().refreshTypingWatch();
        ASSERT_TRUE(TypingWatch::shared().isRunning());
    }
    void TearDown() override
    {
        for (int pid : programs)
            test::endProgram(pid);
    }

    platform::WebView& page() { return typist->webView().view(); }
    // What the page's promise gave, or "refused: " and its sentence.
    json call(const std::string& expression)
    {
        return test::awaitedValueInPage(page(), expression + ".catch((error) => 'refused: ' + error.message)");
    }
    std::uint64_t ownWindow()
    {
        for (const auto& window : platform.otherWindows().windowList())
            if (window.processId == getpid() && window.normal)
                return window.id;
        return 0;
    }

    // Starts another program on the accessibility bus; waits until `ready`.
    int start(std::vector<std::string> arguments, const std::function<bool()>& ready)
    {
        int pid = test::startWithAccessibility(arguments);
        EXPECT_NE(pid, 0) << arguments[0];
        if (!pid)
            return 0;
        programs.push_back(pid);
        EXPECT_TRUE(test::runMainLoopUntil(ready, 60s)) << arguments[0] << " never got ready";
        return pid;
    }
    // The entry helper in a mode, in front; its log and window.
    struct Helper {
        std::filesystem::path log;
        std::uint64_t window = 0;
        int pid = 0;
    };
    Helper startHelper(std::vector<std::string> mode)
    {
        Helper helper;
        helper.log = home.path() / ("helper-" + std::to_string(programs.size()) + ".log");
        std::vector<std::string> arguments { ZELKAI_ENTRY_HELPER, helper.log.string() };
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        helper.pid = start(arguments, [&] { return !test::helperWindow(helper.log).empty(); });
        helper.window = std::stoull(test::helperWindow(helper.log));
        bringToFront(helper.window);
        return helper;
    }
    void bringToFront(std::uint64_t window)
    {
        platform.otherWindows().activateWindow(window);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == window; }));
    }
    // Gives the keyboard to this program's window without a look of the
    // watcher in between: it still knows the other program's field.
    void ownWindowInFrontAtOnce()
    {
        // xdotool's wait for the activation gives up after a few seconds
        // without saying so; under load the desktop may need another request.
        for (int attempt = 0; attempt < 5 && platform.otherWindows().activeWindow() != ownWindow(); ++attempt)
            ASSERT_TRUE(test::xdotool({ "windowactivate", "--sync", std::to_string(ownWindow()) }));
        ASSERT_EQ(platform.otherWindows().activeWindow(), ownWindow());
        ASSERT_TRUE(TypingWatch::shared().last());
    }
    // Waits until the watcher's last look found the field holding the text.
    bool watcherSees(const std::string& text, int pid = 0)
    {
        return test::runMainLoopUntil([&] {
            const auto& last = TypingWatch::shared().last();
            return last && last->text == text && (!pid || last->pid == pid);
        }, 30s);
    }
    // The text the focused field holds over the bus, once it is `text`.
    bool fieldHolds(const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto field = TypingWatch::shared().focusedField();
            return field && field->text == text;
        }, 20s);
    }
    // The helper's own word for its entry's text, once it is `text`.
    static bool helperShows(const Helper& helper, const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto lines = test::helperLines(helper.log, "text ");
            return !lines.empty() && lines.back() == "text " + text;
        }, 20s);
    }
    sys::FieldEdits edits() { return sys::FieldEdits(platform, TypingWatch::shared()); }
    // What a replace answered, once it did.
    std::optional<std::string> replaced(const std::function<void(sys::FieldEdits::Answer)>& replace)
    {
        std::optional<std::optional<std::string>> answer;
        replace([&answer](std::optional<std::string> problem) { answer = std::move(problem); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, 30s)) << "no answer";
        return answer.value_or("no answer");
    }
    std::optional<std::string> replaceInField(long start, long length, const std::string& text, const std::optional<std::string>& expected)
    {
        return replaced([&](sys::FieldEdits::Answer done) { edits().replaceInField(start, length, text, expected, std::move(done)); });
    }

    registry::ZelkAIApps::Kind kind;
    Controller* typist = nullptr;
    std::vector<int> programs;
};

TEST_F(TypingFamilyDesktopTest, AnEntryIsReadSelectedAndChangedThroughItsEditableText)
{
    auto helper = startHelper({ "form" });
    ASSERT_TRUE(watcherSees(""));
    ASSERT_TRUE(test::xdotool({ "type", "hello world" }));
    ASSERT_TRUE(watcherSees("hello world"));

    auto now = call("zelk.typing.now()");
    auto field = TypingWatch::shared().focusedField();
    ASSERT_TRUE(field);
    EXPECT_EQ(now, TypingWatch::shared().fieldDetail(*field));
    EXPECT_EQ(now["text"], "hello world");
    EXPECT_EQ(now["selection"], (json { { "start", 11 }, { "length", 0 } }));

    struct Case {
        const char* call;
        json answer;
        std::string after;
    };
    const Case cases[] = {
        { "replace({start: 6, length: 5}, 'there', {expect: 'world'})", nullptr, "hello there" },
        { "replace({start: 6, length: 5}, 'you', {expect: 'world'})", "refused: the text changed there since: nothing was touched", "hello there" },
        { "replace({start: 0, length: 5}, 'howdy')", nullptr, "howdy there" },
        { "replace({start: 5, length: 0}, ',')", nullptr, "howdy, there" },
        { "replace({start: 5, length: 1}, '')", nullptr, "howdy there" },
        { "replace({start: 6, length: 0}, '😀 ')", nullptr, "howdy 😀 there" },
        { "replace({start: 6, length: 2}, 'a', {expect: '😀'})", nullptr, "howdy a there" },
        { "replace({start: 0, length: 14}, 'x')", kGone, "howdy a there" },
        { "replace({start: 0, length: -1}, 'x')", kGone, "howdy a there" },
        { "select({start: 0, length: 14})", kGone, "howdy a there" },
        { "select({start: 2, length: -1})", kGone, "howdy a there" },
    };
    for (const auto& c : cases) {
        auto changes = test::helperLines(helper.log, "text ").size();
        EXPECT_EQ(call(std::string("zelk.typing.") + c.call), c.answer) << c.call;
        EXPECT_TRUE(fieldHolds(c.after)) << c.call;
        if (c.answer.is_null())
            EXPECT_TRUE(helperShows(helper, c.after)) << c.call;
        else
            EXPECT_EQ(test::helperLines(helper.log, "text ").size(), changes) << c.call << ": nothing touched";
    }

    // From this program's window: the change is made where the field is,
    // and the selection brings that program forward, the caret at the start.
    ownWindowInFrontAtOnce();
    EXPECT_EQ(replaceInField(0, 5, "hi", std::string("howdy")), std::nullopt);
    EXPECT_TRUE(helperShows(helper, "hi a there"));
    EXPECT_EQ(platform.otherWindows().activeWindow(), ownWindow());
    auto focused = test::helperLines(helper.log, "focus").size();
    EXPECT_EQ(edits().selectInField(0, 0), std::nullopt);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == helper.window; }));
    // The helper's window has the keyboard again before keys are pressed there.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::helperLines(helper.log, "focus").size() > focused; }));
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        auto at = TypingWatch::shared().focusedField();
        return at && at->selectionStart == 0 && at->selectionLength == 0;
    }));

    // The password entry is no field.
    ASSERT_TRUE(test::xdotool({ "key", "Tab" }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !TypingWatch::shared().focusedField(); }));
    EXPECT_EQ(call("zelk.typing.now()"), nullptr);

    // This program's window in front: no field.
    typist->presentWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return platform.application().isActive(); }));
    EXPECT_EQ(call("zelk.typing.now()"), nullptr);

    // A builder test never reads nor changes the person's text.
    typist->setTesting(true);
    EXPECT_EQ(call("zelk.typing.now()"), sys::madeUpTypingField());
    EXPECT_EQ(call("zelk.typing.replace({start: 0, length: 2}, 'yo')"), nullptr);
    EXPECT_EQ(typist->testLog(), (std::vector<std::string> { "typing now: TextEdit, a text field (made up in a test)", "typing replace (not in a test)" }));
    EXPECT_EQ(test::helperLines(helper.log, "text ").back(), "text hi a there");
}

TEST_F(TypingFamilyDesktopTest, AnEditorsTextViewIsSelectedAndChangedAcrossLines)
{
    auto file = home.path() / "note.txt";
    test::writeFile(file, "first line\na😀b");
    start({ "mousepad", "--disable-server", file.string() }, [&] { return watcherSees("first line\na😀b"); });

    EXPECT_EQ(call("zelk.typing.select({start: 12, length: 2})"), nullptr);
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        auto field = TypingWatch::shared().focusedField();
        return field && field->selectionStart == 12 && field->selectionLength == 2;
    }));
    EXPECT_EQ(call("zelk.typing.replace({start: 12, length: 2}, 'x', {expect: '😀'})"), nullptr);
    EXPECT_TRUE(fieldHolds("first line\naxb"));
    EXPECT_EQ(call("zelk.typing.replace({start: 0, length: 5}, 'last', {expect: 'First'})"), "refused: the text changed there since: nothing was touched");
    EXPECT_EQ(call("zelk.typing.replace({start: 10, length: 1}, ' and ')"), nullptr);
    EXPECT_TRUE(fieldHolds("first line and axb"));
}

// An editor's text view that doesn't take its text in one call, and whose
// insertion fails once the keyboard has gone elsewhere after the deletion.
struct FocusLeavesBetweenSteps final : platform::AccessibleElement {
    FocusLeavesBetweenSteps(std::shared_ptr<platform::AccessibleElement> real, std::function<void()> leave)
        : real(std::move(real))
        , leave(std::move(leave))
    {
    }
    std::string roleName() const override { return real->roleName(); }
    bool isSingleLine() const override { return real->isSingleLine(); }
    bool hasEditableText() const override { return real->hasEditableText(); }
    std::string busName() const override { return real->busName(); }
    std::string path() const override { return real->path(); }
    std::optional<long> characterCount() const override { return real->characterCount(); }
    std::optional<std::string> text() const override { return real->text(); }
    std::optional<CharacterRange> selection() const override { return real->selection(); }
    std::optional<long> caretOffset() const override { return real->caretOffset(); }
    std::optional<platform::Rect> frame() const override { return real->frame(); }
    std::optional<platform::Rect> windowFrame() const override { return real->windowFrame(); }
    bool selectCharacters(long start, long end) override { return real->selectCharacters(start, end); }
    bool deleteCharacters(long start, long end) override { return real->deleteCharacters(start, end); }
    bool insertText(long offset, const std::string& text) override
    {
        if (!left) {
            left = true;
            leave();
            return false;
        }
        return real->insertText(offset, text);
    }
    bool setTextContents(const std::string&) override { return false; }

    std::shared_ptr<platform::AccessibleElement> real;
    std::function<void()> leave;
    bool left = false;
};

TEST_F(TypingFamilyDesktopTest, AnEditorKeepsItsTextWhenTheChangeFailsHalfway)
{
    auto file = home.path() / "letter.txt";
    test::writeFile(file, "Dear Sam,\nthanks for the pears.");
    start({ "mousepad", "--disable-server", file.string() }, [&] { return watcherSees("Dear Sam,\nthanks for the pears."); });
    auto field = *TypingWatch::shared().last();
    auto editorWindow = platform.otherWindows().activeWindow();

    // The focus goes to this program's window between the deletion and the
    // insertion: the deleted words come back, and the answer says so.
    auto halfway = field;
    halfway.element = std::make_shared<FocusLeavesBetweenSteps>(field.element, [&] { ownWindowInFrontAtOnce(); });
    auto answer = replaced([&](sys::FieldEdits::Answer done) {
        edits().replaceIn(halfway, 10, 6, "many thanks", std::string("thanks"), std::move(done));
    });
    EXPECT_EQ(answer, field.app + " didn't take the change and isn't in front: its text is as it was; change it there");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return field.element->text() == "Dear Sam,\nthanks for the pears."; }))
        << field.element->text().value_or("(none)");

    // The editor itself sets its text in one call, in front or not.
    ASSERT_EQ(platform.otherWindows().activeWindow(), ownWindow());
    EXPECT_EQ(replaced([&](sys::FieldEdits::Answer done) { edits().replaceIn(field, 10, 6, "many thanks", std::string("thanks"), std::move(done)); }),
        std::nullopt);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return field.element->text() == "Dear Sam,\nmany thanks for the pears."; }))
        << field.element->text().value_or("(none)");
    EXPECT_EQ(platform.otherWindows().activeWindow(), ownWindow());
    EXPECT_NE(editorWindow, ownWindow());
}

TEST_F(TypingFamilyDesktopTest, AFieldWithoutEditableTextIsTypedIntoOnlyWhileItsProgramIsInFront)
{
    auto helper = startHelper({ "plain" });
    ASSERT_TRUE(watcherSees("", helper.pid));
    ASSERT_TRUE(test::xdotool({ "type", "hello world" }));
    ASSERT_TRUE(watcherSees("hello world"));

    struct Case {
        const char* call;
        std::string after;
    };
    const Case cases[] = {
        { "replace({start: 6, length: 5}, 'there', {expect: 'world'})", "hello there" },
        { "replace({start: 5, length: 6}, '')", "hello" },
        { "replace({start: 5, length: 0}, ' to you')", "hello to you" },
        { "replace({start: 6, length: 2}, 'all of', {expect: 'to'})", "hello all of you" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(std::string("zelk.typing.") + c.call), nullptr) << c.call;
        EXPECT_TRUE(helperShows(helper, c.after)) << c.call;
        EXPECT_TRUE(fieldHolds(c.after)) << c.call;
    }

    // With this program in front nothing is typed, here or there.
    ownWindowInFrontAtOnce();
    auto app = TypingWatch::shared().last()->app;
    auto changes = test::helperLines(helper.log, "text ").size();
    EXPECT_EQ(replaceInField(0, 5, "howdy", std::nullopt), app + " isn't in front: change it there");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return platform.application().isActive(); }));
    EXPECT_EQ(test::evaluateInPage(page(), "document.activeElement.id + ':' + document.getElementById('box').value"), "\"box:\"");
    EXPECT_EQ(test::helperLines(helper.log, "text ").size(), changes);
    test::endProgram(helper.pid);

    // The field's window goes away after a few characters: typing stops there.
    auto leaving = startHelper({ "plain", "20" });
    ASSERT_TRUE(watcherSees("", leaving.pid));
    EXPECT_EQ(call("zelk.typing.replace({start: 0, length: 0}, 'x'.repeat(2000))"), "refused: " + app + " isn't in front: change it there");
    auto typed = test::helperLines(leaving.log, "text ");
    ASSERT_FALSE(typed.empty());
    EXPECT_GE(typed.back().size(), std::string("text ").size() + 20);
    EXPECT_LT(typed.back().size(), std::string("text ").size() + 2000);
    EXPECT_EQ(test::helperLines(leaving.log, "left").size(), 1u);
}

} // namespace
