// What a screen recording costs the processor: the whole process's CPU time
// per second of a 1440 × 900 recording at 30 frames a second through the
// program's capture, beside ffmpeg's x11grab with the same x264 settings
// (veryfast, zerolatency, a key frame every 2 s, 2048 kbit/s constant rate),
// in turn, on a virtual X server of the bench's own where a square moves and
// a band changes colour every frame. A second pair of rounds records with one
// window of the program's own on screen, painted over.
// Run: build/bench/bench_recording_cpu [rounds] [seconds]

#include "BenchSupport.h"
#include "platform/gtk/GStreamerScreenCapture.h"
#include "support/ScopedTempHome.h"

#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr int kFps = 30;

double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A virtual X server of its own at the recorded size; its display name.
std::string startServer(pid_t& server)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    const char* arguments[] = { "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(), nullptr };
    if (posix_spawnp(&server, "Xvfb", &actions, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        server = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd readable { fds[0], POLLIN, 0 };
    char c = 0;
    while (server && poll(&readable, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// A child that keeps the screen changing: a full-screen window with a square
// moving across it and a band changing colour, at the recording's rate.
pid_t startAnimation(const std::string& display)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection))
        _exit(1);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    std::uint32_t values[] = { 0x303840, 1 };
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection, window);
    xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    for (std::uint32_t frame = 0;; ++frame) {
        std::uint32_t background = 0x303840;
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &background);
        xcb_rectangle_t whole { 0, 0, kWidth, kHeight };
        xcb_poly_fill_rectangle(connection, window, gc, 1, &whole);
        std::uint32_t band = (frame * 0x050301) & 0xffffff;
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &band);
        xcb_rectangle_t strip { 0, 700, kWidth, 60 };
        xcb_poly_fill_rectangle(connection, window, gc, 1, &strip);
        std::uint32_t square = 0xe0a040;
        xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, &square);
        auto x = static_cast<std::int16_t>((frame * 12) % (kWidth - 200));
        auto y = static_cast<std::int16_t>((frame * 7) % (600 - 200));
        xcb_rectangle_t moving { x, y, 200, 200 };
        xcb_poly_fill_rectangle(connection, window, gc, 1, &moving);
        // A round trip: the drawing is done before the next frame.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (xcb_connection_has_error(connection))
            _exit(0);
        usleep(1000000 / kFps);
    }
}

struct Round {
    double cpuPerSecond = 0; // ms of CPU per second recorded
    bool ok = false;
};

// The frames in a file's video, by ffprobe; -1 when it can't be read.
int framesIn(const std::filesystem::path& file)
{
    std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '"
        + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int frames = -1;
    if (std::fscanf(pipe, "%d", &frames) != 1)
        frames = -1;
    pclose(pipe);
    return frames;
}

Round recordWithProgram(const std::filesystem::path& file, int seconds, const std::vector<std::uint64_t>& hidden)
{
    platform::gtk::GStreamerScreenCapture capture;
    platform::CaptureSettings settings;
    settings.area = { 0, 0, kWidth, kHeight };
    settings.framesPerSecond = kFps;
    settings.hiddenWindows = hidden;
    settings.file = file;
    double cpuBefore = cpuSeconds(RUSAGE_SELF);
    auto start = bench::Clock::now();
    auto stream = capture.startCapture(settings);
    std::optional<std::string> failed;
    bool started = false, finished = false;
    stream->onStarted = [&](const std::optional<std::string>& error) {
        started = true;
        failed = error;
    };
    stream->onFinished = [&] { finished = true; };
    stream->onStopped = [&](const platform::CaptureError& error) {
        finished = true;
        failed = error.message;
    };
    if (!bench::runUntil([&] { return started; }, std::chrono::seconds(30)) || failed) {
        std::fprintf(stderr, "the capture did not start: %s\n", failed.value_or("timed out").c_str());
        return {};
    }
    bench::settle(std::chrono::seconds(seconds));
    stream->stop();
    if (!bench::runUntil([&] { return finished; }, std::chrono::seconds(60)) || failed) {
        std::fprintf(stderr, "the capture did not finish: %s\n", failed.value_or("timed out").c_str());
        return {};
    }
    double wall = bench::secondsSince(start);
    return { (cpuSeconds(RUSAGE_SELF) - cpuBefore) * 1000 / wall, true };
}

