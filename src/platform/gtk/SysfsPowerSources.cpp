#include "platform/gtk/SysfsPowerSources.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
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

// The first battery (by folder name) that powers the computer itself, and
// whether a mains supply is online.
struct Supplies {
    std::optional<std::filesystem::path> battery;
    bool mainsOnline = false;
};

Supplies readSupplies(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> supplies;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        supplies.push_back(it->path());
    std::sort(supplies.begin(), supplies.end());

    Supplies found;
    for (const auto& supply : supplies) {
        auto type = attribute(supply, "type");
        if (type == "Mains" && attribute(supply, "online") == "1")
            found.mainsOnline = true;
        if (type == "Battery" && !found.battery && attribute(supply, "scope") != "Device")
            found.battery = supply;
    }
    return found;
}

// Minutes until empty while discharging: what is left (energy or charge)
// against what is drawn (power or current, in the same family); none when
// the pair can't be read or nothing is drawn.
std::optional<int> minutesUntilEmpty(const std::filesystem::path& battery)
{
    if (attribute(battery, "status") != "Discharging")
        return std::nullopt;
    for (auto [left, drawn] : { std::pair { "energy_now", "power_now" }, std::pair { "charge_now", "current_now" } }) {
        auto now = integerAttribute(battery, left);
        auto rate = integerAttribute(battery, drawn);
        if (!now || !rate || *now < 0 || *rate == 0)
            continue;
        // Some drivers give the current drawn as a negative number.
        auto minutes = std::llround(static_cast<double>(*now) * 60.0 / static_cast<double>(std::llabs(*rate)));
        if (minutes <= 0)
            return std::nullopt;
        return static_cast<int>(std::min<long long>(minutes, std::numeric_limits<int>::max()));
    }
    return std::nullopt;
}

// Full charge against the design's, in percent, at most 100; none when the
// design is 0 or either can't be read.
std::optional<int> health(const std::filesystem::path& battery)
{
    for (auto [full, design] : { std::pair { "energy_full", "energy_full_design" }, std::pair { "charge_full", "charge_full_design" } }) {
        auto now = integerAttribute(battery, full);
        auto designed = integerAttribute(battery, design);
        if (!now || !designed || *now < 0)
            continue;
        if (*designed <= 0)
            return std::nullopt;
        return static_cast<int>(std::min<long long>(100, std::llround(static_cast<double>(*now) * 100.0 / static_cast<double>(*designed))));
    }
    return std::nullopt;
}

} // namespace

SysfsPowerSources::SysfsPowerSources(std::filesystem::path root)
    : m_root(std::move(root))
{
}

PowerState SysfsPowerSources::powerState()
{
    auto supplies = readSupplies(m_root);
    if (!supplies.battery)
        return {};
    PowerState state;
    state.battery = percentage(*supplies.battery);
    state.charging = attribute(*supplies.battery, "status") == "Charging";
    state.onBattery = !supplies.mainsOnline;
    return state;
}

std::optional<BatteryRecord> SysfsPowerSources::batteryRecord()
{
    auto supplies = readSupplies(m_root);
    if (!supplies.battery)
        return std::nullopt;
    const auto& battery = *supplies.battery;
    BatteryRecord record;
    record.level = percentage(battery).value_or(0);
    record.charging = attribute(battery, "status") == "Charging";
    record.pluggedIn = supplies.mainsOnline;
    record.minutesLeft = minutesUntilEmpty(battery);
    if (auto cycles = integerAttribute(battery, "cycle_count"); cycles && *cycles >= 0 && *cycles <= std::numeric_limits<int>::max())
        record.cycles = static_cast<int>(*cycles);
    record.health = health(battery);
    return record;
}

} // namespace platform::gtk
