#include "core/UserDefaults.h"

#include "core/DispatchQueue.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace core {

using nlohmann::json;

namespace {

// The file a path names once links are followed: writing there replaces the
// file and leaves the links (a dotfiles folder, say) in place.
std::filesystem::path followLinks(std::filesystem::path path)
{
    std::error_code ec;
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(path, ec); ++hops) {
        auto target = std::filesystem::read_symlink(path, ec);
        if (ec)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Moves the file to a name of its own beside it ("<name>.unreadable-<time>-<n>"),
// never over a file kept aside before.
Result<std::filesystem::path> keepAside(const std::filesystem::path& file, WallTime now)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int counter = 1; counter <= 1000; ++counter) {
        auto aside = file;
        aside += std::string(".unreadable-") + stamp + "-" + std::to_string(counter);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system that can't refuse to replace: a second name, then the first one goes.
            if (::link(file.c_str(), aside.c_str()) == 0) {
                ::unlink(file.c_str());
                return aside;
            }
        }
        if (errno != EEXIST)
            return Error("Could not keep " + file.string() + " aside: " + std::strerror(errno));
    }
    return Error("Could not keep " + file.string() + " aside: every name is taken");
}

} // namespace

UserDefaults::UserDefaults(EventLoop& loop, std::filesystem::path file)
    : m_loop(loop)
    , m_file(std::move(file))
    , m_values(std::make_unique<json>(json::object()))
{
    waitForWrites();
    load();
}

UserDefaults::~UserDefaults()
{
    // Writes it handed to the writer use this object.
    waitForWrites();
    flush();
}

namespace {

// The one thread that writes settings files, in the order asked.
DispatchQueue& settingsWriter()
{
    static DispatchQueue writer("ZelkAI.defaults", 1);
    return writer;
}

} // namespace

void UserDefaults::waitForWrites()
{
    settingsWriter().waitUntilIdle();
}

std::filesystem::path UserDefaults::fileFor(const std::filesystem::path& configHome, const std::string& bundleIdentifier)
{
    return configHome / "zelkai" / (bundleIdentifier + ".json");
}

void UserDefaults::load()
{
    auto target = followLinks(m_file);
    removeStaleTemporaryFiles(target);
    std::error_code ec;
    if (!std::filesystem::exists(target, ec)) {
        *m_values = json::object();
        return;
    }
    auto text = readTextFile(target);
    if (!text.has_value()) {
        logLine("ZelkAI: defaults: " + text.error().message());
        return;
    }
    auto parsed = parseJson(text.value());
    if (parsed.has_value() && parsed.value().is_object()) {
        *m_values = std::move(parsed).value();
        return;
    }
    // Keep the unreadable file for the person; start from nothing.
    std::string reason = parsed.has_value() ? "it holds another kind of value" : parsed.error().message();
    auto aside = keepAside(target, m_loop.wallNow());
    logLine("ZelkAI: defaults: " + m_file.string() + " is not a JSON object (" + reason + "); "
        + (aside.has_value() ? "kept as " + aside.value().string() : aside.error().message()));
    *m_values = json::object();
}

void UserDefaults::reload()
{
    waitForWrites();
    std::lock_guard lock(m_mutex);
    m_dirty = false;
    load();
}

void UserDefaults::changed()
{
    m_dirty = true;
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    // The dump and the write, with its sync to the disk, never hold the main
    // thread; the destructor waits for them.
    m_loop.post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get()) {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_flushPosted = false;
            }
            settingsWriter().async([self] { self->flush(); });
        }
    });
}

void UserDefaults::flush()
{
    std::lock_guard writing(m_writeMutex);
    std::string text;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return;
        m_dirty = false;
        text = m_values->dump(2) + "\n";
    }
    auto result = writeFileAtomically(followLinks(m_file), text);
    if (!result.has_value()) {
        logLine("ZelkAI: defaults: " + result.error().message());
        // Tried again with the next change or flush.
        std::lock_guard lock(m_mutex);
        m_dirty = true;
    }
}

bool UserDefaults::has(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values->contains(key);
}

json UserDefaults::value(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values->find(key);
    return it == m_values->end() ? json() : *it;
}

void UserDefaults::set(const std::string& key, const json& value)
{
    std::lock_guard lock(m_mutex);
    (*m_values)[key] = value;
    changed();
}

void UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (m_values->erase(key) > 0)
        changed();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    json v = value(key);
    if (v.is_string())
        return v.get<std::string>();
    return std::nullopt;
}

bool UserDefaults::boolean(const std::string& key) const
{
    json v = value(key);
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number())
        return v.get<double>() != 0;
    if (v.is_string()) {
        auto s = v.get<std::string>();
        return s == "1" || s == "YES" || s == "yes" || s == "true";
    }
    return false;
}

std::optional<double> UserDefaults::number(const std::string& key) const
{
    json v = value(key);
    if (v.is_number())
        return v.get<double>();
    return std::nullopt;
}

bool UserDefaults::isTrialRun() const
{
    return boolean(kTrialRunKey);
}

std::string UserDefaults::profileKey(const std::string& key) const
{
    return isTrialRun() ? key + ".trial" : key;
}

} // namespace core
