#include "support/PrivateDataServer.h"

#include "support/TestFiles.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test {

namespace {

// The ids of the processes whose environment holds HOME=<home>.
std::vector<int> processesOf(const std::filesystem::path& home)
{
    std::vector<int> found;
    std::string wanted = "HOME=" + home.string();
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == getpid())
            continue;
        auto environment = readFile(it->path() / "environ");
        std::size_t start = 0;
        while (start < environment.size()) {
            auto stop = environment.find('\0', start);
            if (stop == std::string::npos)
                stop = environment.size();
            if (environment.compare(start, stop - start, wanted) == 0) {
                auto stat = readFile(it->path() / "stat");
                auto close = stat.rfind(')');
                if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z')
                    found.push_back(std::stoi(name));
                break;
            }
            start = stop + 1;
        }
    }
    return found;
}

} // namespace

PrivateDataServer::PrivateDataServer()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-eds-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    for (const char* folder : { "home", "config/evolution/sources", "data/evolution", "cache", "runtime" })
        std::filesystem::create_directories(m_root / folder);
    std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
}

PrivateDataServer::~PrivateDataServer()
{
    stop();
    for (auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
}

std::filesystem::path PrivateDataServer::dataFolder() const
{
    return m_root / "data" / "evolution";
}

void PrivateDataServer::writeSource(const std::string& uid, const std::string& keyFile)
{
    writeFile(m_root / "config" / "evolution" / "sources" / (uid + ".source"), keyFile);
}

void PrivateDataServer::writeData(const std::string& relativePath, const std::string& text)
{
    auto path = dataFolder() / relativePath;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path, text);
}

void PrivateDataServer::setVariable(const std::string& name, const std::string& value)
{
    if (!m_saved.count(name)) {
        const char* before = std::getenv(name.c_str());
        m_saved[name] = before ? std::optional<std::string>(before) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

bool PrivateDataServer::start()
{
    if (m_bus)
        return true;
    setVariable("HOME", (m_root / "home").string());
    setVariable("XDG_CONFIG_HOME", (m_root / "config").string());
    setVariable("XDG_DATA_HOME", (m_root / "data").string());
    setVariable("XDG_CACHE_HOME", (m_root / "cache").string());
    setVariable("XDG_RUNTIME_DIR", (m_root / "runtime").string());
    // Settings stay in memory: no settings daemon is started or written.
    setVariable("GSETTINGS_BACKEND", "memory");

    // The bus daemon and every service it starts inherit this environment.
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_unsetenv(launcher, "DBUS_SESSION_BUS_ADDRESS");
    g_subprocess_launcher_unsetenv(launcher, "DISPLAY");
    g_subprocess_launcher_unsetenv(launcher, "WAYLAND_DISPLAY");
    GError* error = nullptr;
    m_bus = g_subprocess_launcher_spawn(launcher, &error, "dbus-daemon", "--session", "--nofork", "--nopidfile",
        "--print-address=1", nullptr);
    g_object_unref(launcher);
    if (!m_bus) {
        g_clear_error(&error);
        return false;
    }
    // The address is its first line.
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_bus));
    gsize length = 0;
    char* line = g_data_input_stream_read_line(lines, &length, nullptr, nullptr);
    g_object_unref(lines);
    if (!line) {
        stop();
        return false;
    }
    m_address = line;
    g_free(line);
    setVariable("DBUS_SESSION_BUS_ADDRESS", m_address);
    return true;
}

std::vector<int> PrivateDataServer::processIds() const
{
    return processesOf(m_root / "home");
}

void PrivateDataServer::stop()
{
    if (m_bus) {
        g_subprocess_send_signal(m_bus, SIGTERM);
        g_subprocess_wait(m_bus, nullptr, nullptr);
        g_clear_object(&m_bus);
    }
    // The services the bus started end when it goes; those still shutting
    // down are asked, then made, to stop.
    auto home = m_root / "home";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!processesOf(home).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int signal : { SIGTERM, SIGKILL }) {
        auto left = processesOf(home);
        if (left.empty())
            break;
        for (int pid : left)
            ::kill(pid, signal);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!processesOf(home).empty() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace test
