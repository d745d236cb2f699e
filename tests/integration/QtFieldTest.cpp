// The focused field of a Qt 5 program (PyQt5), read as typing reads it, and
// how that program meets the desktop's accessibility switch: on X11 it takes
// the accessibility bus from the root window when it starts, whatever the
// switch says; where the root window holds no bus (a Wayland session), it
// looks at the switch only when it starts.
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "system/TypingWatch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using mainwindow::PersonalizeWindowController;
using Switch = platform::Accessibility::DesktopSwitch;
using sys::TypingWatch;

const std::string kHelper = std::string(ZELKAI_TESTS_DIR) + "/integration/QtFieldHelper.py";
// What the helper's log holds once Qt's bridge has tried the bus's registry in vain.
constexpr const char* kNotOnTheBus = "qt.accessibility.atspi: Error in contacting registry";

struct QtFieldTest : testing::Test, test::DesktopEnvironment {
    QtFieldTest()
        : DesktopEnvironment("app.zelkai.QtFieldTest",
              R"({"CFBundleIdentifier":"app.zelkai.QtFieldTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override
    {
        for (int pid : programs)
            test::endProgram(pid);
    }

    struct QtProgram {
        int pid = 0;
        std::uint64_t window = 0;
        std::filesystem::path log;
    };
    // Starts the Qt helper holding `text`, its window in front. The system's
    // own Python: the one first on the PATH may lack PyQt5.
    QtProgram startQtField(const std::string& text)
    {
        QtProgram program;
        program.log = home.path() / ("qt-" + std::to_string(programs.size()) + ".log");
        program.pid = test::startWithAccessibility({ "/usr/bin/python3", kHelper, program.log.string(), text });
        EXPECT_NE(program.pid, 0);
        if (program.pid == 0)
            return program;
        programs.push_back(program.pid);
        EXPECT_TRUE(test::runMainLoopUntil([&] { return !test::helperWindow(program.log).empty(); }, 60s)) << "the Qt helper never showed its window";
        if (auto window = test::helperWindow(program.log); !window.empty())
            program.window = std::stoull(window);
        bringToFront(program);
        return program;
    }
    void bringToFront(const QtProgram& program)
    {
        platform.otherWindows().activateWindow(program.window);
        EXPECT_TRUE(test::runMainLoopUntil([&] {
            auto front = platform.application().frontmostApplication();
            return platform.otherWindows().activeWindow() == program.window && front && front->processId == program.pid;
        })) << "the Qt helper never came in front";
    }
    // The field typing reads now, when it is the program's.
    static std::optional<TypingWatch::Field> fieldOf(const QtProgram& program)
    {
        auto field = TypingWatch::shared().focusedField();
        if (field && field->pid != program.pid)
            return std::nullopt;
        return field;
    }
    // Waits until typing reads the program's field holding the text.
    static bool fieldHolds(const QtProgram& program, const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto field = fieldOf(program);
            return field && field->text == text;
        }, 30s);
    }

    // The person turns the switch off in the desktop's own settings; typing
    // follows it.
    bool turnOffTheSwitch()
    {
        test::outputOf({ "gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
            "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<false>" });
        return switchIs(Switch::Off);
    }
    // The switch as the desktop's launcher keeps it.
    static std::string switchAsRead()
    {
        return test::outputOf({ "gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
            "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled" });
    }
    bool switchIs(Switch state)
    {
        return test::runMainLoopUntil([&] { return platform.accessibility().desktopSwitch() == state; }, 20s);
    }

    // The person turns on typing for an app, with the switch of its row in
    // the chat window's Settings tab.
    void turnOnTypingInSettings()
    {
        auto appId = host::newAppOfKind("notes");
        ASSERT_TRUE(appId);
        // An app that has had typing shows its row.
        host::ExperienceSettings(*appId).setAccess("typing", false);
        host::selectApp(*appId);
        auto& controller = PersonalizeWindowController::shared();
        PersonalizeWindowController::showMainWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 60s)) << "the chat page never loaded";
        controller.callChat("tab", nlohmann::json::array({ "settings" }));
        auto& page = controller.webView().view();
        const std::string row = "document.querySelector('#settings [data-kind=\"typing\"] .s-switch')";
        ASSERT_TRUE(test::runMainLoopUntil([&] { return test::evaluateInPage(page, row + " !== null") == "true"; }, 30s))
            << "no typing row in the Settings tab";
        test::evaluateInPage(page, row + ".click(), true");
        EXPECT_TRUE(test::runMainLoopUntil([&] { return host::ExperienceSettings(*appId).appSetting("typing") == "on"; }));
    }

    std::vector<int> programs;
};

// On X11 the switch makes no difference to a Qt program: its field is read
// with the switch off, and after the person turns on an app's typing access,
// which turns the switch on.
TEST_F(QtFieldTest, AQtProgramsFieldIsReadWithTheSwitchOffAndOn)
{
    ASSERT_TRUE(turnOffTheSwitch());
    auto first = startQtField("known text");
    ASSERT_TRUE(fieldHolds(first, "known text"));
    auto field = fieldOf(first);
    ASSERT_TRUE(field);
    // The caret at the end of the text, which Qt puts there.
    EXPECT_EQ(field->selectionStart, 10);
    EXPECT_EQ(field->selectionLength, 0);
    EXPECT_GT(field->frame.width, 0);
    EXPECT_GT(field->frame.height, 0);

    turnOnTypingInSettings();
    EXPECT_TRUE(switchIs(Switch::On));
    EXPECT_EQ(switchAsRead(), "(<true>,)\n");

    // The program open before is still read, as it changes; so is one started now.
    bringToFront(first);
    ASSERT_TRUE(fieldHolds(first, "known text"));
    ASSERT_TRUE(test::xdotool({ "type", " more" }));
    EXPECT_TRUE(fieldHolds(first, "known text more"));
    auto second = startQtField("second text");
    EXPECT_TRUE(fieldHolds(second, "second text"));
}

TEST_F(QtFieldTest, WithNoBusOnTheRootWindowQtLooksAtTheSwitchOnlyWhenItStarts)
{
    // As in a Wayland session: the bus only through the session bus's launcher.
    auto address = test::outputOf({ "xprop", "-root", "AT_SPI_BUS" });
    auto quote = address.find('"');
    ASSERT_NE(quote, std::string::npos) << address;
    auto value = address.substr(quote + 1, address.rfind('"') - quote - 1);
    test::outputOf({ "xprop", "-root", "-remove", "AT_SPI_BUS" });
    struct Restore {
        std::string value;
        ~Restore() { test::outputOf({ "xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", value }); }
    } restore { value };

    ASSERT_TRUE(turnOffTheSwitch());
    auto before = startQtField("before");
    platform.accessibility().turnOnDesktopSwitch();
    ASSERT_TRUE(switchIs(Switch::On));
    // Started now, Qt goes for the bus. Whether it gets there is a race in Qt
    // 5.15 itself: it sets up its bridge while its question for the bus's
    // address is still out, and then gives up on the registry.
    auto after = startQtField("after");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return fieldOf(after) || !test::helperLines(after.log, kNotOnTheBus).empty(); }, 30s))
        << nlohmann::json(test::helperLines(after.log, "")).dump(1);
    // The one started before the switch went on never looked again.
    bringToFront(before);
    EXPECT_FALSE(fieldOf(before));
    EXPECT_EQ(test::helperLines(before.log, "qt.accessibility"), std::vector<std::string> {}) << "Qt tried the bus";
}

} // namespace
