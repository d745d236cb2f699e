#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "support/CommandOutput.h"
#include "support/MainLoopWait.h"

namespace platform {
class WebView;
class Window;
}

namespace test {

// Starts GTK once per process (on the virtual X server that `make test` provides).
bool startGtk();
// What a command prints (outputOf), with the main loop running meanwhile, for commands that ask this
// program something (a clipboard read) or that it should see (input).
std::string outputWhileLooping(std::vector<std::string> arguments);
// Starts a call that answers once through the completion it is given, and runs
// the main loop until the answer came, `timeout` at most; none when it did not.
// The answer goes to state the completion shares: one that comes after the wait
// gave up (a loaded machine) lands there, never in a frame that has returned.
using Completion = std::function<void(core::Result<std::string>)>;
std::optional<core::Result<std::string>> answerOf(const std::function<void(Completion)>& call,
    std::chrono::milliseconds timeout = std::chrono::seconds(20));
// The JSON of a script's value in the view's page, or the failure's sentence;
// "no answer" after ten seconds.
std::string evaluateInPage(platform::WebView& view, const std::string& script);
// The JSON of an expression in the view's page once its promise settles, or
// {"error": …} when it fails ({"error": "none"} when no answer came).
nlohmann::json awaitedValueInPage(platform::WebView& view, const std::string& expression);

// Runs xdotool with the arguments; whether it succeeded within ten seconds.
bool xdotool(std::vector<std::string> arguments);
// Whether the program's window is on the screen, shown and mapped by X with
// its window manager's frame: a press made before then lands in whatever was
// under the pointer.
bool isOnScreen(const platform::Window& window);
// Clicks at (x, y) in the X window until `seen` holds, ten times at most: a
// click that lands before a view takes input is lost. Whether one was seen.
bool clickUntilSeen(const std::string& window, int x, int y, const std::function<bool()>& seen);

// The X window a helper program of the tests (key helper, entry helper) wrote
// to its log as "window <id>"; empty until it has. Tests find another
// program's window by this, never by a search by name.
std::string helperWindow(const std::filesystem::path& log);
// The lines of a helper program's log that begin with `prefix`, oldest first.
std::vector<std::string> helperLines(const std::filesystem::path& log, const std::string& prefix);
// Starts a program with the accessibility bridge on (the desktop of the
// tests has it off for everything else); its process id, 0 when it did not start.
int startWithAccessibility(std::vector<std::string> arguments);
// Ends a program the test started and waits, ten seconds at most, until it has
// gone, so that its window cannot take the keyboard in the next case.
void endProgram(int pid);

// A window as `xdotool getwindowgeometry` tells it: its top-left corner on
// the screen (origin top left) and its size.
struct XGeometry {
    int x = -1, y = -1, width = -1, height = -1;
    bool operator==(const XGeometry&) const = default;
};
std::ostream& operator<<(std::ostream& out, const XGeometry& g);
XGeometry geometryOf(std::uint64_t window);

} // namespace test

#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/ScopedTempHome.h"

#include <string>

namespace test {

// A real desktop for one test: a temporary HOME, the GLib loop and the GTK
// platform, installed as the current environment. `bundleIdentifier` keeps
// its defaults, icons and bus name apart from other tests.
struct DesktopEnvironment {
    DesktopEnvironment(const std::string& bundleIdentifier, const std::string& informationJSON);

    ScopedTempHome home;
    core::GLibEventLoop loop;
    core::Paths paths;
    core::InformationFile info;
    core::UserDefaults defaults;
    core::NotificationCenter notifications;
    platform::gtk::GtkPlatform platform;
    core::Environment environment;
    core::ScopedEnvironment installed;
};

} // namespace test
