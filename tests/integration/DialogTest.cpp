#include "host/EditingWebView.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using mainwindow::OrvaneDialog;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;

// Dialogs over the real main window, driven with the real keyboard and mouse.
struct DialogTest : testing::Test, test::DesktopEnvironment {
    DialogTest()
        : DesktopEnvironment("app.zelkai.DialogTest", R"({"CFBundleIdentifier":"app.zelkai.DialogTest","CFBundleDisplayName":"ZelkAI",)"
                                                    R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    GtkWidget* toplevel() { return static_cast<platform::gtk::GtkWindowBackend&>(main->window()).widget(); }
    GtkWidget* header() { return gtk_window_get_titlebar(GTK_WINDOW(toplevel())); }

    // What the dialog on screen answers; JSON text.
    std::string inDialog(const std::string& script)
    {
        auto* dialog = OrvaneDialog::current();
        if (!dialog || !dialog->cover())
            return "no dialog";
        return test::evaluateInPage(*dialog->cover(), script);
    }
    // Waits until the dialog's page has drawn a step and placed the keyboard.
    void awaitStep(const std::string& focusedSelector)
    {
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return inDialog("!!document.querySelector('.btn.go') && document.activeElement === document.querySelector('" + focusedSelector
                       + "')")
                == "true";
        })) << focusedSelector;
    }
    // Waits until the keys sent have reached a field: its value is `value` (JSON text).
    void awaitValue(const std::string& field, const std::string& value)
    {
        EXPECT_TRUE(test::runMainLoopUntil([&] { return inDialog("document.querySelector('" + field + "').value") == value; }))
            << field << " reads " << inDialog("document.querySelector('" + field + "').value") << ", not " << value;
    }
    json buttons() { return json::parse(inDialog("[...document.querySelectorAll('.foot .btn')].map((b) => b.textContent)")); }
    std::string counter() { return inDialog("document.querySelector('.foot .step').textContent"); }

    // Real input: keys to the focused window, the pointer over the main window.
    void xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { "xdotool" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        test::outputOf(argv);
        // Lets the desktop deliver the events and the page act on them.
        test::runMainLoopUntil([] { return false; }, 300ms);
    }
    void keys(const std::vector<std::string>& names)
    {
        std::vector<std::string> arguments { "key", "--delay", "40" };
        arguments.insert(arguments.end(), names.begin(), names.end());
        xdotool(arguments);
    }
    void type(const std::string& text) { xdotool({ "type", "--delay", "40", text }); }
    // Where an element's centre lies, in the main window's own coordinates.
    std::pair<int, int> windowPoint(const std::string& selector, int dy = 0)
    {
        auto rect = json::parse(inDialog("(() => { const r = document.querySelector('" + selector
            + "').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()"));
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(static_cast<platform::gtk::GtkWebView&>(*OrvaneDialog::current()->cover()).widget(), toplevel(),
            static_cast<int>(rect[0].get<double>()), static_cast<int>(rect[1].get<double>()) + dy, &x, &y);
        return { x, y };
    }
    std::vector<std::string> at(std::pair<int, int> point)
    {
        return { "mousemove", "--window", std::to_string(main->window().windowNumber()), std::to_string(point.first),
            std::to_string(point.second) };
    }

    void present(std::string title, std::vector<OrvaneDialog::Step> steps)
    {
        OrvaneDialog::present(std::move(title), std::move(steps), *main, [this](OrvaneDialog::Result result) { results.push_back(std::move(result)); });
        ASSERT_NE(OrvaneDialog::current(), nullptr);
    }

    platform::MainWindow* main = nullptr;
    std::vector<OrvaneDialog::Result> results;
};

