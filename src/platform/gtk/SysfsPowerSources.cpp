#include "platform/gtk/SysfsPowerSources.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace platform::gtk {

namespace {

// The first line of an attribute file, without its line break; none when it can't be read.
std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name)
{
    std::ifstream stream(supply / name);
    std::string line;
    if (!stream || !std::getline(stream, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

std::optional<long long> integerAttribute(const std::filesystem::path& supply, const char* name)
{
    auto text = attribute(supply, name);
    if (!text)
        return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size())
        return std::nullopt;
    return value;
}

// The charge in percent: the kernel's own figure, else now against full
// (in charge or energy units); none when full is zero or below.
std::optional<int> percentage(const std::filesystem::path& battery)
{
    if (auto capacity = integerAttribute(battery, "capacity"))
        return static_cast<int>(std::clamp<long long>(*capacity, 0, 100));
    auto now = integerAttribute(battery, "charge_now");
    auto full = integerAttribute(battery, "charge_full");
    if (!now && !full) {
        now = integerAttribute(battery, "energy_now");
        full = integerAttribute(battery, "energy_full");
    }
    long long current = now.value_or(0);
    long long maximum = full.value_or(100);
    if (maximum <= 0)
        return std::nullopt;
    return static_cast<int>(std::clamp<long long>(current * 100 / maximum, 0, 100));
}

} // namespace

SysfsPowerSources::SysfsPowerSources(std::filesystem::path root)
    : m_root(std::move(root))
{
}

PowerState SysfsPowerSources::powerState()
{
    std::vector<std::filesystem::path> supplies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(m_root, error), end; !error && it != end; it.increment(error))
        supplies.push_back(it->path());
    std::sort(supplies.begin(), supplies.end());

    std::optional<std::filesystem::path> battery;
    bool mainsOnline = false;
    for (const auto& supply : supplies) {
        auto type = attribute(supply, "type");
        if (type == "Mains" && attribute(supply, "online") == "1")
            mainsOnline = true;
        if (type == "Battery" && !battery && attribute(supply, "scope") != "Device")
            battery = supply;
    }
    if (!battery)
        return {};
    PowerState state;
    state.battery = percentage(*battery);
    state.charging = attribute(*battery, "status") == "Charging";
    state.onBattery = !mainsOnline;
    return state;
}

} // namespace platform::gtk
