#include "core/UserDefaults.h"

#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Log.h"

#include <nlohmann/json.hpp>

namespace core {

using nlohmann::json;

UserDefaults::UserDefaults(EventLoop& loop, std::filesystem::path file)
    : m_loop(loop)
    , m_file(std::move(file))
    , m_values(std::make_unique<json>(json::object()))
{
    load();
}

UserDefaults::~UserDefaults()
{
    flush();
}

std::filesystem::path UserDefaults::fileFor(const std::filesystem::path& configHome, const std::string& bundleIdentifier)
{
    return configHome / "zelkai" / (bundleIdentifier + ".json");
}

void UserDefaults::load()
{
    std::error_code ec;
    if (!std::filesystem::exists(m_file, ec)) {
        *m_values = json::object();
        return;
    }
    auto text = readTextFile(m_file);
    if (!text.has_value()) {
        logLine("ZelkAI: defaults: " + text.error().message());
        return;
    }
    json parsed = json::parse(text.value(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        // Keep the unreadable file for the person; start from nothing.
        auto aside = m_file;
        aside += ".unreadable";
        std::filesystem::rename(m_file, aside, ec);
        logLine("ZelkAI: defaults: " + m_file.string() + " is not a JSON object; kept as " + aside.string());
        *m_values = json::object();
        return;
    }
    *m_values = std::move(parsed);
}

void UserDefaults::reload()
{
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
    m_loop.post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get()) {
            {
                std::lock_guard lock(self->m_mutex);
                self->m_flushPosted = false;
            }
            self->flush();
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
    auto result = writeFileAtomically(m_file, text);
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