TEST_F(DialogTest, DialogsInARowOverTheMainWindow)
{
    auto& controller = PersonalizeWindowController::shared();
    main = &controller.mainWindow();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s));
    xdotool({ "windowactivate", "--sync", std::to_string(main->window().windowNumber()) });
    GtkWidget* chatWidget = static_cast<platform::gtk::GtkWebView&>(controller.webView().view()).widget();
    gtk_widget_grab_focus(chatWidget);

    // A name over the window: no counter on one step, no Back or Cancel; an
    // empty or blank name goes nowhere; the field stops at its maximum.
    present("Name your space", { OrvaneDialog::NameStep { "Name", "Space name", "", "Shown in the sidebar", 8, "Create" } });
    awaitStep("#f0");
    EXPECT_FALSE(gtk_widget_is_sensitive(header()));
    EXPECT_EQ(counter(), "\"\"");
    EXPECT_EQ(buttons(), json({ "Create" }));
    EXPECT_EQ(inDialog("document.querySelector('.left').textContent"), "\"8\"");
    inDialog("window.seen = []; document.querySelector('#f0').addEventListener('input', () => seen.push(document.querySelector('.left').textContent)); true");
    keys({ "Return" });
    type("  ");
    EXPECT_EQ(inDialog("document.querySelector('.btn.go').disabled"), "true");
    keys({ "Return" });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    type("Ada   xyz");
    awaitValue("#f0", R"("  Ada   ")");
    // Keys past the maximum add nothing: the counter rests at 0.
    EXPECT_EQ(inDialog("seen.filter((left, i) => left !== seen[i - 1])"), R"(["7","6","5","4","3","2","1","0"])");
    EXPECT_EQ(inDialog("document.querySelector('#f0').value"), R"("  Ada   ")");
    EXPECT_EQ(inDialog("document.querySelector('.btn.go').disabled"), "false");
    // Return while an input method composes stays.
    inDialog("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true })); true");
    test::runMainLoopUntil([] { return false; }, 200ms);
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    EXPECT_TRUE(results.empty());
    keys({ "Return" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !results.empty(); }, 10s));
    EXPECT_EQ(results[0].name, "Ada");
    EXPECT_TRUE(results[0].picked.empty());
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
    EXPECT_TRUE(gtk_widget_is_sensitive(header()));
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(toplevel())), chatWidget);
    results.clear();

    // Escape leaves without an answer.
    present("Rename", { OrvaneDialog::NameStep { "Name", "", "Old name", "", 40, "Rename" } });
    awaitStep("#f0");
    EXPECT_EQ(inDialog("[document.activeElement.selectionStart, document.activeElement.selectionEnd]"), "[0,8]");
    keys({ "Escape" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() == nullptr; }, 10s));
    test::runMainLoopUntil([] { return false; }, 200ms);
    EXPECT_TRUE(results.empty());

    // Three steps: the counter, Back keeping the ticks and the name, an
    // emptied name showing the step's value again, picks in list order.
    const std::string dot = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    present("New space", { OrvaneDialog::PickStep { "Apps", "Pick any", { { "notes", "Notes", "Your notes", "sparkles", std::nullopt, true },
                                                                         { "mail", "Mail", "", "<circle cx=\"12\" cy=\"12\" r=\"4\"/>", std::nullopt, false },
                                                                         { "photos", "Photos", "2 windows", "image", dot, false } },
                                                 "Next" },
                               OrvaneDialog::NameStep { "Name", "Space name", "Work", "", 30, "Next" },
                               OrvaneDialog::ConfirmStep { "Make the space?", "Create", false } });
    awaitStep(".btn.go");
    EXPECT_EQ(counter(), "\"Step 1 of 3\"");
    EXPECT_EQ(buttons(), json({ "Next" }));
    EXPECT_EQ(inDialog("[...document.querySelectorAll('.choice')].map((row) => row.getAttribute('aria-checked'))"), R"(["true","false","false"])");
    EXPECT_EQ(inDialog("[...document.querySelectorAll('.sub')].map((sub) => sub.hidden)"), "[false,true,false]");
    EXPECT_EQ(inDialog("(() => { const image = document.querySelector('.choice:nth-child(3) .tile img'); return image.src.startsWith('data:') && image.complete && image.naturalWidth === 1; })()"),
        "true");
    EXPECT_EQ(inDialog("document.querySelectorAll('.choice .tile .m-icon').length"), "2");
    inDialog("for (const i of [2, 1, 0]) document.querySelectorAll('.choice')[i].click(); true");
    keys({ "Return" });
    awaitStep("#f1");
    EXPECT_EQ(counter(), "\"Step 2 of 3\"");
    EXPECT_EQ(buttons(), json({ "Back", "Next" }));
    EXPECT_EQ(inDialog("document.querySelector('#f1').value"), "\"Work\"");
    type("Home");
    awaitValue("#f1", R"("Home")");
    inDialog("[...document.querySelectorAll('.foot .btn')].find((b) => b.textContent === 'Back').click(); true");
    awaitStep(".btn.go");
    EXPECT_EQ(inDialog("[...document.querySelectorAll('.choice')].map((row) => row.getAttribute('aria-checked'))"), R"(["false","true","true"])");
    keys({ "Return" });
    awaitStep("#f1");
    EXPECT_EQ(inDialog("document.querySelector('#f1').value"), "\"Home\"");
    keys({ "ctrl+a", "BackSpace" });
    awaitValue("#f1", R"("")");
    EXPECT_EQ(inDialog("document.querySelector('.btn.go').disabled"), "true");
    inDialog("[...document.querySelectorAll('.foot .btn')].find((b) => b.textContent === 'Back').click(); true");
    awaitStep(".btn.go");
    keys({ "Return" });
    awaitStep("#f1");
    EXPECT_EQ(inDialog("document.querySelector('#f1').value"), "\"Work\"");
    type("Home");
    keys({ "Return" });
    awaitStep(".btn.go");
    EXPECT_EQ(counter(), "\"Step 3 of 3\"");
    EXPECT_EQ(buttons(), json({ "Back", "Create" }));
    keys({ "Return" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !results.empty(); }, 10s));
    EXPECT_EQ(results[0].name, "Home");
    EXPECT_EQ(results[0].picked, (std::vector<std::string> { "mail", "photos" }));
    results.clear();

    // Nothing ticked: an empty list.
    present("Add apps", { OrvaneDialog::PickStep { "Apps", "", { { "notes", "Notes", "", "sparkles", std::nullopt, false } }, "Add" } });
    awaitStep(".btn.go");
    keys({ "Return" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !results.empty(); }, 10s));
    EXPECT_TRUE(results[0].picked.empty());
    results.clear();

    // A hostile title is text; a drag out of the card stays, a click on the dimmed area leaves.
    const std::string hostile = "</script><img src=x onerror=\"window.ran = true\">";
    present(hostile, { OrvaneDialog::ConfirmStep { "Delete the space?", "Delete", true } });
    awaitStep(".btn.go");
    EXPECT_EQ(inDialog("document.querySelector('h1').textContent"), json(hostile).dump());
    EXPECT_EQ(inDialog("[document.querySelectorAll('img').length, typeof window.ran]"), R"([0,"undefined"])");
    EXPECT_EQ(counter(), "\"\"");
    EXPECT_EQ(buttons(), json({ "Cancel", "Delete" }));
    EXPECT_EQ(inDialog("document.querySelector('.btn.go').classList.contains('danger')"), "true");
    auto inCard = windowPoint(".text");
    auto onScrim = windowPoint("#card", 220);
    auto command = at(inCard);
    command.insert(command.end(), { "mousedown", "1" });
    auto out = at(onScrim);
    command.insert(command.end(), out.begin(), out.end());
    command.insert(command.end(), { "mouseup", "1" });
    xdotool(command);
    EXPECT_NE(OrvaneDialog::current(), nullptr);
    command = at(onScrim);
    command.insert(command.end(), { "click", "1" });
    xdotool(command);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() == nullptr; }, 10s));
    EXPECT_TRUE(results.empty());

    // A second dialog closes the first without its answer.
    std::vector<OrvaneDialog::Result> firstResults;
    OrvaneDialog::present("First", { OrvaneDialog::ConfirmStep { "First?", "OK", false } }, *main,
        [&](OrvaneDialog::Result result) { firstResults.push_back(std::move(result)); });
    present("Second", { OrvaneDialog::ConfirmStep { "Second?", "OK", false } });
    awaitStep(".btn.go");
    EXPECT_EQ(inDialog("document.querySelector('h1').textContent"), "\"Second\"");
    keys({ "Return" });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !results.empty(); }, 10s));
    EXPECT_TRUE(firstResults.empty());
    results.clear();

    // The layer follows the window's size; closing the window closes the dialog.
    present("Resize", { OrvaneDialog::NameStep { "Name", "", "", "", 40, "OK" } });
    awaitStep("#f0");
    int before = std::stoi(inDialog("innerWidth"));
    auto frame = main->window().frame();
    main->window().setFrame({ frame.x, frame.y, frame.width + 120, frame.height + 40 });
    EXPECT_TRUE(test::runMainLoopUntil([&] { return inDialog("innerWidth") == std::to_string(before + 120); }, 10s)) << inDialog("innerWidth");
    gtk_window_close(GTK_WINDOW(toplevel()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return OrvaneDialog::current() == nullptr; }, 10s));
    EXPECT_FALSE(main->window().isVisible());
    EXPECT_TRUE(gtk_widget_is_sensitive(header()));
    test::runMainLoopUntil([] { return false; }, 200ms);
    EXPECT_TRUE(results.empty());
}

} // namespace
