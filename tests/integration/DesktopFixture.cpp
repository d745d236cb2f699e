#include "integration/DesktopFixture.h"

#include "builder/PageShot.h"
#include "core/Process.h"
#include "host/PageLoader.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/ProcessGroup.h"
#include "support/MainLoopWait.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <sys/wait.h>

namespace test {

bool startGtk()
{
    static const bool started = [] {
        platform::gtk::GtkPlatform::selectX11Backend();
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return started;
}

} // namespace test

namespace test {

DesktopEnvironment::DesktopEnvironment(const std::string& bundleIdentifier, const std::string& informationJSON)
    : paths(core::Paths::fromEnvironment())
    , info(core::InformationFile::fromJSONText(informationJSON))
    , defaults(loop, core::UserDefaults::fileFor(paths.configHome, bundleIdentifier))
    , notifications(loop)
    , platform(bundleIdentifier, home.path() / "icons", home.path() / "autostart", "ZelkAI")
    , environment(loop, paths, info, defaults, notifications, platform)
    , installed(environment)
{
    // Web processes start slowly on a loaded machine; only the test of the
    // deadline itself keeps the real one. Off-screen shots likewise.
    host::PageLoader::setReadyTime(std::chrono::seconds(20));
    builder::PageShot::setTimeLimit(std::chrono::seconds(20));
}

} // namespace test

namespace test {

std::string outputWhileLooping(std::vector<std::string> arguments)
{
    auto running = std::async(std::launch::async, [arguments = std::move(arguments)] { return outputOf(arguments); });
    runMainLoopUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return running.get();
}

bool xdotool(std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = { "xdotool" };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.timeLimit = std::chrono::seconds(10);
    auto result = core::runProcess(options);
    return result.has_value() && result.value().succeeded();
}

bool isOnScreen(const platform::Window& window)
{
    return window.isVisible()
        && outputWhileLooping({ "xwininfo", "-id", std::to_string(window.windowNumber()) }).find("Map State: IsViewable")
        != std::string::npos;
}

bool clickUntilSeen(const std::string& window, int x, int y, const std::function<bool()>& seen)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        outputWhileLooping({ "xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1" });
        if (runMainLoopUntil(seen, std::chrono::seconds(3)))
            return true;
    }
    return false;
}

std::string helperWindow(const std::filesystem::path& log)
{
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("window ", 0) == 0)
            return line.substr(7);
    }
    return {};
}

std::vector<std::string> helperLines(const std::filesystem::path& log, const std::string& prefix)
{
    std::ifstream file(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

int startWithAccessibility(std::vector<std::string> arguments)
{
    std::vector<gchar*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    gchar** environment = g_environ_unsetenv(g_get_environ(), "NO_AT_BRIDGE");
    GPid pid = 0;
    bool started = g_spawn_async(nullptr, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &pid, nullptr);
    g_strfreev(environment);
    return started ? pid : 0;
}

void endProgram(int pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    runMainLoopUntil([pid] { return !isLiving(pid); }, std::chrono::seconds(10));
    waitpid(pid, nullptr, WNOHANG);
}

std::ostream& operator<<(std::ostream& out, const XGeometry& g)
{
    return out << "(" << g.x << ", " << g.y << ", " << g.width << " x " << g.height << ")";
}

XGeometry geometryOf(std::uint64_t window)
{
    auto text = outputOf({ "xdotool", "getwindowgeometry", std::to_string(window) });
    XGeometry geometry;
    auto position = text.find("Position: ");
    auto size = text.find("Geometry: ");
    if (position != std::string::npos)
        std::sscanf(text.c_str() + position, "Position: %d,%d", &geometry.x, &geometry.y);
    if (size != std::string::npos)
        std::sscanf(text.c_str() + size, "Geometry: %dx%d", &geometry.width, &geometry.height);
    return geometry;
}

std::optional<core::Result<std::string>> answerOf(const std::function<void(Completion)>& call, std::chrono::milliseconds timeout)
{
    auto answer = std::make_shared<std::optional<core::Result<std::string>>>();
    call([answer](core::Result<std::string> result) { *answer = std::move(result); });
    runMainLoopUntil([&] { return answer->has_value(); }, timeout);
    return *answer;
}

std::string evaluateInPage(platform::WebView& view, const std::string& script)
{
    auto answer = answerOf([&](Completion done) { view.evaluateScript(script, std::move(done)); }, std::chrono::seconds(10));
    if (!answer)
        return "no answer";
    return answer->has_value() ? answer->value() : "failed: " + answer->error().message();
}

nlohmann::json awaitedValueInPage(platform::WebView& view, const std::string& expression)
{
    auto answer = answerOf([&](Completion done) {
        view.callAsyncFunction("return JSON.stringify(await (" + expression + "));", "{}", std::move(done));
    });
    if (!answer || !answer->has_value())
        return { { "error", answer ? answer->error().message() : "none" } };
    auto text = nlohmann::json::parse(answer->value(), nullptr, false);
    return text.is_string() ? nlohmann::json::parse(text.get<std::string>(), nullptr, false) : text;
}

} // namespace test
