#include "support/TestKeyring.h"

#include "core/Process.h"

#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace test {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
constexpr const char* kSecretsInterface = "org.freedesktop.Secret.Service";

// The object path of the default collection, "/" when there is none; none without an answer.
std::optional<std::string> defaultCollection(GDBusConnection* bus)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, kSecretsName, kSecretsPath, kSecretsInterface, "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    if (!reply)
        return std::nullopt;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string result = path;
    g_variant_unref(reply);
    return result;
}

} // namespace

TestKeyring::TestKeyring(const std::string& prompter)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zelkai-keyring-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    std::filesystem::create_directories(m_folder / "data");
    std::filesystem::create_directories(m_folder / "runtime");
    std::filesystem::permissions(m_folder / "runtime", std::filesystem::perms::owner_all);

    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_setenv(launcher, "HOME", m_folder.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (m_folder / "data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_RUNTIME_DIR", (m_folder / "runtime").c_str(), TRUE);
    // Prompts would need a display: only a prompter of the test's shows them.
    g_subprocess_launcher_unsetenv(launcher, "DISPLAY");
    if (!prompter.empty())
        g_subprocess_launcher_setenv(launcher, "GNOME_KEYRING_TEST_PROMPTER", prompter.c_str(), TRUE);
    m_daemon = g_subprocess_launcher_spawn(launcher, nullptr, "gnome-keyring-daemon", "--replace", "--foreground",
        "--unlock", "--components=secrets", nullptr);
    g_object_unref(launcher);
    if (!m_daemon)
        return;
    // --unlock reads the login keyring's password up to the end of its input.
    GOutputStream* input = g_subprocess_get_stdin_pipe(m_daemon);
    g_output_stream_write_all(input, "test", 4, nullptr, nullptr, nullptr);
    g_output_stream_close(input, nullptr, nullptr);

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!m_ready && std::chrono::steady_clock::now() < deadline) {
        auto collection = defaultCollection(bus);
        m_ready = collection && *collection != "/";
        if (!m_ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    g_object_unref(bus);
}

TestKeyring::~TestKeyring()
{
    if (m_daemon) {
        g_subprocess_send_signal(m_daemon, SIGTERM);
        g_subprocess_wait(m_daemon, nullptr, nullptr);
        g_object_unref(m_daemon);
    }
    std::error_code error;
    std::filesystem::remove_all(m_folder, error);
}

bool TestKeyring::lock()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    bool locked = false;
    if (auto collection = defaultCollection(bus)) {
        const gchar* objects[] = { collection->c_str(), nullptr };
        GVariant* reply = g_dbus_connection_call_sync(bus, kSecretsName, kSecretsPath, kSecretsInterface, "Lock",
            g_variant_new("(^ao)", objects), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            locked = true;
            g_variant_unref(reply);
        }
    }
    g_object_unref(bus);
    return locked;
}

bool TestKeyring::unlock()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    bool unlocked = false;
    auto collection = defaultCollection(bus);
    // The password travels unencrypted within a "plain" session of this connection.
    GVariant* session = g_dbus_connection_call_sync(bus, kSecretsName, kSecretsPath, kSecretsInterface, "OpenSession",
        g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    if (collection && session) {
        const gchar* sessionPath = nullptr;
        g_variant_get(session, "(v&o)", nullptr, &sessionPath);
        GVariant* parameters = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
        GVariant* password = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "test", 4, 1);
        GVariant* reply = g_dbus_connection_call_sync(bus, kSecretsName, kSecretsPath,
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o(o@ay@ays))", collection->c_str(), sessionPath, parameters, password, "text/plain"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            unlocked = true;
            g_variant_unref(reply);
        }
    }
    if (session)
        g_variant_unref(session);
    g_object_unref(bus);
    return unlocked;
}

TestKeyring::PromptAnswerer::PromptAnswerer(std::optional<std::string> password)
{
    m_thread = std::thread([this, password = std::move(password)] {
        auto run = [](std::vector<std::string> arguments) {
            core::ProcessOptions options;
            options.arguments = std::move(arguments);
            options.timeLimit = std::chrono::seconds(10);
            auto result = core::runProcess(options);
            return result.has_value() && result.value().succeeded() ? result.value().standardOutput : std::string();
        };
        std::string answered;
        while (!m_stop) {
            auto found = run({ "xdotool", "search", "--onlyvisible", "--name", "^Unlock Login Keyring$" });
            auto window = found.substr(0, found.find('\n'));
            // A prompt stays on screen a moment after its answer.
            if (window.empty() || window == answered) {
                if (window.empty())
                    answered.clear();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            run({ "xdotool", "windowactivate", "--sync", window });
            // Counted before the answer goes: the call it ends may return, and
            // its test look at the count, before this thread runs again.
            answered = window;
            ++m_answered;
            if (password) {
                run({ "xdotool", "type", "--delay", "30", *password });
                run({ "xdotool", "key", "Return" });
            } else {
                run({ "xdotool", "key", "Escape" });
            }
        }
    });
}

TestKeyring::PromptAnswerer::~PromptAnswerer()
{
    m_stop = true;
    m_thread.join();
}

std::optional<std::string> TestKeyring::secretTool(const std::vector<std::string>& arguments, const std::string& input)
{
    core::ProcessOptions options;
    options.arguments = { "secret-tool" };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.standardInput = input;
    options.timeLimit = std::chrono::seconds(20);
    auto result = core::runProcess(options);
    if (!result.has_value() || !result.value().succeeded())
        return std::nullopt;
    return result.value().standardOutput;
}

std::vector<std::string> TestKeyring::itemPaths(const std::vector<std::string>& attributes)
{
    std::vector<std::string> arguments { "search", "--all" };
    arguments.insert(arguments.end(), attributes.begin(), attributes.end());
    // Finding nothing is a failure to secret-tool. Each item found starts
    // with a line of its path in brackets.
    std::istringstream listing(secretTool(arguments).value_or(""));
    std::vector<std::string> paths;
    for (std::string line; std::getline(listing, line);)
        if (line.size() > 2 && line.front() == '[' && line.back() == ']')
            paths.push_back(line.substr(1, line.size() - 2));
    return paths;
}

} // namespace test
