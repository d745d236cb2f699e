#include "support/PrivatePulseAudio.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace test {

namespace {

// Louder than the hiss of a silent sink, far below speech.
constexpr int kLoud = 500;

bool answers(const std::string& address)
{
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "PULSE_SERVER", address.c_str(), TRUE);
    GSubprocess* info = g_subprocess_launcher_spawn(launcher, nullptr, "pactl", "info", nullptr);
    g_object_unref(launcher);
    if (!info)
        return false;
    bool ok = g_subprocess_wait_check(info, nullptr, nullptr);
    g_object_unref(info);
    return ok;
}

void stop(GSubprocess* process)
{
    if (!process)
        return;
    g_subprocess_send_signal(process, SIGTERM);
    g_subprocess_wait(process, nullptr, nullptr);
    g_object_unref(process);
}

} // namespace

PrivatePulseAudio::PrivatePulseAudio(Sink sink)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-pulse-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    for (const char* folder : { "runtime", "state" }) {
        std::filesystem::create_directories(m_folder / folder);
        std::filesystem::permissions(m_folder / folder, std::filesystem::perms::owner_all);
    }
    auto socket = m_folder / "native";
    m_address = "unix:" + socket.string();
    std::ofstream script(m_folder / "server.pa");
    script << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n";
    if (sink == Sink::Test)
        script << "load-module module-null-sink sink_name=test\n"
               << "set-default-sink test\n"
               << "set-default-source test.monitor\n";
    script.close();

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "HOME", m_folder.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", (m_folder / "runtime").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "PULSE_RUNTIME_PATH", (m_folder / "runtime").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "PULSE_STATE_PATH", (m_folder / "state").c_str(), TRUE);
    // The server must not find or announce itself on any bus or display.
    g_subprocess_launcher_unsetenv(launcher, "DISPLAY");
    g_subprocess_launcher_unsetenv(launcher, "DBUS_SESSION_BUS_ADDRESS");
    m_server = g_subprocess_launcher_spawn(launcher, nullptr, "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
        "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-F", (m_folder / "server.pa").c_str(), nullptr);
    g_object_unref(launcher);
    if (!m_server)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!m_ready && std::chrono::steady_clock::now() < deadline) {
        m_ready = std::filesystem::exists(socket) && answers(m_address);
        if (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (const char* previous = std::getenv("PULSE_SERVER"))
        m_previousServer = previous;
    if (const char* previous = std::getenv("PULSE_CLIENTCONFIG"))
        m_previousClientConfig = previous;
    ::setenv("PULSE_SERVER", m_address.c_str(), 1);
    // A client that cannot reach it never starts a server of its own.
    std::ofstream(m_folder / "client.conf") << "autospawn = no\n";
    ::setenv("PULSE_CLIENTCONFIG", (m_folder / "client.conf").c_str(), 1);
}

PrivatePulseAudio::~PrivatePulseAudio()
{
    stop(m_recorder);
    m_recorder = nullptr;
    if (m_reader.joinable())
        m_reader.join();
    stop(m_server);
    if (m_previousServer)
        ::setenv("PULSE_SERVER", m_previousServer->c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    if (m_previousClientConfig)
        ::setenv("PULSE_CLIENTCONFIG", m_previousClientConfig->c_str(), 1);
    else
        ::unsetenv("PULSE_CLIENTCONFIG");
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
}

bool PrivatePulseAudio::listen()
{
    if (!m_ready || m_recorder)
        return false;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "PULSE_SERVER", m_address.c_str(), TRUE);
    auto rate = "--rate=" + std::to_string(kRate);
    m_recorder = g_subprocess_launcher_spawn(launcher, nullptr, "parecord", "--device=test.monitor", "--raw", "--format=s16le",
        "--channels=1", rate.c_str(), "--latency-msec=20", nullptr);
    g_object_unref(launcher);
    if (!m_recorder)
        return false;
    m_reader = std::thread([this] { readRecording(); });
    return true;
}

void PrivatePulseAudio::readRecording()
{
    GInputStream* stream = g_subprocess_get_stdout_pipe(m_recorder);
    // 32 ms a block: whole samples, whatever the pipe hands over at a time.
    std::vector<std::int16_t> block(512);
    for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(stream, block.data(), block.size() * sizeof(std::int16_t), &got, nullptr, nullptr) || got == 0)
            return;
        std::lock_guard lock(m_mutex);
        for (gsize i = 0; i < got / sizeof(std::int16_t); ++i) {
            auto sample = block[i];
            if (sample > kLoud || sample < -kLoud) {
                ++m_heard.loudSamples;
                m_heard.lastLoudSample = m_heard.samples;
            }
            ++m_heard.samples;
        }
    }
}

PrivatePulseAudio::Heard PrivatePulseAudio::heard() const
{
    std::lock_guard lock(m_mutex);
    return m_heard;
}

} // namespace test