Round recordWithFfmpeg(const std::string& display, const std::filesystem::path& file, int seconds)
{
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    std::string fps = std::to_string(kFps), keys = std::to_string(kFps * 2), length = std::to_string(seconds);
    std::string input = display + "+0,0";
    std::string out = file.string();
    auto run = bench::runProgram({ "ffmpeg", "-hide_banner", "-v", "error", "-y", "-f", "x11grab", "-framerate", fps, "-video_size", size,
        "-i", input, "-t", length, "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g", keys, "-b:v", "2048k",
        "-maxrate", "2048k", "-bufsize", "1229k", "-pix_fmt", "yuv420p", out });
    if (!run)
        return {};
    return { run->cpuSeconds * 1000 / run->wallSeconds, true };
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
    pid_t server = 0;
    std::string display = startServer(server);
    if (display.empty()) {
        std::fprintf(stderr, "the X server did not start\n");
        return 1;
    }
    // Before any thread: the animation is a child of its own.
    pid_t animation = startAnimation(display);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    test::ScopedTempHome home;
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "GTK did not start on %s\n", display.c_str());
        return 1;
    }

    // A window of the program's own, for the rounds that paint one over.
    GtkWidget* own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(own), 400, 300);
    gtk_window_move(GTK_WINDOW(own), 300, 200);

    std::vector<double> program, ffmpeg, painted;
    int status = 0;
    for (int i = 0; i < rounds && status == 0; ++i) {
        auto a = recordWithProgram(home.path() / "program.mp4", seconds, {});
        auto b = recordWithFfmpeg(display, home.path() / "ffmpeg.mp4", seconds);
        if (!a.ok || !b.ok) {
            status = 1;
            break;
        }
        program.push_back(a.cpuPerSecond);
        ffmpeg.push_back(b.cpuPerSecond);
        std::printf("round %d: program %.0f ms/s (%d frames), ffmpeg %.0f ms/s (%d frames)\n", i + 1, a.cpuPerSecond,
            framesIn(home.path() / "program.mp4"), b.cpuPerSecond, framesIn(home.path() / "ffmpeg.mp4"));
        std::fflush(stdout);
    }
    if (status == 0) {
        gtk_widget_show_all(own);
        bench::runUntil([&] { return gtk_widget_get_mapped(own); }, std::chrono::seconds(10));
        std::uint64_t window = GDK_WINDOW_XID(gtk_widget_get_window(own));
        for (int i = 0; i < rounds && status == 0; ++i) {
            auto a = recordWithProgram(home.path() / "painted.mp4", seconds, { window });
            if (!a.ok) {
                status = 1;
                break;
            }
            painted.push_back(a.cpuPerSecond);
            std::printf("round %d, own window painted over: program %.0f ms/s (%d frames)\n", i + 1, a.cpuPerSecond,
                framesIn(home.path() / "painted.mp4"));
            std::fflush(stdout);
        }
    }
    if (status == 0) {
        double p = bench::median(program), f = bench::median(ffmpeg), w = bench::median(painted);
        std::printf("medians of %d rounds of %d s at %dx%d, %d fps (process CPU per second recorded):\n", rounds, seconds, kWidth, kHeight,
            kFps);
        std::printf("program                        %.0f ms/s\nffmpeg x11grab                 %.0f ms/s\nratio          "
                    "                %.2f (aim: at most 1.3)\nprogram, own window painted    %.0f ms/s (ratio %.2f)\n",
            p, f, p / f, w, w / f);
    }
    gtk_widget_destroy(own);
    if (animation > 0) {
        kill(animation, SIGTERM);
        waitpid(animation, nullptr, 0);
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return status;
}
